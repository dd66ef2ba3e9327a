// The page's controls and its work in a worker, in Chromium: a level tried
// by hand moves the overlay and the downloaded mask; pages, value ranges and
// a mask image reach the core (the package's levels under Node are the
// reference); a 24-megapixel image is decoded without a long task on the
// page and can be cancelled midway; on a phone the axis is readable and the
// controls stay in reach.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { decode as decodePng, encode as encodePng } from 'fast-png';
import { decodeFile } from '../page/decode.js';
import { launch, PAGE, serve, unopenable } from './browser.mjs';
import { hostileFiles } from './files.mjs';
import { ROOT } from './fixtures.mjs';

const why = unopenable();
const SAMPLE = join(ROOT, 'examples', 'sample.png');
const COFFEE = '/usr/lib/python3/dist-packages/skimage/data/coffee.png';

/** Bands of 40 (flat, most of the image), 120 and 220 (noisy); the mask keeps the first two. */
function bands() {
  const width = 128, height = 64;
  const data = Uint8Array.from({ length: width * height }, (_, i) => {
    const x = i % width;
    return x < 80 ? 40 : (x < 104 ? 120 : 220) + ((i * 37) % 9) - 4;
  });
  const mask = Uint8Array.from(data, (_, i) => (i % width < 104 ? 255 : 0));
  return { data, width, height, mask };
}

const count = (bytes) => bytes.reduce((n, v) => n + (v ? 1 : 0), 0);

