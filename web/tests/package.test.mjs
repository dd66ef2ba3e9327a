// The npm package as users import it (build/web/package, made by
// scripts/build-web), under Node: the command-line tool's levels and masks on the
// same photographs, the functions agreeing with one another, and refusals.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { decodeFile } from '../page/decode.js';
import { damaged, missing, photographs, ROOT, tool, twoClasses } from './fixtures.mjs';

const PACKAGE = new URL(process.env.PELLWICK_WEB_PACKAGE || `file://${ROOT}/build/web/package/pellwick.js`);
const pw = await import(PACKAGE);

async function decoded(file) {
  return decodeFile(new File([readFileSync(file)], file));
}

describe('on photographs, as the command-line tool', { skip: missing() ?? false }, () => {
  let fixtures;
  before(() => { fixtures = photographs(); });
  after(() => rmSync(fixtures.dir, { recursive: true, force: true }));

  for (const name of ['camera.png', 'moon.png', 'astronaut.png', 'coffee.png', 'sample.png', 'deep12.png',
    'deep16.png', 'deep16.tif', 'flat.png']) {
    test(name, async () => {
      const file = fixtures.files[name];
      const { image } = await decoded(file);
      for (const dark of [false, true]) {
        const ours = pw.threshold(image, { objects: true, dark });
        const { record, mask } = tool(file, fixtures.dir, dark);
        assert.deepEqual({ found: ours.found, level: ours.level, bin: ours.bin },
          { found: record.found, level: record.level, bin: record.bin }, `dark ${dark}`);
        let differing = 0;
        for (let i = 0; i < mask.length; i++) differing += (ours.objects[i] === 255 ? 1 : 0) !== mask[i] ? 1 : 0;
        assert.equal(differing, 0, `pixels unlike the tool's mask, dark ${dark}`);
      }
    });
  }

  test('a damaged file is refused, not thresholded', async () => {
    await assert.rejects(decoded(damaged(fixtures.dir)), /damaged PNG/);
  });
});

