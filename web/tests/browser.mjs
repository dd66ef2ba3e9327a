// The page as the browser tests open it: built in build/web, served on
// 127.0.0.1 by the test, in Debian's Chromium driven by playwright-core.
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { ROOT } from './fixtures.mjs';

export const PAGE = process.env.PELLWICK_WEB_PAGE || join(ROOT, 'build', 'web');
export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

/** Why the page cannot be opened here, or null. */
export function unopenable() {
  if (!existsSync(CHROMIUM)) return `SKIPPED: no ${CHROMIUM} (apt-get install --no-install-recommends chromium)`;
  if (!existsSync(join(PAGE, 'index.html'))) return `SKIPPED: no page in ${PAGE} (scripts/build-web)`;
  return null;
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm' };

export function serve(dir) {
  const server = createServer((request, response) => {
    const path = normalize(join(dir, decodeURIComponent(new URL(request.url, 'http://x').pathname)));
    const file = path.endsWith('/') ? join(path, 'index.html') : path;
    if (!file.startsWith(dir) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

export async function launch() {
  const { chromium } = await import('playwright-core');
  return chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox', '--disable-gpu',
    '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
}
