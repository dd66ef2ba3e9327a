// Small TIFF and PNG files built byte by byte: the layouts a reader must
// honour (sample formats, photometrics, planes, tiles, byte orders, pages)
// and the damage and bombs it must refuse from the header.
import { deflateSync } from 'node:zlib';
import { encode as encodePng } from 'fast-png';
import { twoClasses } from './fixtures.mjs';

const SHORT = 3;
const LONG = 4;
// Tags written as SHORT; every other one as LONG.
const SHORTS = new Set([258, 259, 262, 277, 284, 317, 320, 322, 323, 339]);

/**
 * A TIFF of `pages`, each { tags: { tag: number | number[] }, data: Uint8Array[] }
 * (its strips or tiles, whose offsets and counts are filled in unless given),
 * in byte order `order` ('II' or 'MM'); `link(i, offsets)` may replace the
 * offset that page i's directory gives to the next.
 */
export function tiff(pages, { order = 'II', link } = {}) {
  const little = order === 'II';
  const parts = [];
  let size = 8;
  const place = (bytes) => {
    const at = size;
    parts.push({ at, bytes });
    size += bytes.length + (bytes.length & 1);
    return at;
  };
  const directories = [];
  for (const page of pages) {
    const tags = { ...page.tags };
    const offsets = page.data.map((d) => place(d));
    const offsetTag = tags[322] !== undefined ? 324 : 273;
    tags[offsetTag] ??= offsets;
    tags[offsetTag === 324 ? 325 : 279] ??= page.data.map((d) => d.length);
    directories.push(tags);
  }
  const ifdOffsets = [];
  const ifdBytes = directories.map((tags) => {
    const entries = Object.keys(tags).map(Number).sort((a, b) => a - b);
    const extra = [];
    const b = new DataView(new ArrayBuffer(2 + 12 * entries.length + 4));
    return { tags, entries, b, extra };
  });
  // Directories after the data; a value too long for its entry after its directory.
  for (const d of ifdBytes) {
    const at = size;
    ifdOffsets.push(at);
    const values = [];
    let tail = at + d.b.byteLength;
    d.entries.forEach((tag, k) => {
      const v = [d.tags[tag]].flat();
      const type = SHORTS.has(tag) ? SHORT : LONG;
      const width = type === SHORT ? 2 : 4;
      const e = 2 + 12 * k;
      d.b.setUint16(e, tag, little);
      d.b.setUint16(e + 2, type, little);
      d.b.setUint32(e + 4, v.length, little);
      const write = (view, o, x) => (type === SHORT ? view.setUint16(o, x, little) : view.setUint32(o, x >>> 0, little));
      if (v.length * width <= 4) {
        v.forEach((x, i) => write(d.b, e + 8 + i * width, x));
      } else {
        const out = new DataView(new ArrayBuffer(v.length * width));
        v.forEach((x, i) => write(out, i * width, x));
        d.b.setUint32(e + 8, tail, little);
        values.push(new Uint8Array(out.buffer));
        tail += out.byteLength + (out.byteLength & 1);
      }
    });
    d.b.setUint16(0, d.entries.length, little);
    place(new Uint8Array(d.b.buffer));
    for (const v of values) place(v);
  }
  ifdBytes.forEach((d, i) => {
    const next = link ? link(i, ifdOffsets) : (ifdOffsets[i + 1] ?? 0);
    d.b.setUint32(2 + 12 * d.entries.length, next, little);
  });
  const out = new Uint8Array(size);
  out.set(little ? [0x49, 0x49, 42, 0] : [0x4d, 0x4d, 0, 42]);
  new DataView(out.buffer).setUint32(4, ifdOffsets[0], little);
  for (const { at, bytes } of parts) out.set(bytes, at);
  return out;
}

