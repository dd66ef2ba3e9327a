// Real photographs and the command-line tool's answers on them, shared by the
// package's and the page's tests: the same files, the same reference.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { decode as decodePng, encode as encodePng } from 'fast-png';

export const ROOT = fileURLToPath(new URL('../..', import.meta.url)).replace(/\/$/, '');
const PHOTOS = '/usr/lib/python3/dist-packages/skimage/data';
// Java only makes the deeper images (capi/tests/ToPnm.java); the reference is the native tool.
export const JAVA = process.env.JAVA || 'java';
export const TOOL = process.env.PELLWICK || join(ROOT, 'build', 'cli', 'pellwick');

/** Why the comparison with the command-line tool cannot run here, or null. */
export function missing() {
  if (!existsSync(TOOL)) return `SKIPPED: no ${TOOL} (build the project first, or set PELLWICK)`;
  if (!existsSync(join(PHOTOS, 'camera.png'))) return `SKIPPED: no photographs in ${PHOTOS} (apt-get install python3-skimage)`;
  try {
    execFileSync(JAVA, ['-version'], { stdio: 'ignore' });
  } catch {
    return `SKIPPED: no ${JAVA}`;
  }
  return null;
}

/**
 * name -> file: 8-bit gray and RGB photographs, 16-bit PNG (12 and 16 bits'
 * worth) and a big-endian 16-bit TIFF made from one, a flat image.
 */
export function photographs() {
  const dir = mkdtempSync(join(tmpdir(), 'pellwick-web-'));
  const files = {
    'camera.png': join(PHOTOS, 'camera.png'),
    'moon.png': join(PHOTOS, 'moon.png'),
    'astronaut.png': join(PHOTOS, 'astronaut.png'),
    'coffee.png': join(PHOTOS, 'coffee.png'),
    'sample.png': join(ROOT, 'examples', 'sample.png'),
  };
  const toPnm = join(ROOT, 'capi', 'tests', 'ToPnm.java');
  for (const [name, offset, scale] of [['deep12.png', 1000, 11], ['deep16.png', 0, 257], ['deep16.tif', 0, 257]]) {
    files[name] = join(dir, name);
    execFileSync(JAVA, [toPnm, '--deepen', files['camera.png'], files[name], String(offset), String(scale)]);
  }
  files['flat.png'] = join(dir, 'flat.png');
  writeFileSync(files['flat.png'], encodePng({ width: 40, height: 30, data: new Uint8Array(1200).fill(77), depth: 8, channels: 1 }));
  return { dir, files };
}

/** A PNG cut short: what a failed download or copy leaves. */
export function damaged(dir) {
  const file = join(dir, 'damaged.png');
  const whole = readFileSync(join(ROOT, 'examples', 'sample.png'));
  writeFileSync(file, whole.subarray(0, Math.floor(whole.length * 0.6)));
  return file;
}

/** The command-line tool's result on a file: its JSON record, and its mask as booleans (objects true). */
export function tool(file, dir, dark = false) {
  const out = join(dir, `tool-${Math.random().toString(36).slice(2)}.png`);
  const json = execFileSync(TOOL, ['--json', '--mask-values', '0,255', ...(dark ? ['--dark'] : []), file, out],
    { encoding: 'utf8' });
  const record = JSON.parse(json.trim().split('\n')[0]);
  const png = decodePng(readFileSync(out));
  const mask = new Uint8Array(png.width * png.height);
  for (let i = 0; i < mask.length; i++) mask[i] = png.data[i * png.channels] !== 0 ? 1 : 0;
  return { record, mask };
}

/** Two classes of levels 80 and 170 (left and right halves) with Gaussian noise of sigma, from a seeded generator. */
export function twoClasses(sigma, seed, width = 64, height = 64) {
  let s = seed >>> 0;
  const next = () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) + 0.5) / 4294967296;
  const data = new Uint8Array(width * height);
  for (let i = 0; i < data.length; i++) {
    const g = Math.sqrt(-2 * Math.log(next())) * Math.cos(2 * Math.PI * next());
    data[i] = Math.min(255, Math.max(0, Math.round((i % width < width / 2 ? 80 : 170) + sigma * g)));
  }
  return { data, width, height };
}