describe('the page\'s controls and worker', { skip: why ?? false }, () => {
  let server, browser, page, dir, pw, url;
  const errors = [];
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'pellwick-controls-'));
    server = await serve(PAGE);
    url = `http://127.0.0.1:${server.address().port}/`;
    browser = await launch();
    pw = await import(join(PAGE, 'package', 'pellwick.js'));
  });
  after(async () => {
    await browser?.close();
    server?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  async function open(viewport = { width: 1200, height: 900 }) {
    page = await browser.newPage({ acceptDownloads: true, viewport });
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
    // When the worker answers (before the page handles it), and every long task of the page.
    await page.addInitScript(() => {
      window.answered = [];
      window.longTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.longTasks.push({ start: e.startTime, duration: e.duration });
      }).observe({ type: 'longtask' });
      const Original = window.Worker;
      window.Worker = class extends Original {
        constructor(...args) {
          super(...args);
          this.addEventListener('message', (e) => { if (e.data.type !== 'progress') window.answered.push(performance.now()); });
        }
      };
    });
    await page.goto(url);
    await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  }

  /** Waits until every image is done and nothing more is running. */
  async function settled(timeout = 60000) {
    await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('Done')
      && document.querySelector('#cancel').disabled, null, { timeout });
  }

  async function closed() {
    await page.close();
    assert.deepEqual(errors, [], 'errors on the console');
  }

  async function overlaid() {
    return page.evaluate(() => {
      const c = document.querySelector('.result canvas');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) n += d[i] === 255 && d[i + 1] === 40 && d[i + 2] === 160 ? 1 : 0;
      return n;
    });
  }

  test('a level tried by hand moves the overlay and the downloaded mask; reset goes back', async () => {
    const { image } = await decodeFile(new File([readFileSync(SAMPLE)], 'sample.png'));
    const chosen = pw.choose(image);
    await open();
    await page.setInputFiles('#files', SAMPLE);
    await settled();
    const result = page.locator('.result');
    assert.equal(await result.getAttribute('data-level'), String(chosen.level));
    await page.locator('#opacity').fill('100');
    const tried = (level) => pw.objects(image, { ...chosen, level });
    for (const [control, level] of [['.level-number', chosen.level + 30], ['.level-slider', chosen.level - 25]]) {
      const expected = tried(level);
      assert.notEqual(count(expected), count(tried(chosen.level)), 'the fixture: another level, other objects');
      await result.locator(control).fill(String(level));
      assert.equal(await result.getAttribute('data-shown'), String(level), control);
      assert.equal(await overlaid(), count(expected), `${control}: the overlay`);
      const [download] = await Promise.all([page.waitForEvent('download'), result.locator('button.mask').click()]);
      const png = decodePng(readFileSync(await download.path()));
      assert.deepEqual(Uint8Array.from({ length: png.width * png.height }, (_, i) => png.data[i * png.channels]), expected,
        `${control}: the mask`);
    }
    await result.locator('button.reset').click();
    assert.equal(await result.getAttribute('data-shown'), String(chosen.level));
    assert.equal(await result.getAttribute('data-level'), String(chosen.level), 'the chosen level stays');
    assert.equal(await overlaid(), count(tried(chosen.level)));
    await closed();
  });

  test('a multi-page TIFF: each page its own level, or one level for all pages', async () => {
    const { files } = hostileFiles();
    const path = join(dir, 'pages.tif');
    writeFileSync(path, files['pages.tif']);
    const { images } = await decodeFile(new File([files['pages.tif']], 'pages.tif'), true);
    const own = images.map((im) => pw.choose(im).level);
    const stack = { ...images[0], data: Uint8Array.from([...images[0].data, ...images[1].data]), planes: 2 };
    const pooled = pw.choose(stack, { stack: 'pooled' }).level;
    assert.notEqual(own[0], own[1], 'the fixture: pages of different levels');
    await open();
    await page.setInputFiles('#files', path);
    await settled();
    const result = page.locator('.result');
    const shown = async () => [await result.getAttribute('data-page'), await result.getAttribute('data-level')];
    assert.deepEqual(await shown(), ['1', String(own[0])]);
    await result.locator('select.page').selectOption('1');
    assert.deepEqual(await shown(), ['2', String(own[1])]);
    assert.match(await result.locator('.level').textContent(), /; page 2 of 2$/);
    await result.locator('input.pooled').check();
    await settled();
    assert.deepEqual(await shown(), ['2', String(pooled)]);
    await result.locator('select.page').selectOption('0');
    assert.deepEqual(await shown(), ['1', String(pooled)]);
    await closed();
  });

  test('the value range and a mask image reach the core; a tall bin is clipped', async () => {
    const { files, references } = hostileFiles();
    const deep = join(dir, 'deep.tif');
    writeFileSync(deep, files['lzw-predictor16.tif']);
    const reference = references['lzw-predictor16.tif'];
    const b = bands();
    const banded = join(dir, 'bands.png');
    const maskFile = join(dir, 'mask.png');
    writeFileSync(banded, encodePng({ width: b.width, height: b.height, data: b.data, depth: 8, channels: 1 }));
    writeFileSync(maskFile, encodePng({ width: b.width, height: b.height, data: b.mask, depth: 8, channels: 1 }));
    const plain = pw.choose(b).level;
    const masked = pw.choose(b, { mask: b.mask }).level;
    assert.notEqual(plain, masked, 'the fixture: the mask moves the level');

    await open();
    await page.setInputFiles('#files', [deep, banded]);
    await settled();
    const deepResult = page.locator('.result[data-file="deep.tif"]');
    const bandResult = page.locator('.result[data-file="bands.png"]');
    assert.equal(await bandResult.locator('svg.curve path.clipped').count(), 1, 'the flat band\'s bin clipped');
    const own = pw.choose(reference).level;
    for (const [mode, lo, hi, values] of [['full', '', '', 'full'], ['fixed', '0', '60000', [0, 60000]],
      ['percentiles', '5', '95', 'p5..p95']]) {
      const expected = pw.choose(reference, { values }).level;
      assert.notEqual(expected, own, `the fixture: ${mode} moves the level`);
      await page.locator('#values').selectOption(mode);
      for (const [id, v] of [['#values-lo', lo], ['#values-hi', hi]]) {
        if (v === '') continue;
        await page.locator(id).fill(v);
        await page.locator(id).dispatchEvent('change');
      }
      await settled();
      assert.equal(await deepResult.getAttribute('data-level'), String(expected), mode);
      assert.equal(await bandResult.getAttribute('data-level'), String(plain), `${mode}: 8-bit images keep their levels`);
    }
    await page.locator('#mask-file').setInputFiles(maskFile);
    await settled();
    assert.equal(await bandResult.getAttribute('data-level'), String(masked), 'the mask');
    assert.match(await deepResult.locator('.level').textContent(), /the mask image is 128 x 64 pixels, the image 64 x 64/);
    await page.locator('#mask-clear').click();
    await settled();
    assert.equal(await bandResult.getAttribute('data-level'), String(plain), 'no mask');
    await closed();
  });

  /** A 6000 x 4000 JPEG made in the page (its making is not measured), as a File in window.big. */
  async function bigJpeg() {
    await page.evaluate(async () => {
      const c = new OffscreenCanvas(6000, 4000);
      const g = c.getContext('2d');
      const ramp = g.createLinearGradient(0, 0, 6000, 4000);
      ramp.addColorStop(0, '#303030');
      ramp.addColorStop(1, '#707070');
      g.fillStyle = ramp;
      g.fillRect(0, 0, 6000, 4000);
      g.fillStyle = '#d8d0c0';
      for (let i = 0; i < 300; i++) {
        g.beginPath();
        g.arc((i * 7919) % 6000, (i * 104729) % 4000, 30 + (i % 60), 0, 7);
        g.fill();
      }
      window.big = new File([await c.convertToBlob({ type: 'image/jpeg', quality: 0.9 })], 'big.jpg');
    });
  }

  async function chooseBig() {
    return page.evaluate(() => {
      window.longTasks.length = 0;
      window.answered.length = 0;
      const files = new DataTransfer();
      files.items.add(window.big);
      const input = document.querySelector('#files');
      input.files = files.files;
      input.dispatchEvent(new Event('change'));
      return performance.now();
    });
  }

  // The long-task checks are of where the work runs, not of speed: decoding
  // a 24-megapixel image on the page is one task of seconds; in the worker
  // the page has nothing to do but show progress, and after it only draws a
  // preview. Times are reported, never held to.
  test('a 24-megapixel image: decoded with no long task on the page; redrawn from its preview', async (t) => {
    await open();
    await bigJpeg();
    const started = await chooseBig();
    await settled(180000);
    const { answered, longTasks, width, heap } = await page.evaluate(() => ({ answered: window.answered[0],
      longTasks: window.longTasks, width: document.querySelector('.result canvas').width,
      heap: performance.memory?.usedJSHeapSize }));
    // The answer (its preview) is drawn in a task that starts as it arrives: tasks before that are the
    // decoding's. A task of the page's own (a progress message) is short: on a busy machine some exceed 50 ms.
    assert.deepEqual(longTasks.filter((e) => e.start + e.duration <= answered && e.duration > 250), [],
      'long tasks while the worker decoded');
    assert.deepEqual(longTasks.filter((e) => e.duration > 1000), [], 'tasks over 1 s');
    assert.equal(await page.locator('.result').getAttribute('data-found'), 'true');
    assert.ok(width <= 2000, `a preview drawn, not 6000 pixels wide (${width})`);
    const redraw = await page.evaluate(() => {
      const time = (act) => { const t0 = performance.now(); act(); return performance.now() - t0; };
      const opacity = document.querySelector('#opacity');
      return {
        opacity: time(() => { opacity.value = '30'; opacity.dispatchEvent(new Event('input')); }),
        side: time(() => document.querySelector('input[value="dark"]').click()),
      };
    });
    t.diagnostic(`24 MP JPEG: ${Math.round(answered - started)} ms to threshold in the worker; longest page task `
      + `${Math.round(Math.max(0, ...longTasks.map((e) => e.duration)))} ms; redraw: opacity ${redraw.opacity.toFixed(1)} ms, `
      + `dark objects ${redraw.side.toFixed(1)} ms; page's JavaScript heap ${(heap / 1e6).toFixed(0)} MB`);
    await closed();
  });

  test('Cancel ends the work on a large image midway, and the page goes on', async () => {
    await open();
    await bigJpeg();
    await chooseBig();
    await page.waitForSelector('.result progress');
    await page.locator('#cancel').click();
    await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('Cancelled'));
    assert.deepEqual(await page.evaluate(() => window.answered), [], 'cancelled before the worker answered');
    const big = page.locator('.result[data-file="big.jpg"]');
    assert.deepEqual([await big.getAttribute('data-found'), await big.getAttribute('data-cancelled')], ['false', 'true']);
    assert.match(await big.locator('.level').textContent(), /big\.jpg: not thresholded: cancelled/);
    assert.equal(await page.locator('#cancel').isDisabled(), true);
    await page.setInputFiles('#files', SAMPLE);
    await settled();
    const { image } = await decodeFile(new File([readFileSync(SAMPLE)], 'sample.png'));
    assert.equal(await page.locator('.result[data-file="sample.png"]').getAttribute('data-level'),
      String(pw.choose(image).level));
    await closed();
  });

  test('the npm package in a module Worker: pixels transferred in, progress and objects back', async () => {
    await open();
    const got = await page.evaluate(async () => {
      const source = `import { choose } from '${location.origin}/package/pellwick.js';
        onmessage = ({ data: image }) => {
          const heard = [];
          const r = choose(image, { objects: true, onProgress: (p) => heard.push(p.stage + ' ' + p.fraction) });
          postMessage({ level: r.level, objects: r.objects, heard, dom: typeof document }, [r.objects.buffer]);
        };
        postMessage('ready');`;
      const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), { type: 'module' });
      const data = Uint8Array.from({ length: 64 * 48 }, (_, i) => (i % 64 < 30 ? 50 : 190) + ((i * 37) % 17));
      // The module loads the core before it listens (top-level await): it says when it does.
      const answer = new Promise((resolve, reject) => {
        worker.onmessage = (e) => {
          if (e.data === 'ready') worker.postMessage({ data, width: 64, height: 48 }, [data.buffer]);
          else resolve(e.data);
        };
        worker.onerror = (e) => reject(new Error(e.message));
      });
      const { level, objects, heard, dom } = await answer;
      worker.terminate();
      return { level, marked: objects.filter((v) => v === 255).length, heard, dom, moved: data.byteLength === 0 };
    });
    const data = Uint8Array.from({ length: 64 * 48 }, (_, i) => (i % 64 < 30 ? 50 : 190) + ((i * 37) % 17));
    const r = pw.choose({ data, width: 64, height: 48 }, { objects: true });
    assert.deepEqual(got, { level: r.level, marked: count(r.objects), heard: ['choose 0', 'choose 1', 'objects 0', 'objects 1'],
      dom: 'undefined', moved: true });
    await closed();
  });

  // The phone's picture: PELLWICK_SCREENSHOT=examples/web-page.png makes examples/web-page-phone.png too.
  test('on a phone: the axis readable, the controls in reach from the last result', async () => {
    await open({ width: 390, height: 844 });
    await page.setInputFiles('#files', [COFFEE, SAMPLE]);
    await settled();
    const sizes = await page.evaluate(() => [...document.querySelectorAll('.axis span')].map((s) => ({
      font: parseFloat(getComputedStyle(s).fontSize), height: s.getBoundingClientRect().height })));
    assert.equal(sizes.length, 6);
    for (const s of sizes) assert.ok(s.font >= 11 && s.height >= 11, `axis text of ${s.font} px`);
    if (process.env.PELLWICK_SCREENSHOT) {
      await page.locator('.result').first().scrollIntoViewIfNeeded();
      await page.screenshot({ path: process.env.PELLWICK_SCREENSHOT.replace(/\.png$/, '-phone.png') });
    }
    await page.locator('.result').last().locator('button.scores').scrollIntoViewIfNeeded();
    const bar = await page.locator('.toolbar').boundingBox();
    assert.ok(bar.y >= 0 && bar.y + bar.height <= 844 / 2, `the controls on screen (${JSON.stringify(bar)})`);
    await page.locator('input[value="dark"]').click();  // clickable: nothing covers it
    await closed();
  });
});