/** The tags of a one-strip page of width x height. */
export function basic(width, height, { bits = 8, samples = 1, photometric = 1, format, compression = 1 } = {}) {
  const tags = { 256: width, 257: height, 258: Array(samples).fill(bits), 259: compression, 262: photometric,
    277: samples, 278: height };
  if (format !== undefined) tags[339] = Array(samples).fill(format);
  return tags;
}

/** Samples as bytes in a byte order: kind 'u' | 'i' | 'f' of `bits`. */
export function samples(values, kind, bits, little = true) {
  const bytes = bits / 8;
  const out = new DataView(new ArrayBuffer(values.length * bytes));
  const set = { u8: 'setUint8', i8: 'setInt8', u16: 'setUint16', i16: 'setInt16', u32: 'setUint32', i32: 'setInt32',
    f32: 'setFloat32', f64: 'setFloat64' }[kind + bits];
  values.forEach((v, i) => out[set](i * bytes, v, little));
  return new Uint8Array(out.buffer);
}

/** Two classes of levels (64 x 64) as numbers: level * scale + offset. */
export function classes(scale = 1, offset = 0, seed = 1) {
  return Array.from(twoClasses(8, seed).data, (v) => v * scale + offset);
}

/** TIFF's LZW of `bytes`: codes of 9 to 12 bits, a clear code first and when the table fills, an end code last. */
export function lzw(bytes) {
  const out = [];
  let acc = 0, held = 0, bits = 9;
  const put = (code) => {
    acc = (acc << bits) | code;
    held += bits;
    while (held >= 8) {
      out.push((acc >>> (held - 8)) & 255);
      held -= 8;
    }
    acc &= (1 << held) - 1;
  };
  let table = new Map();
  let next = 258;
  put(256);
  let w = -1;  // the current string's code
  for (const c of bytes) {
    if (w < 0) {
      w = c;
      continue;
    }
    const key = w * 256 + c;
    if (table.has(key)) {
      w = table.get(key);
      continue;
    }
    put(w);
    table.set(key, next++);
    if (next > (1 << bits) - 1 && bits < 12) bits++;
    if (next >= 4094) {
      put(256);
      table = new Map();
      next = 258;
      bits = 9;
    }
    w = c;
  }
  if (w >= 0) put(w);
  put(257);
  if (held > 0) out.push((acc << (8 - held)) & 255);
  return Uint8Array.from(out);
}

/** PackBits of `bytes`: runs of three or more repeated, the rest literal. */
export function packBits(bytes) {
  const out = [];
  for (let i = 0; i < bytes.length;) {
    let run = 1;
    while (i + run < bytes.length && bytes[i + run] === bytes[i] && run < 128) run++;
    if (run >= 3) {
      out.push(257 - run, bytes[i]);
      i += run;
      continue;
    }
    let n = 0;
    while (i + n < bytes.length && n < 128 && !(bytes[i + n] === bytes[i + n + 1] && bytes[i + n] === bytes[i + n + 2])) n++;
    n = Math.max(n, 1);
    out.push(n - 1, ...bytes.subarray(i, i + n));
    i += n;
  }
  return Uint8Array.from(out);
}

/** Horizontal differencing (TIFF's predictor 2) of rows of `width` 16-bit samples. */
function differenced(values, width) {
  return values.map((v, i) => (i % width === 0 ? v : (v - values[i - 1] + 65536) % 65536));
}

function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  out.set(Buffer.from(type, 'latin1'), 4);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

