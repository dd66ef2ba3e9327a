// WebAssembly against native, side by side, on this machine:
//   the scan (every level's score of a matrix) of photographs' and dense
//   matrices, against the native library's portable path and its fastest;
//   the whole threshold of a 12 MP RGB photo (pixels to level; decoding not
//   included), against the native C interface.
// Rounds alternate between Node and the native library (through Python's
// ctypes, the call alone); each figure is a median.
//
//   node web/bench/bench.mjs [ROUNDS]     (after scripts/build-web and a host build)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { decode } from 'fast-png';

const ROOT = fileURLToPath(new URL('../..', import.meta.url));
const pw = await import(join(ROOT, 'build', 'web', 'package', 'pellwick.js'));
const LIBRARY = join(ROOT, 'build', 'jni', 'libpellwick.so');
const PHOTOS = '/usr/lib/python3/dist-packages/skimage/data';
const ROUNDS = Number(process.argv[2] ?? 3);
const CALLS = 21;

function medianMs(call) {
  call();
  const times = [];
  for (let i = 0; i < CALLS; i++) {
    const begin = performance.now();
    call();
    times.push(performance.now() - begin);
  }
  return times.sort((a, b) => a - b)[CALLS >> 1];
}

function median(values) {
  return [...values].sort((a, b) => a - b)[values.length >> 1];
}

function photo(name) {
  const png = decode(readFileSync(join(PHOTOS, name)));
  return { data: png.data, width: png.width, height: png.height, channels: png.channels };
}

/** A 4000 x 3000 RGB photograph: astronaut.png enlarged bilinearly, with a little noise. */
function twelveMegapixels() {
  const src = photo('astronaut.png');
  const width = 4000, height = 3000;
  const data = new Uint8Array(width * height * 3);
  let noise = 12345;
  for (let y = 0; y < height; y++) {
    const fy = (y * (src.height - 1)) / (height - 1), y0 = Math.floor(fy), y1 = Math.min(y0 + 1, src.height - 1), wy = fy - y0;
    for (let x = 0; x < width; x++) {
      const fx = (x * (src.width - 1)) / (width - 1), x0 = Math.floor(fx), x1 = Math.min(x0 + 1, src.width - 1), wx = fx - x0;
      for (let c = 0; c < 3; c++) {
        const at = (yy, xx) => src.data[(yy * src.width + xx) * src.channels + c];
        const v = (at(y0, x0) * (1 - wx) + at(y0, x1) * wx) * (1 - wy) + (at(y1, x0) * (1 - wx) + at(y1, x1) * wx) * wy;
        noise = (noise * 1103515245 + 12345) >>> 0;
        data[(y * width + x) * 3 + c] = Math.max(0, Math.min(255, Math.round(v + ((noise >>> 16) % 5) - 2)));
      }
    }
  }
  return { data, width, height, channels: 3 };
}

const dir = mkdtempSync(join(tmpdir(), 'pellwick-bench-'));
try {
  const matrices = {};
  for (const name of ['camera', 'moon', 'coffee']) {
    matrices[name] = Int32Array.from(pw.cooccurrence(photo(`${name}.png`)));
  }
  let seed = 7;
  matrices.dense = Int32Array.from({ length: 65536 }, () => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return seed % 1000;
  });
  for (const [name, m] of Object.entries(matrices)) writeFileSync(join(dir, `${name}.matrix`), m);
  const big = twelveMegapixels();
  writeFileSync(join(dir, `${big.width}x${big.height}.rgb`), big.data);

  const times = {};  // row -> column -> [ms per round]
  const add = (row, column, ms) => (((times[row] ??= {})[column] ??= []).push(ms));
  for (let round = 0; round < ROUNDS; round++) {
    for (const [name, m] of Object.entries(matrices)) add(`scan ${name}`, 'wasm', medianMs(() => pw.scores(m)));
    add('threshold 12 MP RGB', 'wasm', medianMs(() => pw.threshold(big)));
    for (const [simd, column] of [['portable', 'native portable'], ['', 'native']]) {
      const out = execFileSync(process.env.PYTHON || '/usr/bin/python3', [fileURLToPath(new URL('native.py', import.meta.url)), LIBRARY, dir, String(CALLS)],
        { encoding: 'utf8', env: { ...process.env, PELLWICK_SIMD: simd } });
      for (const line of out.trim().split('\n')) {
        const [kind, name, ms] = line.split(' ');
        add(kind === 'scan' ? `scan ${name}` : 'threshold 12 MP RGB', column, Number(ms));
      }
    }
  }
  console.log(`| work | WebAssembly (Node ${process.versions.node}) | native portable | native (this CPU's path) | WebAssembly / portable | WebAssembly / native |`);
  console.log('|---|---|---|---|---|---|');
  for (const [row, columns] of Object.entries(times)) {
    const [w, p, n] = ['wasm', 'native portable', 'native'].map((c) => median(columns[c]));
    console.log(`| ${row} | ${w.toFixed(3)} ms | ${p.toFixed(3)} ms | ${n.toFixed(3)} ms | ${(w / p).toFixed(2)}× | ${(w / n).toFixed(2)}× |`);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
