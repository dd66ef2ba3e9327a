// The conformance corpus (testing/conformance/: raw images and one table of
// cases with the C interface's answers) through the npm package under Node:
// every case's answer, compared exactly.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { endianness } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { ROOT } from './fixtures.mjs';

const PACKAGE = new URL(process.env.PELLWICK_WEB_PACKAGE || `file://${ROOT}/build/web/package/pellwick.js`);
const pw = await import(PACKAGE);

const CORPUS = join(ROOT, 'testing', 'conformance');
const why = !existsSync(join(CORPUS, 'cases.tsv')) ? `SKIPPED: no ${CORPUS}/cases.tsv`
  : endianness() !== 'LE' ? 'SKIPPED: the raw images are little-endian, this machine is not' : null;

// type column -> [typed array, channels]
const TYPES = {
  u8: [Uint8Array, 1], i8: [Int8Array, 1], u16: [Uint16Array, 1], i16: [Int16Array, 1], u32: [Uint32Array, 1],
  i32: [Int32Array, 1], f32: [Float32Array, 1], f64: [Float64Array, 1], rgb8: [Uint8Array, 3], rgba8: [Uint8Array, 4],
  rgb16: [Uint16Array, 3], rgba16: [Uint16Array, 4],
};
const STATUSES = {
  PELLWICK_ERROR_NULL: -1, PELLWICK_ERROR_SIZE: -2, PELLWICK_ERROR_STRIDE: -3, PELLWICK_ERROR_RANGE: -4,
  PELLWICK_ERROR_CHANNELS: -5, PELLWICK_ERROR_TOO_MANY_PAIRS: -6, PELLWICK_ERROR_NO_MEMORY: -7,
  PELLWICK_ERROR_SAMPLE_TYPE: -8, PELLWICK_ERROR_VALUES: -9, PELLWICK_ERROR_MASK: -10, PELLWICK_ERROR_OPTIONS: -11,
};

function cases() {
  const lines = readFileSync(join(CORPUS, 'cases.tsv'), 'utf8').split('\n').filter((l) => l && !l.startsWith('#'));
  const columns = lines[0].split('\t');
  return lines.slice(1).map((line) => Object.fromEntries(line.split('\t').map((cell, i) => [columns[i], cell])));
}

function fileBytes(name) {
  const bytes = readFileSync(join(CORPUS, 'images', name));
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
}

/** The case's options column in the package's words. */
function optionsOf(text) {
  const options = {};
  if (text === '-') return options;
  for (const pair of text.split(';')) {
    const [key, value] = pair.split('=');
    const range = /^(-?[\d.e+-]+)\.\.(-?[\d.e+-]+)$/.exec(value);
    if (key === 'levels') [options.start, options.end] = [Number(range[1]), Number(range[2])];
    else if (key === 'values') options.values = range ? [Number(range[1]), Number(range[2])] : value;
    else if (key === 'median') options.median = Number(value);
    else options[key] = value;  // gray, side, stack: the same names
  }
  return options;
}

describe('the conformance corpus', { skip: why ?? false }, () => {
  for (const c of why ? [] : cases()) {
    test(`${c.case}: ${c.options}`, () => {
      const [Kind, channels] = TYPES[c.type];
      const image = { data: new Kind(fileBytes(c.image)), width: Number(c.width), height: Number(c.height),
        channels, planes: Number(c.planes) };
      const options = optionsOf(c.options);
      if (c.mask !== '-') options.mask = new Uint8Array(fileBytes(c.mask));
      if (c.error !== '-') {
        assert.throws(() => pw.choose(image, options), (e) => e instanceof pw.PellwickError && e.status === STATUSES[c.error]);
        return;
      }
      const chosen = [pw.choose(image, options)].flat();
      const column = (name) => c[name].split(',');
      assert.equal(chosen.length, column('found').length, 'one answer per plane');
      chosen.forEach((r, k) => {
        const at = `plane ${k}`;
        assert.equal(r.found, column('found')[k] === '1', at);
        assert.equal(r.level, Number(column('level')[k]), at);
        assert.equal(r.value, Number(column('value')[k]), at);
        assert.equal(r.reason, column('reason')[k], at);
        assert.equal(r.score, Number(column('score')[k]), at);
        assert.equal(r.margin, Number(column('margin')[k]), at);
        assert.equal(r.fragile, column('fragile')[k] === '1', at);
      });
      // The table counts the core's objects at the chosen level even when none
      // was found; the package's objects() then gives none (checked too).
      const found = chosen.map((r) => ({ ...r, found: true }));
      const marked = pw.objects(image, found.length === 1 ? found[0] : found, options);
      const n = marked.length / chosen.length;
      chosen.forEach((r, k) => {
        const objects = marked.subarray(k * n, (k + 1) * n).reduce((sum, v) => sum + (v === 255 ? 1 : 0), 0);
        assert.equal(objects, Number(column('objects')[k]), `plane ${k}'s objects`);
      });
      if (!chosen[0].found) assert.ok(pw.objects(image, chosen[0], options).every((v) => v === 0), 'no objects without a level');
    });
  }
});
