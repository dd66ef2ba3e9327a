// The npm package as users import it (build/web/package, made by
// scripts/build-web), under Node: the Java tool's levels and masks on the
// same photographs, the functions agreeing with one another, and refusals.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { decodeFile } from '../page/decode.js';
import { damaged, missing, photographs, ROOT, tool } from './fixtures.mjs';

const pw = await import(process.env.PELLWICK_WEB_PACKAGE || `${ROOT}/build/web/package/pellwick.js`);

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

  test('refusals name the fault', () => {
    const image = { data: gray, width, height };
    for (const [call, status] of [
      [() => pw.threshold({ data: gray, width: width + 1, height }), -2],
      [() => pw.threshold({ data: new Uint8Array(width * height * 2), width, height }), -5],
      [() => pw.threshold({ data: new Float32Array(6), width: 3, height: 1, channels: 2 }), -5],
      [() => pw.threshold(image, { mask: new Uint8Array(5) }), -10],
      [() => pw.threshold(image, { start: 200, end: 100 }), -4],
      [() => pw.threshold({ data: new Float32Array(4), width: 2, height: 2 }, { values: [1, NaN] }), -9],
      [() => pw.choose(Array.from({ length: 65536 }, (_, i) => (i === 5 ? 1.5 : 0))), -6],
      [() => pw.choose(Array.from({ length: 65536 }, (_, i) => (i === 5 ? 2 ** 31 : 0))), -6],
    ]) {
      assert.throws(call, (e) => e instanceof pw.PellwickError && e.status === status, String(call));
    }
    assert.throws(() => pw.threshold({ data: [1, 2, 3, 4], width: 2, height: 2 }), TypeError);
    assert.match(pw.version(), /^\d+\.\d+\.\d+$/);
  });
});
