// The page in a real browser (Debian's Chromium, driven by playwright-core),
// served on 127.0.0.1 by this test and opened as a file: photographs chosen
// as a user chooses them give the command-line tool's levels, and the downloaded
// masks its pixels; the curve is drawn; a damaged file is said to be one;
// the page logs no error.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { decode as decodePng, encode as encodePng } from 'fast-png';
import { unzipSync } from 'fflate';
import { damaged, missing, photographs, TOOL, tool, twoClasses } from './fixtures.mjs';
import { hostileFiles } from './files.mjs';
import { launch, PAGE, serve, unopenable } from './browser.mjs';

const why = missing() ?? unopenable();

function objectsOf(png) {
  const image = decodePng(png);
  return Uint8Array.from({ length: image.width * image.height }, (_, i) => (image.data[i * image.channels] ? 1 : 0));
}

describe('the page', { skip: why ?? false }, () => {
  let fixtures, server, browser, page;
  const errors = [];
  before(async () => {
    fixtures = photographs();
    fixtures.files['damaged.png'] = damaged(fixtures.dir);
    server = await serve(PAGE);
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    server?.close();
    rmSync(fixtures.dir, { recursive: true, force: true });
  });

  async function open(url) {
    page = await browser.newPage({ acceptDownloads: true, viewport: { width: 1200, height: 900 } });
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(url);
    await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  }

  async function choose(files) {
    await page.setInputFiles('#files', files);
    await page.waitForFunction((n) => document.querySelectorAll('.result[data-found]').length === n
      && document.querySelector('#status').textContent.startsWith('Done'), files.length, { timeout: 120000 });
  }

  test('levels, masks and curves of photographs are the command-line tool\'s; a damaged file is said to be one', async () => {
    const { port } = server.address();
    await open(`http://127.0.0.1:${port}/`);
    const names = Object.keys(fixtures.files);
    await choose(names.map((n) => fixtures.files[n]));
    for (const name of names) {
      const result = page.locator('.result', { hasText: name }).first();
      const [level, value, found, text] = await Promise.all(['data-level', 'data-value', 'data-found']
        .map((a) => result.getAttribute(a)).concat(result.locator('.level').textContent()));
      if (name === 'damaged.png') {
        assert.deepEqual([level, value, found], ['', '', 'false']);
        assert.match(text, /damaged PNG/);
        continue;
      }
      // The tool's record calls the value in the image's units "level" and the level 0..255 "bin".
      const { record, mask } = tool(fixtures.files[name], fixtures.dir);
      assert.deepEqual([level, value, found], record.found ? [String(record.bin), String(record.level), 'true']
        : ['', '', 'false'], name);
      if (!record.found) assert.match(text, /no threshold \(every counted pixel has the same level\)/, name);
      assert.equal(await result.locator('svg.curve path.score').count(), 1, `${name}: the curve`);
      assert.equal(await result.locator('svg.curve line.mark').count(), record.found ? 1 : 0, `${name}: the mark`);
      const [download] = await Promise.all([page.waitForEvent('download'), result.locator('button.mask').click()]);
      assert.equal(download.suggestedFilename(), name.replace(/\.[^.]*$/, '') + '-mask.png');
      assert.deepEqual(objectsOf(readFileSync(await download.path())), mask, `${name}: the mask's pixels`);
    }
    const [csv] = await Promise.all([page.waitForEvent('download'),
      page.locator('.result', { hasText: 'camera.png' }).locator('button.scores').click()]);
    const rows = readFileSync(await csv.path(), 'utf8').trim().split('\n');
    assert.equal(rows.length, 257);
    assert.equal(rows[0], 'level,value,score');
    // Many images: a table of levels and one archive of every readable image's mask.
    assert.equal(await page.locator('#summary tbody tr').count(), names.length);
    const [zip] = await Promise.all([page.waitForEvent('download'), page.locator('#all-masks').click()]);
    assert.equal(Object.keys(unzipSync(readFileSync(await zip.path()))).length, names.length - 1);
    // Dark objects and the opacity change what is drawn, not the level.
    const camera = page.locator('.result', { hasText: 'camera.png' }).first();
    const before = await camera.getAttribute('data-level');
    await page.locator('input[value="dark"]').check();
    await page.locator('#opacity').fill('20');
    assert.equal(await camera.getAttribute('data-level'), before);
    await page.close();
    assert.deepEqual(errors, [], 'errors on the console');
  });

  test('a fragile level has a note under it, a decisive one none', async () => {
    const { port } = server.address();
    await open(`http://127.0.0.1:${port}/`);
    const files = [];
    for (const [name, sigma] of [['decisive.png', 2], ['fragile.png', 20]]) {
      const { data, width, height } = twoClasses(sigma, 1);
      files.push(join(fixtures.dir, name));
      writeFileSync(files.at(-1), encodePng({ width, height, data, depth: 8, channels: 1 }));
    }
    await choose(files);
    const decisive = page.locator('.result', { hasText: 'decisive.png' }).first();
    const fragile = page.locator('.result', { hasText: 'fragile.png' }).first();
    assert.deepEqual([await decisive.getAttribute('data-fragile'), await decisive.locator('.fragile').count()], ['false', 0]);
    assert.equal(await fragile.getAttribute('data-fragile'), 'true');
    assert.match(await fragile.locator('.level + .fragile').textContent(), /^Fragile: .*\(margin 0\.\d\d\)/);
    await page.close();
    assert.deepEqual(errors, [], 'errors on the console');
  });

  // Files as users bring them: each layout gives the command-line tool's level
  // (or, for samples and 16-bit colour, the package's level on the image the
  // file holds), and each damaged file or bomb is
  // refused at once, as the tool refuses it.
  test('every file read as the command-line tool reads it, or refused', async () => {
    const { files, references } = hostileFiles();
    const refused = {
      '12-bit.tif': /12-bit samples, which this page does not read/,
      'rows-per-strip-0.tif': /damaged TIFF \(strips of no rows\)/,
      'strip-past-end.tif': /damaged TIFF \(a piece of image data past the end of the file\)/,
      'strip-4gb.tif': /damaged TIFF \(a piece of image data past the end of the file\)/,
      'unknown-compression.tif': /TIFF compression 9999, which this page does not read/,
      'raw-under-lzw.tif': /damaged TIFF \(LZW data that does not start with a clear code\)/,
      'looping-pages.tif': /damaged TIFF \(page 2 leads back to page 1\)/,
      '65535x65535.tif': /65535 x 65535 pixels exceed the limit of 100000000/,
      'adler32.png': /damaged PNG \(bad compressed image data: incorrect data check\)/,
      'past-last-row.png': /damaged PNG \(more image data than the header's rows\)/,
      'short-data.png': /damaged PNG \(the image data ends before its last row\)/,
      '2147483647x1.png': /2147483647 x 1 pixels exceed the limit of 100000000/,
    };
    const pw = await import(join(PAGE, 'package', 'pellwick.js'));
    const { port } = server.address();
    await open(`http://127.0.0.1:${port}/`);
    let count = 0;
    for (const [name, bytes] of Object.entries(files)) {
      const path = join(fixtures.dir, name);
      writeFileSync(path, bytes);
      await page.setInputFiles('#files', path);
      count++;
      await page.waitForFunction((n) => document.querySelectorAll('.result[data-found]').length === n
        && document.querySelector('#status').textContent.startsWith('Done'), count,
      { timeout: refused[name] ? 1000 : 30000 });
      const result = page.locator(`.result[data-file="${name}"]`);
      const [level, found, text] = await Promise.all([result.getAttribute('data-level'),
        result.getAttribute('data-found'), result.locator('.level').textContent()]);
      const run = spawnSync(TOOL, ['--json', path], { encoding: 'utf8' });
      if (refused[name]) {
        assert.deepEqual([level, found], ['', 'false'], name);
        assert.match(text, refused[name], name);
        // The command-line tool (libtiff) reads packed 12-bit samples, which the page does not yet.
        if (name !== '12-bit.tif') assert.notEqual(run.status, 0, `${name}: the tool refuses it too`);
        else assert.equal(run.status, 0, `${name}: the tool reads it`);
        continue;
      }
      const expected = references[name] ? pw.choose(references[name])
        : JSON.parse(run.stdout.trim().split('\n')[0]);
      const want = references[name] ? expected.level : expected.bin;
      assert.deepEqual([level, found], expected.found ? [String(want), 'true'] : ['', 'false'], name);
      if (!expected.found) assert.match(text, /no threshold \(no pixel with a level counts/, name);
      if (name === 'pages.tif') assert.match(text, /; page 1 of 2$/);
    }
    await page.close();
    assert.deepEqual(errors, [], 'errors on the console');
  });

  // The README's picture: PELLWICK_SCREENSHOT=examples/web-page.png node --test tests/page.test.mjs
  test('a screenshot for the README', { skip: process.env.PELLWICK_SCREENSHOT ? false : 'no PELLWICK_SCREENSHOT' }, async () => {
    const { port } = server.address();
    await open(`http://127.0.0.1:${port}/`);
    await page.setViewportSize({ width: 1100, height: 1000 });
    await choose([fixtures.files['coffee.png']]);
    await page.screenshot({ path: process.env.PELLWICK_SCREENSHOT });
    await page.close();
  });

  test('the npm package imported by a page, as a bundler-free site would', async () => {
    const { port } = server.address();
    await open(`http://127.0.0.1:${port}/`);
    const got = await page.evaluate(async () => {
      const pw = await import('/package/pellwick.js');
      const data = new Uint8Array(64 * 48);
      for (let i = 0; i < data.length; i++) data[i] = (i % 64 < 30 ? 50 : 190) + ((i * 37) % 17);
      const r = pw.threshold({ data, width: 64, height: 48 });
      return [r.found, r.level, pw.select(pw.cooccurrence({ data, width: 64, height: 48 }))];
    });
    // The same level as the package gives under Node.
    const pw = await import(join(PAGE, 'package', 'pellwick.js'));
    const data = new Uint8Array(64 * 48);
    for (let i = 0; i < data.length; i++) data[i] = (i % 64 < 30 ? 50 : 190) + ((i * 37) % 17);
    const level = pw.threshold({ data, width: 64, height: 48 }).level;
    assert.deepEqual(got, [true, level, level]);
    await page.close();
    assert.deepEqual(errors, [], 'errors on the console');
  });

  test('opened as a file, without a server', async () => {
    await open(`file://${join(PAGE, 'index.html')}`);
    await choose([fixtures.files['sample.png']]);
    const { record } = tool(fixtures.files['sample.png'], fixtures.dir);
    assert.equal(await page.locator('.result').getAttribute('data-level'), String(record.bin));
    await page.close();
    assert.deepEqual(errors, [], 'errors on the console');
  });
});