describe('the functions agree', () => {
  // A small two-region image with noise: gray, then as RGB and as 16-bit.
  const width = 61, height = 47;
  const gray = new Uint8Array(width * height);
  for (let i = 0; i < gray.length; i++) gray[i] = (i % width < 25 ? 60 : 170) + ((i * 37) % 23);

  test('cooccurrence, scores, choose and select give threshold\'s level, bit for bit', () => {
    const image = { data: gray, width, height };
    const result = pw.threshold(image);
    const matrix = pw.cooccurrence(image);
    assert.equal(matrix.reduce((a, b) => a + b, 0), 2 * width * height - width - height, 'one count per pair');
    const fromImage = pw.scores(image);
    const fromMatrix = pw.scores(matrix);
    assert.ok(fromImage.every((s, i) => Object.is(s, fromMatrix[i])), 'the same bits');
    assert.deepEqual(pw.choose(matrix), { level: result.bin, score: result.score, found: true });
    assert.equal(pw.select(matrix, 0, 255), result.bin);
    assert.equal(pw.select(matrix, 100, 120), pw.choose(matrix, 100, 120).level);
  });

  test('RGB, RGBA and ImageData-like pixels by the BT.601 rule; 16-bit pixels in their units', () => {
    const rgb = new Uint8Array(gray.length * 3);
    const rgba = new Uint8ClampedArray(gray.length * 4);
    for (let i = 0; i < gray.length; i++) {
      rgb.set([gray[i], gray[i], gray[i]], i * 3);
      rgba.set([gray[i], gray[i], gray[i], i % 256], i * 4);
    }
    const level = pw.threshold({ data: gray, width, height }).level;
    assert.equal(pw.threshold({ data: rgb, width, height }).level, level);
    assert.equal(pw.threshold({ data: rgba, width, height }).level, level, 'alpha ignored');
    const deep = Uint16Array.from(gray, (v) => 1000 + 16 * v);
    const r = pw.threshold({ data: deep, width, height }, { objects: true });
    assert.ok(r.values.binned && r.found);
    for (let i = 0; i < deep.length; i++) assert.equal(r.objects[i] === 255, deep[i] > r.level);
    assert.equal(pw.valueOfLevel({ data: deep, width, height }, r, r.bin), r.level);
  });

  test('a mask keeps only the pairs inside it; no pairs or one level is no threshold', () => {
    const mask = new Uint8Array(gray.length);
    for (let i = 0; i < mask.length; i++) mask[i] = i % width < 25 ? 1 : 0;  // the dark region only
    const inside = pw.threshold({ data: gray, width, height }, { mask, objects: true });
    const left = new Uint8Array(25 * height);
    for (let i = 0; i < left.length; i++) left[i] = gray[Math.floor(i / 25) * width + (i % 25)];
    assert.equal(inside.level, pw.threshold({ data: left, width: 25, height }).level);
    assert.ok(inside.objects.every((v, i) => mask[i] || v === 0), 'nothing outside the mask is an object');
    for (const [w, h, data] of [[1, 1, new Uint8Array([9])], [8, 8, new Uint8Array(64).fill(9)]]) {
      const none = pw.threshold({ data, width: w, height: h }, { objects: true });
      assert.deepEqual([none.found, none.level, none.bin], [false, null, null]);
      assert.ok(none.objects.every((v) => v === 0), 'all background');
    }
  });

  test('NaN and infinite pixels are objects on neither side', () => {
    for (const Kind of [Float32Array, Float64Array]) {
      const data = Kind.from(gray);
      for (const [i, v] of [[0, NaN], [1, Infinity], [2, -Infinity], [30, Infinity], [40, NaN], [width, -Infinity]]) data[i] = v;
      const image = { data, width, height };
      for (const dark of [false, true]) {
        const r = pw.threshold(image, { objects: true, dark });
        assert.ok(r.found);
        const expected = data.map((v) => (Number.isFinite(v) && (dark ? v <= r.level : v > r.level) ? 255 : 0));
        assert.deepEqual(r.objects, Uint8Array.from(expected), `${Kind.name}, dark ${dark}`);
        assert.deepEqual(pw.objects(image, r, { dark }), r.objects);
      }
    }
  });

  test('the same answers from past 2 GB of the module\'s memory', async () => {
    // A module of its own, most of whose memory is taken (reserved, never touched).
    const { default: createCore } = await import(new URL('pellwick-core.mjs', PACKAGE));
    const { bind } = await import(new URL('api.js', PACKAGE));
    const core = await createCore({ wasmBinary: readFileSync(new URL('pellwick-core.wasm', PACKAGE)) });
    const taken = [core._malloc(2 ** 30), core._malloc(2 ** 30)];
    assert.ok(taken.every((at) => at !== 0), 'room for 2 GB');
    const high = bind(core);
    const image = { data: gray, width, height };
    const ours = pw.threshold(image, { objects: true });
    assert.deepEqual(high.threshold(image, { objects: true }), ours);
    assert.deepEqual(high.choose(pw.cooccurrence(image)), pw.choose(pw.cooccurrence(image)));
    assert.equal(high.valueOfLevel(image, ours, 9), pw.valueOfLevel(image, ours, 9));
  });
});

