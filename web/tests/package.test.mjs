// The npm package as users import it (build/web/package, made by
// scripts/build-web), under Node: the Java tool's levels and masks on the
// same photographs, the functions agreeing with one another, and refusals.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { decodeFile } from '../page/decode.js';
import { damaged, missing, photographs, ROOT, tool } from './fixtures.mjs';

const PACKAGE = new URL(process.env.PELLWICK_WEB_PACKAGE || `file://${ROOT}/build/web/package/pellwick.js`);
const pw = await import(PACKAGE);

async function decoded(file) {
  return decodeFile(new File([readFileSync(file)], file));
}

describe('on photographs, as the Java tool', { skip: missing() ?? false }, () => {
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
    ['options 5', () => pw.threshold(gray, 5), OPTIONS],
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