/** A PNG of gray 8-bit rows (each filter 0), its zlib stream changed by `damage`; every CRC right. */
export function png(width, height, rows, { damage = (z) => z } = {}) {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 0, 0, 0, 0], 8);
  const idat = damage(new Uint8Array(deflateSync(rows)));
  const parts = [new Uint8Array([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', idat),
    chunk('IEND', new Uint8Array())];
  return Buffer.concat(parts);
}

/** Filtered rows (filter 0) of 8-bit gray levels. */
export function rows(levels, width) {
  const height = levels.length / width;
  const out = new Uint8Array(height * (width + 1));
  for (let y = 0; y < height; y++) out.set(levels.slice(y * width, (y + 1) * width), y * (width + 1) + 1);
  return out;
}

const W = 64;
const H = 64;
const u8 = (v) => Uint8Array.from(v);

/**
 * name -> bytes: the layouts a reader must honour, and the files it must
 * refuse; `references` holds, for samples the command-line tool does not
 * read as their own type, the image the file holds.
 */
export function hostileFiles() {
  const levels = classes();
  const second = classes(1, 0, 2);
  const rgb = (scale) => levels.flatMap((v, i) => [v * scale, ((second[i] + 3 * i) % 256) * scale, Math.floor(v / 2) * scale]);
  const withNaN = classes(0.37, -5).map((v, i) => (i % 7 === 0 ? NaN : i % 11 === 0 ? Infinity : v));
  const lzwRaw = { ...basic(W, H, { compression: 5 }) };
  const tiled = { ...basic(W, H), 322: 32, 323: 32 };
  delete tiled[278];
  const tiles = [];
  for (const [ty, tx] of [[0, 0], [0, 1], [1, 0], [1, 1]]) {
    tiles.push(u8(Array.from({ length: 32 * 32 }, (_, k) => levels[(ty * 32 + Math.floor(k / 32)) * W + tx * 32 + (k % 32)])));
  }
  const palette = Array.from({ length: 256 }, (_, i) => ((255 - i) * 257));
  const strip = (tags, data) => tiff([{ tags, data: [data] }]);
  const bigDeclared = tiff([{ tags: { ...basic(65535, 65535) }, data: [new Uint8Array(16)] }]);
  const rowsOf = rows(u8(levels), W);
  const pngHuge = png(1, 1, rows(u8([0]), 1));
  new DataView(pngHuge.buffer, pngHuge.byteOffset).setUint32(16, 2147483647);
  fixCrc(pngHuge, 12, 17);
  const image = (Kind, values, channels = 1) => ({ data: Kind.from(values), width: W, height: H, channels });
  const deep = rgb(1).map((v, i) => v * 257 + ((i * 97) % 200) - 100).map((v) => Math.min(65535, Math.max(0, v)));
  const references = {
    // 16-bit colour becomes gray by the core's 16-bit rule, as the C library
    // and the command-line tool make it.
    'rgb16.png': image(Uint16Array, deep, 3),
    'rgb16.tif': image(Uint16Array, rgb(257), 3),
    'signed16.tif': image(Int16Array, classes(150, -20000)),
    'float-nan.tif': image(Float32Array, withNaN),
    'all-nan.tif': image(Float32Array, levels.map(() => NaN)),
    'float64-be.tif': image(Float64Array, classes(0.01, 3)),
    'int32.tif': image(Int32Array, classes(100000, -9000000)),
    'uint32.tif': image(Uint32Array, classes(1000000, 5)),
    'int8.tif': image(Int8Array, classes(1, -128)),
    'lzw-predictor16.tif': image(Uint16Array, classes(211, 9)),
  };
  const files = {
    'rgb16.png': encodePng({ width: W, height: H, data: Uint16Array.from(deep), depth: 16, channels: 3 }),
    'signed16.tif': strip(basic(W, H, { bits: 16, format: 2 }), samples(classes(150, -20000), 'i', 16)),
    'rgb16.tif': strip(basic(W, H, { bits: 16, samples: 3, photometric: 2 }), samples(rgb(257), 'u', 16)),
    'white-is-zero.tif': strip(basic(W, H, { photometric: 0 }), u8(classes(0.5, 10))),
    'float-nan.tif': strip(basic(W, H, { bits: 32, format: 3 }), samples(withNaN, 'f', 32)),
    'all-nan.tif': strip(basic(W, H, { bits: 32, format: 3 }), samples(levels.map(() => NaN), 'f', 32)),
    'float64-be.tif': tiff([{ tags: basic(W, H, { bits: 64, format: 3 }), data: [samples(classes(0.01, 3), 'f', 64, false)] }], { order: 'MM' }),
    'int32.tif': strip(basic(W, H, { bits: 32, format: 2 }), samples(classes(100000, -9000000), 'i', 32)),
    'uint32.tif': strip(basic(W, H, { bits: 32 }), samples(classes(1000000, 5), 'u', 32)),
    'int8.tif': strip(basic(W, H, { format: 2 }), samples(classes(1, -128), 'i', 8)),
    '12-bit.tif': strip(basic(W, H, { bits: 12 }), u8(Array.from({ length: W * H * 1.5 }, (_, i) => levels[i % levels.length]))),
    'rows-per-strip-0.tif': strip({ ...basic(W, H), 278: 0 }, u8(levels)),
    'strip-past-end.tif': strip({ ...basic(W, H), 279: 100000 }, u8(levels)),
    'strip-4gb.tif': strip({ ...basic(W, H), 279: 0xffffffff }, u8(levels)),
    'unknown-compression.tif': strip(basic(W, H, { compression: 9999 }), u8(levels)),
    'raw-under-lzw.tif': strip(lzwRaw, u8(levels)),
    'looping-pages.tif': tiff([{ tags: basic(W, H), data: [u8(levels)] }, { tags: basic(W, H), data: [u8(levels)] }],
      { link: (i, at) => at[1 - i] }),
    '65535x65535.tif': bigDeclared,
    'palette.tif': strip({ ...basic(W, H, { photometric: 3 }), 320: [...palette, ...palette.map((v, i) => i * 257), ...palette] }, u8(levels)),
    'planar.tif': tiff([{ tags: { ...basic(W, H, { samples: 3, photometric: 2 }), 284: 2 },
      data: [u8(levels), u8(classes(0.5, 20)), u8(levels.map((v) => 255 - v))] }]),
    'tiled.tif': tiff([{ tags: tiled, data: tiles }]),
    'big-endian16.tif': tiff([{ tags: basic(W, H, { bits: 16 }), data: [samples(classes(200, 100), 'u', 16, false)] }], { order: 'MM' }),
    'rgb8.tif': strip(basic(W, H, { samples: 3, photometric: 2 }), u8(rgb(1))),
    'lzw.tif': strip(basic(W, H, { compression: 5 }), lzw(u8(levels))),
    'lzw-predictor16.tif': strip({ ...basic(W, H, { bits: 16, compression: 5 }), 317: 2 },
      lzw(samples(differenced(classes(211, 9), W), 'u', 16))),
    'deflate-be16.tif': tiff([{ tags: basic(W, H, { bits: 16, compression: 8 }),
      data: [new Uint8Array(deflateSync(samples(classes(97, 3000), 'u', 16, false)))] }], { order: 'MM' }),
    'packbits-strips.tif': tiff([{ tags: { ...basic(W, H, { compression: 32773 }), 278: 10 },
      data: Array.from({ length: Math.ceil(H / 10) }, (_, k) => packBits(u8(levels.slice(k * 10 * W, (k + 1) * 10 * W).map((v) => v & 0xf8)))) }]),
    'pages.tif': tiff([{ tags: basic(W, H), data: [u8(classes(0.5, 60))] }, { tags: basic(W, H), data: [u8(levels)] }]),
    'adler32.png': png(W, H, rowsOf, { damage: (z) => { z[z.length - 1] ^= 1; return z; } }),
    'past-last-row.png': png(W, H - 1, rowsOf),
    'short-data.png': png(W, H + 1, rowsOf),
    '2147483647x1.png': pngHuge,
  };
  return { files, references };
}

// The CRC of the chunk whose type starts at `at` and whose type and data are `length` bytes.
function fixCrc(file, at, length) {
  new DataView(file.buffer, file.byteOffset).setUint32(at + length, crc32(file.subarray(at, at + length)));
}