describe('choose: the core\'s choice, its options and its reasons', () => {
  const width = 61, height = 47;
  const gray = new Uint8Array(width * height);
  for (let i = 0; i < gray.length; i++) gray[i] = (i % width < 25 ? 60 : 170) + ((i * 37) % 23);
  const image = { data: gray, width, height };
  const same = (a, b, at) => assert.deepEqual([a.found, a.level, a.value, a.score, a.margin], [b.found, b.level, b.value,
    b.score, b.margin], at);

  test('level 0..255 and value in the image\'s units; threshold() the same under its older names', () => {
    const floats = Float32Array.from(gray, (v) => v / 7);
    floats[3] = NaN;
    floats[50] = -Infinity;
    for (const im of [image, { data: Uint16Array.from(gray, (v) => 1000 + 16 * v), width, height },
      { data: floats, width, height }]) {
      const c = pw.choose(im, { objects: true });
      const t = pw.threshold(im, { objects: true });
      const at = im.data.constructor.name;
      assert.deepEqual([t.found, t.level, t.bin, t.score, t.values, t.objects],
        [c.found, c.value, c.level, c.score, c.values, c.objects], at);
      assert.equal(c.value, pw.valueOfLevel(im, c, c.level), at);
      assert.deepEqual([c.reason, c.reasonText], ['found', 'a threshold was found'], at);
      assert.ok(c.plateau[0] <= c.level && c.level <= c.plateau[1], at);
      const scores = pw.scores(im);
      assert.ok(c.scores.every((s, i) => Object.is(s, scores[i])) && c.scores[c.level] === c.score, at);
      assert.ok(c.margin > 0 && c.margin <= 1 && c.fragile === c.margin < 0.33, at);
      assert.ok(!('bin' in c), `${at}: no older name on choose()'s results`);
    }
  });

  test('a level inside a noisy class is fragile, one between clean classes is not', () => {
    const clean = pw.choose(twoClasses(2, 1));
    assert.deepEqual([clean.found, clean.fragile], [true, false]);
    assert.ok(clean.level > 90 && clean.level < 170 && clean.margin >= 0.33, `level ${clean.level}, margin ${clean.margin}`);
    const rough = pw.choose(twoClasses(20, 1));
    assert.deepEqual([rough.found, rough.fragile], [true, true]);
    assert.ok(rough.margin < 0.33, `margin ${rough.margin}`);
  });

  test('no threshold says why, at the candidates\' first level', () => {
    const nan = { data: new Float64Array(16).fill(NaN), width: 4, height: 4 };
    const rows = [
      ['a flat image', { data: new Uint8Array(64).fill(9), width: 8, height: 8 }, {}, 'one-level'],
      ['pixels inside the mask that are no neighbours', { data: new Uint8Array([10, 200, 200, 30]), width: 2, height: 2 },
        { mask: new Uint8Array([1, 0, 0, 1]) }, 'no-pairs'],
      ['every pixel NaN', nan, {}, 'no-pixels'],
      ['an empty mask', image, { mask: new Uint8Array(gray.length) }, 'no-pixels'],
      ['candidates above every pixel', image, { start: 240, end: 255 }, 'no-score'],
    ];
    const texts = new Set();
    for (const [name, im, options, reason] of rows) {
      const c = pw.choose(im, { ...options, objects: true });
      assert.deepEqual([c.found, c.reason, c.level, c.margin, c.fragile], [false, reason, options.start ?? 0, 0, false], name);
      assert.ok(c.objects.every((v) => v === 0), `${name}: no objects`);
      texts.add(c.reasonText);
    }
    assert.equal(texts.size, 4, 'a text for each reason');
  });

  test('gray rules, sides and 16-bit colour reach the core', () => {
    const rgb = new Uint8Array(gray.length * 3);
    for (let i = 0; i < gray.length; i++) rgb.set([gray[i], 255 - gray[i], 77], i * 3);
    const colour = { data: rgb, width, height, channels: 3 };
    same(pw.choose(colour, { gray: 'red' }), pw.choose(image), 'red');
    same(pw.choose(colour, { gray: 'green' }), pw.choose({ ...image, data: gray.map((v) => 255 - v) }), 'green');
    assert.equal(pw.choose(colour, { gray: 'blue' }).reason, 'one-level', 'blue');
    const levels = ['bt601', 'bt709', 'mean'].map((g) => pw.levelsOf(colour, { gray: g }).join());
    assert.equal(new Set(levels).size, 3, 'three weightings, three gray images');
    assert.equal(levels[0], pw.levelsOf(colour).join(), 'BT.601 by default');
    for (const channels of [3, 4]) {
      const deep = new Uint16Array(gray.length * channels);
      for (let i = 0; i < gray.length; i++) deep.fill(300 * gray[i], i * channels, i * channels + 3);
      same(pw.choose({ data: deep, width, height, channels }), pw.choose({ ...image, data: Uint16Array.from(gray, (v) => 300 * v) }),
        `16-bit colour, ${channels} channels`);
    }
    const bright = pw.choose(image, { objects: true });
    const dark = pw.choose(image, { objects: true, side: 'dark' });
    assert.deepEqual(pw.objects(image, bright, { dark: true }), dark.objects, 'dark: true, the older name');
    assert.ok(dark.objects.every((v, i) => v === 255 - bright.objects[i]), 'the other side');
  });

  test('value ranges own, full, fixed and percentiles; signed 8-bit samples in their units', () => {
    const deep = { data: Uint16Array.from(gray, (v, i) => (i === 7 ? 60000 : 1000 + 16 * v)), width, height };
    const range = (values) => pw.choose(deep, { values }).values;
    assert.deepEqual(range('own'), range(undefined));
    assert.deepEqual(range('own'), { binned: true, fixed: false, min: 1960, max: 60000 });
    assert.deepEqual(range('full'), { binned: true, fixed: true, min: 0, max: 65535 });
    assert.deepEqual(range([0, 4095]), { binned: true, fixed: true, min: 0, max: 4095 });
    const p = range('p1..p99');
    assert.ok(p.fixed && p.min >= 1960 && p.max < 60000 && p.min < p.max, JSON.stringify(p));
    assert.deepEqual([range('p0..p100').min, range('p0..p100').max], [1960, 60000], '0..100 is the own range');
    const signed = { data: Int8Array.from(gray, (v) => v - 180), width, height };
    const c = pw.choose(signed, { objects: true });
    assert.ok(c.found && c.value < 0, `value ${c.value}`);
    assert.ok(c.objects.every((v, i) => (v === 255) === signed.data[i] > c.value), 'objects above the value');
  });

  test('stacks pooled and separate; the median', () => {
    const planes = [gray, gray.map((v) => 255 - v), gray.map((v) => (v * 3) % 256)];
    const data = new Uint8Array(gray.length * 3);
    planes.forEach((plane, k) => data.set(plane, k * gray.length));
    const stack = { data, width, height, planes: 3 };
    const separate = pw.choose(stack, { stack: 'separate', objects: true });
    assert.equal(separate.length, 3);
    separate.forEach((c, k) => {
      const alone = pw.choose({ ...image, data: planes[k] }, { objects: true });
      same(c, alone, `plane ${k}`);
      assert.deepEqual(c.objects, alone.objects, `plane ${k}'s objects`);
    });
    const pooled = pw.choose(stack);
    const sum = (arrays) => arrays.reduce((a, b) => a.map((v, i) => v + b[i]));
    const alone = planes.map((plane) => ({ ...image, data: plane }));
    assert.equal(pooled.level, pw.select(sum(alone.map((im) => pw.cooccurrence(im)))), 'the planes\' pairs summed');
    assert.deepEqual(pw.histogram(stack), sum(alone.map((im) => pw.histogram(im))));
    assert.deepEqual(pw.scores(stack, { stack: 'separate' }), separate.map((c) => c.scores));

    const hot = { data: new Uint8Array(64).fill(10), width: 8, height: 8 };
    hot.data[27] = 200;
    assert.equal(pw.choose(hot).reason !== 'one-level', true, 'a hot pixel is a second level');
    assert.equal(pw.choose(hot, { median: 3 }).reason, 'one-level', 'which the median removes');
  });

  test('the histogram counts pixels with a level inside the mask', () => {
    const data = Float64Array.from(gray);
    data[0] = NaN;
    data[1] = Infinity;
    const mask = Uint8Array.from(gray, (_, i) => (i % 5 ? 1 : 0));
    const levels = pw.levelsOf({ data, width, height }, { mask });
    const expected = new Float64Array(256);
    levels.forEach((v, i) => { if (mask[i] && Number.isFinite(data[i])) expected[v]++; });
    assert.deepEqual(pw.histogram({ data, width, height }, { mask }), expected);
  });
});

describe('hostile arguments', () => {
  const gray = { data: Uint8Array.from({ length: 16 }, (_, i) => (i % 4 < 2 ? 30 : 200) + i), width: 4, height: 4 };
  const deep = { data: Float32Array.from(gray.data), width: 4, height: 4 };
  const result = pw.threshold(gray);
  const deepResult = pw.threshold(deep);
  const zeros = new Int32Array(65536);
  const cells = (cell) => Array.from({ length: 65536 }, (_, i) => (i === 7 ? cell : 0));
  function detached(array) {
    structuredClone(array.buffer, { transfer: [array.buffer] });
    return array;
  }
  const IMAGE = [TypeError, /an image is an object/];
  const PIXELS = [TypeError, /the pixels are a typed array/];
  const RESULT = [TypeError, /the result is a threshold's result/];
  const MATRIX = [TypeError, /a matrix is 65536 counts/];
  const OPTIONS = [TypeError, /the options are an object/];
  const SIZE = (fragment) => [pw.PellwickError, fragment, -2];
  const RANGE = (fragment = /is no 32-bit integer/) => [pw.PellwickError, fragment, -4];
  const CHANNELS = [pw.PellwickError, /1, 3 or 4 channels|only 8-bit images/, -5];
  const COUNT = [pw.PellwickError, /is no 32-bit count/, -6];
  const VALUES = [pw.PellwickError, /value/, -9];
  const MASK = [pw.PellwickError, /the mask is a Uint8Array/, -10];
  const OPTION = (fragment) => [pw.PellwickError, fragment, -11];

  // [what is passed, the call, [error class, message fragment, status of a PellwickError], skip reason]
  const rows = [
    ['no image', () => pw.threshold(), IMAGE],
    ['a null image to levelsOf', () => pw.levelsOf(null), IMAGE],
    ['a null image to cooccurrence', () => pw.cooccurrence(null), IMAGE],
    ['a null image to valueOfLevel', () => pw.valueOfLevel(null, result, 3), IMAGE],
    ['width 0', () => pw.threshold({ ...gray, width: 0 }), SIZE(/positive integers/)],
    ['width 1.5', () => pw.threshold({ ...gray, width: 1.5 }), SIZE(/positive integers/)],
    ['width "4"', () => pw.threshold({ ...gray, width: '4' }), SIZE(/positive integers/)],
    ['width 2**32 + 4', () => pw.threshold({ ...gray, width: 2 ** 32 + 4, height: 1 }), SIZE(/samples for/)],
    ['height -4', () => pw.threshold({ ...gray, height: -4 }), SIZE(/positive integers/)],
    ['width one too many', () => pw.threshold({ ...gray, width: 5 }), SIZE(/16 samples for 5 x 4 x 1/)],
    ['a buffer one sample short', () => pw.threshold({ ...gray, data: new Uint8Array(15) }), SIZE(/15 samples for 4 x 4/)],
    ['no samples', () => pw.threshold({ ...gray, data: new Uint8Array(0) }), SIZE(/0 samples for 4 x 4/)],
    ['a detached buffer', () => pw.threshold({ ...gray, data: detached(new Uint8Array(16)) }), SIZE(/0 samples/)],
    ['a detached Float64Array', () => pw.threshold({ ...gray, data: detached(new Float64Array(16)) }), SIZE(/0 samples/)],
    ['BigInt64Array', () => pw.threshold({ ...gray, data: new BigInt64Array(16) }), PIXELS],
    ['BigUint64Array', () => pw.threshold({ ...gray, data: new BigUint64Array(16) }), PIXELS],
    ['Float16Array', () => pw.threshold({ ...gray, data: new globalThis.Float16Array(16) }), PIXELS,
      typeof globalThis.Float16Array === 'undefined' && 'no Float16Array in this Node'],
    ['DataView', () => pw.threshold({ ...gray, data: new DataView(new ArrayBuffer(16)) }), PIXELS],
    ['ArrayBuffer', () => pw.threshold({ ...gray, data: new ArrayBuffer(16) }), PIXELS],
    ['plain Array', () => pw.threshold({ ...gray, data: Array.from(gray.data) }), PIXELS],
    ['an object posing as a Uint8Array', () => pw.threshold({ ...gray, data: Object.create(Uint8Array.prototype) }), PIXELS],
    ['2 channels of 8 bits', () => pw.threshold({ ...gray, data: new Uint8Array(32) }), CHANNELS],
    ['channels "3"', () => pw.threshold({ ...gray, data: new Uint8Array(48), channels: '3' }), CHANNELS],
    ['2 channels of floats', () => pw.threshold({ ...deep, data: new Float32Array(32), channels: 2 }), CHANNELS],
    ['2 channels of 16 bits', () => pw.choose({ ...gray, data: new Uint16Array(32), channels: 2 }), CHANNELS],
    ['3 channels of Int8Array', () => pw.choose({ ...gray, data: new Int8Array(48), channels: 3 }), CHANNELS],
    ['planes 0', () => pw.choose({ ...gray, planes: 0 }), SIZE(/planes must be a positive integer/)],
    ['planes 1.5', () => pw.histogram({ ...gray, planes: 1.5 }), SIZE(/planes must be a positive integer/)],
    ['planes 2 for one plane\'s samples', () => pw.choose({ ...gray, planes: 2 }), SIZE(/16 samples for 4 x 4 x 1 x 2 planes/)],
    ['options 5', () => pw.threshold(gray, 5), OPTIONS],
    ['options 5 to choose', () => pw.choose(gray, 5), OPTIONS],
    ['gray "sepia"', () => pw.choose(gray, { gray: 'sepia' }), OPTION(/gray is 'bt601'/)],
    ['side "left"', () => pw.objects(gray, result, { side: 'left' }), OPTION(/side is 'bright', 'dark'/)],
    ['stack "both"', () => pw.choose(gray, { stack: 'both' }), OPTION(/stack is 'pooled', 'separate'/)],
    ['median 5', () => pw.choose(gray, { median: 5 }), OPTION(/unknown option/)],
    ['median "3"', () => pw.choose(gray, { median: '3' }), OPTION(/is no 32-bit integer/)],
    ['median 2**32 + 3', () => pw.levelsOf(gray, { median: 2 ** 32 + 3 }), OPTION(/is no 32-bit integer/)],
    ['stack "separate" to threshold', () => pw.threshold(gray, { stack: 'separate' }), OPTION(/choose\(\) gives one per plane/)],
    ['two results for one plane', () => pw.objects(gray, [result, result]), SIZE(/2 results for 1 planes/)],
    ['no image or matrix to choose', () => pw.choose(null), MATRIX],
    ['options "dark"', () => pw.levelsOf(gray, 'dark'), OPTIONS],
    ...[NaN, 1.5, '3', 2 ** 32, 2 ** 32 + 3, -(2 ** 31) - 1, 3n, null, true, Infinity].flatMap((bad) => {
      const as = typeof bad === 'string' ? `"${bad}"` : typeof bad === 'bigint' ? `${bad}n` : String(bad);
      return [
        [`start ${as}`, () => pw.threshold(gray, { start: bad }), RANGE()],
        [`end ${as}`, () => pw.choose(zeros, 0, bad), RANGE()],
        [`level ${as}`, () => pw.valueOfLevel(gray, result, bad), RANGE()],
      ];
    }),
    ['start -1', () => pw.threshold(gray, { start: -1 }), RANGE(/0\.\.255/)],
    ['start past end', () => pw.threshold(gray, { start: 200, end: 100 }), RANGE(/start <= end/)],
    ['start past end of a matrix', () => pw.select(zeros, 9, 8), RANGE(/start <= end/)],
    ['level 256', () => pw.valueOfLevel(gray, result, 256), RANGE(/0\.\.255/)],
    ['no level', () => pw.valueOfLevel(gray, result), RANGE()],
    ['values [1, NaN]', () => pw.threshold(deep, { values: [1, NaN] }), VALUES],
    ['values [1, Infinity]', () => pw.levelsOf(deep, { values: [1, Infinity] }), VALUES],
    ['values [5, 1]', () => pw.threshold(deep, { values: [5, 1] }), VALUES],
    ['values ["1", "5"]', () => pw.threshold(deep, { values: ['1', '5'] }), VALUES],
    ['values [1n, 5n]', () => pw.cooccurrence(deep, { values: [1n, 5n] }), VALUES],
    ['values "15"', () => pw.threshold(deep, { values: '15' }), VALUES],
    ['values "p5"', () => pw.choose(deep, { values: 'p5' }), VALUES],
    ['values "p-5..p95"', () => pw.choose(deep, { values: 'p-5..p95' }), VALUES],
    ['values "p5..p200"', () => pw.choose(deep, { values: 'p5..p200' }), VALUES],
    ['values "p95..p5"', () => pw.histogram(deep, { values: 'p95..p5' }), VALUES],
    ['values "full" of floats', () => pw.choose(deep, { values: 'full' }), VALUES],
    ['a mask one byte short', () => pw.threshold(gray, { mask: new Uint8Array(15) }), MASK],
    ['a mask as an Array', () => pw.threshold(gray, { mask: Array(16).fill(1) }), MASK],
    ['a mask as an Int8Array', () => pw.levelsOf(gray, { mask: new Int8Array(16) }), MASK],
    ['a detached mask', () => pw.scores(gray, { mask: detached(new Uint8Array(16)) }), MASK],
    ['a mask true', () => pw.threshold(gray, { mask: true }), MASK],
    ['a null result to valueOfLevel', () => pw.valueOfLevel(gray, null, 3), RESULT],
    ['no result to objects', () => pw.objects(gray), RESULT],
    ['a result without values', () => pw.objects(gray, { found: true, bin: 3 }), RESULT],
    ['a result with null values', () => pw.valueOfLevel(gray, { values: null }, 3), RESULT],
    ['a result whose min is a string', () => pw.valueOfLevel(deep, { values: { ...deepResult.values, min: '0' } }, 3),
      VALUES],
    ['a result whose bin is 300', () => pw.objects(gray, { ...result, bin: 300 }), RANGE(/0\.\.255/)],
    ['a result whose bin is 2**32 + 3', () => pw.objects(gray, { ...result, bin: 2 ** 32 + 3 }), RANGE()],
    ['a result whose bin is "3"', () => pw.objects(gray, { ...result, bin: '3' }), RANGE()],
    ['no matrix', () => pw.choose(null), MATRIX],
    ['a matrix one count short', () => pw.select(new Int32Array(65535)), MATRIX],
    ['a cell 1.5', () => pw.choose(cells(1.5)), COUNT],
    ['a cell 2**31', () => pw.scores(cells(2 ** 31)), COUNT],
    ['a cell "3"', () => pw.choose(cells('3')), COUNT],
    ['a cell null', () => pw.choose(cells(null)), COUNT],
    ['a cell 2n**40n', () => pw.scores(cells(2n ** 40n)), COUNT],
  ];

  for (const [name, call, [kind, fragment, status], skip] of rows) {
    test(name, { skip: skip || false }, () => {
      assert.throws(call, (e) => {
        assert.ok(e instanceof kind, `${e.name}: ${e.message}`);
        assert.match(e.message, fragment);
        if (status !== undefined) assert.equal(e.status, status, e.message);
        return true;
      });
    });
  }

  test('shared buffers, null options and BigInt counts are taken as their plain kin', () => {
    const shared = new Uint8Array(new SharedArrayBuffer(16));
    shared.set(gray.data);
    assert.deepEqual(pw.threshold({ ...gray, data: shared }, { mask: new Uint8Array(16).fill(1) }), result);
    assert.deepEqual(pw.threshold(gray, null), result, 'null options are none');
    const matrix = pw.cooccurrence(gray);
    assert.deepEqual(pw.choose(BigInt64Array.from(matrix, BigInt)), pw.choose(matrix));
    assert.match(pw.version(), /^\d+\.\d+\.\d+$/);
  });
});

describe('in a worker, with progress', () => {
  const width = 64, height = 48;
  const data = Uint8Array.from({ length: width * height }, (_, i) => (i % width < 30 ? 50 : 190) + ((i * 37) % 17));

  test('onProgress hears each stage start and end, in order', () => {
    const cases = [
      [{}, ['choose 0', 'choose 1']],
      [{ objects: true }, ['choose 0', 'choose 1', 'objects 0', 'objects 1']],
      [{ objects: true, stack: 'separate' }, ['choose 0', 'choose 1', 'objects 0', 'objects 1']],
    ];
    for (const [options, expected] of cases) {
      const heard = [];
      const result = pw.choose({ data, width, height }, { ...options, onProgress: (p) => heard.push(`${p.stage} ${p.fraction}`) });
      assert.deepEqual(heard, expected, JSON.stringify(options));
      const plain = pw.choose({ data, width, height }, options);
      assert.deepEqual(result, plain, 'the same answer as without it');
    }
    assert.throws(() => pw.choose({ data, width, height }, { onProgress: 'yes' }), TypeError);
  });

  test('choose in a worker thread, the pixels transferred in and the objects out', async () => {
    const { Worker } = await import('node:worker_threads');
    const source = `
      const { parentPort } = await import('node:worker_threads');
      const pw = await import(${JSON.stringify(PACKAGE.href)});
      parentPort.on('message', (image) => {
        const heard = [];
        const r = pw.choose(image, { objects: true, onProgress: (p) => heard.push(p.stage + ' ' + p.fraction) });
        parentPort.postMessage({ r, heard }, [r.objects.buffer]);
      });`;
    const worker = new Worker(new URL(`data:text/javascript,${encodeURIComponent(source)}`));
    try {
      const sent = data.slice();
      const answer = new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
      worker.postMessage({ data: sent, width, height }, [sent.buffer]);
      assert.equal(sent.byteLength, 0, 'the pixels moved to the worker');
      const { r, heard } = await answer;
      assert.deepEqual(r, pw.choose({ data, width, height }, { objects: true }));
      assert.deepEqual(heard, ['choose 0', 'choose 1', 'objects 0', 'objects 1']);
    } finally {
      await worker.terminate();
    }
  });
});
