// TIFF, read as the command-line tool reads it: every page's size and layout
// checked from its tags before anything is allocated or inflated (the pixel
// limit over all pages, a page chain that ends, each strip or tile inside the
// file), then the first page's samples in their own type, for the core to
// make gray. utif unpacks only samples of fewer than 8 bits; the rest is
// here because it follows a looping chain for ever, reads any count a tag
// claims, reads past data, fills what is missing, takes bytes under an
// unknown compression as they are and decodes 16-bit samples of a big-endian
// file by its own order.
import pako from 'pako';
import UTIF from 'utif';
import { MAX_PIXELS, Unreadable } from './limits.js';

/** The most pages read from one file, as the tool reads. */
const MAX_PAGES = 1 << 16;

const NONE = 1;
const LZW = 5;
const DEFLATE = 8;
const DEFLATE_OLD = 32946;
const PACKBITS = 32773;

const damaged = (why) => new Unreadable(`damaged TIFF (${why})`);

/** { image, pages } of a TIFF's first page; with `all`, also `images`: every page's. */
export function tiff(bytes, all = false) {
  const little = bytes[0] === 0x49;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at) => view.getUint16(at, little);
  const u32 = (at) => view.getUint32(at, little);
  if (bytes.length < 8) throw damaged('the file ends early');
  const pages = [];
  const seen = new Map();  // a page's offset: its number
  for (let offset = u32(4); offset !== 0;) {
    if (seen.has(offset)) {
      const earlier = seen.get(offset);
      throw damaged(`page ${pages.length} leads back to ${earlier === pages.length ? 'itself' : `page ${earlier}`}`);
    }
    if (pages.length >= MAX_PAGES) throw new Unreadable(`more than ${MAX_PAGES} pages, the most this page reads`);
    if (offset + 2 > bytes.length || offset + 6 + 12 * u16(offset) > bytes.length) {
      throw damaged('a page\'s tags past the end of the file');
    }
    seen.set(offset, pages.length + 1);
    const tags = entries(view, offset, little);
    if (tags.t256 !== undefined) pages.push(tags);
    offset = u32(offset + 2 + 12 * u16(offset));
  }
  if (pages.length === 0) throw damaged('no page');
  let pixels = 0;
  for (const [k, page] of pages.entries()) {
    const width = one(page, 't256', 0);
    const height = one(page, 't257', 0);
    if (!(width > 0 && height > 0)) throw damaged(`no image size${k > 0 ? ` in page ${k + 1}` : ''}`);
    pixels += width * height;
    if (pixels > MAX_PIXELS) {
      throw new Unreadable(pages.length > 1 ? `${pixels} pixels in ${k + 1} pages exceed the limit of ${MAX_PIXELS}`
        : `${width} x ${height} pixels exceed the limit of ${MAX_PIXELS}`);
    }
  }
  for (const [k, page] of pages.entries()) {
    const bad = layout(page, bytes.length).problem;
    if (bad) throw damaged(bad + (pages.length > 1 ? ` in page ${k + 1}` : ''));
  }
  const images = all ? pages.map((page) => samples(page, bytes, little)) : [samples(pages[0], bytes, little)];
  return { image: images[0], pages: pages.length, images: all ? images : undefined };
}

// Bytes of a value of each type that a page's numbers take: BYTE, SHORT, LONG, SBYTE, SSHORT, SLONG.
const SIZES = { 1: 1, 3: 2, 4: 4, 6: 1, 8: 2, 9: 4 };
const READERS = { 1: 'getUint8', 3: 'getUint16', 4: 'getUint32', 6: 'getInt8', 8: 'getInt16', 9: 'getInt32' };

/**
 * A directory's numeric tags, as utif names them ({ t256: [width], ... }),
 * each value inside the file (utif's own parser reads any count a tag
 * claims and follows sub-directories without end).
 */
function entries(view, offset, little) {
  const tags = {};
  const count = view.getUint16(offset, little);
  for (let k = 0; k < count; k++) {
    const e = offset + 2 + 12 * k;
    const type = view.getUint16(e + 2, little);
    const n = view.getUint32(e + 4, little);
    const size = SIZES[type];
    if (size === undefined) continue;  // text, fractions and the like: no tag this page reads
    const at = n * size <= 4 ? e + 8 : view.getUint32(e + 8, little);
    if (at + n * size > view.byteLength) throw damaged(`tag ${view.getUint16(e, little)}'s values past the end of the file`);
    const values = new Array(n);
    for (let i = 0; i < n; i++) values[i] = view[READERS[type]](at + i * size, little);
    tags[`t${view.getUint16(e, little)}`] = values;
  }
  return tags;
}

function one(page, tag, absent) {
  const v = page[tag];
  return v === undefined || v.length < 1 ? absent : v[0];
}

/** A page's format and pieces, or { problem } where its tags cannot be its image. */
function layout(page, length) {
  const width = one(page, 't256', 0);
  const height = one(page, 't257', 0);
  const channels = one(page, 't277', 1);
  const bits = page.t258 ?? [1];
  const depth = bits[0];
  if (bits.some((b) => b !== depth) || (bits.length !== channels && bits.length !== 1)) {
    return { problem: `samples of ${bits.join(', ')} bits` };
  }
  const format = one(page, 't339', 1);
  const planar = one(page, 't284', 1) === 2;
  const compression = one(page, 't259', NONE);
  const predictor = one(page, 't317', 1);
  let across, down, offsets, counts;
  const tiled = page.t322 !== undefined || page.t324 !== undefined;
  if (tiled) {
    across = one(page, 't322', 0);
    down = one(page, 't323', 0);
    if (!(across > 0 && down > 0)) return { problem: 'tiles without a size' };
    offsets = page.t324;
    counts = page.t325;
  } else {
    across = width;
    down = Math.min(one(page, 't278', height), height);
    if (!(down > 0)) return { problem: 'strips of no rows' };
    offsets = page.t273;
    counts = page.t279;
  }
  const planes = planar ? channels : 1;
  const pieces = Math.ceil(width / across) * Math.ceil(height / down) * planes;
  if (offsets === undefined || offsets.length !== pieces) {
    return { problem: `${offsets?.length ?? 0} pieces of image data where its size needs ${pieces}` };
  }
  // Uncompressed pieces without their byte counts are as long as their rows, as ImageIO reads them.
  if (counts === undefined && compression === NONE) {
    counts = offsets.map(() => Math.ceil((across * (planar ? 1 : channels) * depth) / 8) * down);
  }
  if (counts === undefined || counts.length !== pieces) {
    return { problem: `${counts?.length ?? 0} byte counts for ${pieces} pieces of image data` };
  }
  if (offsets.some((o, i) => o + counts[i] > length)) return { problem: 'a piece of image data past the end of the file' };
  return { width, height, channels, depth, format, planar, compression, predictor, tiled, across, down, offsets, counts };
}

// Typed arrays by sample format (1 unsigned, 2 signed, 3 floating point) and bits.
const KINDS = {
  1: { 8: Uint8Array, 16: Uint16Array, 32: Uint32Array },
  2: { 8: Int8Array, 16: Int16Array, 32: Int32Array },
  3: { 32: Float32Array, 64: Float64Array },
};
const GETTERS = { Uint8Array: 'getUint8', Uint16Array: 'getUint16', Uint32Array: 'getUint32', Int8Array: 'getInt8',
  Int16Array: 'getInt16', Int32Array: 'getInt32', Float32Array: 'getFloat32', Float64Array: 'getFloat64' };

/** The page's samples, one gray channel or (8 and 16 bits) colour, as the core takes them. */
function samples(page, bytes, little) {
  const p = layout(page, bytes.length);
  const photometric = one(page, 't262', p.channels >= 3 ? 2 : 1);
  const Kind = KINDS[p.format]?.[p.depth];
  if (p.depth < 8 && p.format === 1 && p.channels === 1 && [0, 1, 3].includes(photometric)) return fewBits(page, bytes, p);
  if (Kind === undefined) {
    throw new Unreadable(`${p.depth}-bit ${p.format === 3 ? 'floating-point ' : p.format === 2 ? 'signed ' : ''}samples,`
      + ' which this page does not read');
  }
  if (![NONE, LZW, DEFLATE, DEFLATE_OLD, PACKBITS].includes(p.compression)) {
    throw new Unreadable(`TIFF compression ${p.compression}, which this page does not read`);
  }
  if (p.predictor !== 1 && !(p.predictor === 2 && p.format !== 3)) {
    throw new Unreadable(`TIFF predictor ${p.predictor}, which this page does not read`);
  }
  const gray = photometric <= 1 && p.channels <= 2;
  const colour = photometric === 2 && (p.channels === 3 || p.channels === 4) && p.format === 1 && p.depth <= 16;
  const palette = photometric === 3 && p.channels === 1 && p.format === 1 && p.depth <= 16;
  if (!gray && !colour && !palette) {
    throw new Unreadable(`TIFF of photometric ${photometric} with ${p.channels} ${p.depth}-bit samples,`
      + ' which this page does not read');
  }
  const values = decodeSamples(p, bytes, little, Kind);
  const { width, height, channels } = p;
  if (colour) return { data: values, width, height, channels };
  if (palette) return fromPalette(page, values, width, height);
  const out = channels === 1 ? values : Kind.from({ length: width * height }, (_, i) => values[i * channels]);
  if (photometric === 0) {
    if (p.format !== 1) throw new Unreadable('WhiteIsZero samples that are not unsigned, which this page does not read');
    const top = 2 ** p.depth - 1;
    for (let i = 0; i < out.length; i++) out[i] = top - out[i];
  }
  return { data: out, width, height, channels: 1 };
}

/** The page's samples, pixel by pixel, in the file's byte order, unpredicted. */
function decodeSamples(p, bytes, little, Kind) {
  const size = Kind.BYTES_PER_ELEMENT;
  const { width, height, channels, planar, across, down } = p;
  const perPiece = planar ? 1 : channels;
  const out = new Kind(width * height * channels);
  const rowsOf = Math.ceil(height / down);
  const columnsOf = Math.ceil(width / across);
  let k = 0;
  for (let plane = 0; plane < (planar ? channels : 1); plane++) {
    for (let ty = 0; ty < rowsOf; ty++) {
      for (let tx = 0; tx < columnsOf; tx++, k++) {
        // A strip's last one may hold fewer rows; a tile is whole, its edges past the image.
        const rows = !p.tiled && ty === rowsOf - 1 ? height - ty * down : down;
        const need = across * rows * perPiece * size;
        const piece = inflatePiece(p.compression, bytes.subarray(p.offsets[k], p.offsets[k] + p.counts[k]), need);
        const view = new DataView(piece.buffer, piece.byteOffset, piece.byteLength);
        const get = GETTERS[Kind.name];
        for (let y = 0; y < rows && ty * down + y < height; y++) {
          let previous = new Array(perPiece).fill(0);
          for (let x = 0; x < across; x++) {
            for (let c = 0; c < perPiece; c++) {
              let v = view[get]((((y * across) + x) * perPiece + c) * size, little);
              if (p.predictor === 2) {
                v = Kind.of(v + previous[c])[0];  // wraps as the samples' type does
                previous[c] = v;
              }
              const X = tx * across + x;
              if (X < width) out[((ty * down + y) * width + X) * channels + (planar ? plane : c)] = v;
            }
          }
        }
      }
    }
  }
  return out;
}

/** A strip's or tile's bytes, decompressed; exactly `need` of them or a refusal. */
function inflatePiece(compression, data, need) {
  let out;
  if (compression === NONE) out = data;
  else if (compression === DEFLATE || compression === DEFLATE_OLD) {
    try {
      out = pako.inflate(data);
    } catch (e) {
      throw damaged('bad compressed image data');
    }
  } else if (compression === LZW) out = lzw(data, need);
  else out = packBits(data, need);
  if (out.length < need) throw damaged('the image data ends early');
  if (compression !== NONE && out.length > need) throw damaged('more image data than the page\'s size');
  return out.subarray(0, need);
}

/** TIFF's LZW (codes of 9 to 12 bits, most significant first), stopping one byte past `need`. */
function lzw(data, need) {
  const out = new Uint8Array(need + 1);
  // An entry is a run of bytes already written: where, and how long.
  const start = new Int32Array(4096);
  const length = new Int32Array(4096);
  let n = 0, next = 258, bits = 9, at = 0;
  let previous = -1, previousLength = 0;  // where the last code's bytes start, -1 after a clear code
  const read = () => {
    if (at + bits > data.length * 8) return 257;  // the data ends: as its end code
    let v = 0;
    for (let b = 0; b < bits; b++, at++) v = (v << 1) | ((data[at >> 3] >> (7 - (at & 7))) & 1);
    return v;
  };
  if (read() !== 256) throw damaged('LZW data that does not start with a clear code');
  at = 0;
  while (n < out.length) {
    const code = read();
    if (code === 257) break;
    if (code === 256) {
      next = 258;
      bits = 9;
      previous = -1;
      continue;
    }
    const here = n;
    if (code < 256) {
      out[n++] = code;
    } else if (code < next) {
      for (let i = 0; i < length[code] && n < out.length; i++) out[n++] = out[start[code] + i];
    } else if (code === next && previous >= 0) {
      for (let i = 0; i < previousLength && n < out.length; i++) out[n++] = out[previous + i];
      if (n < out.length) out[n++] = out[previous];
    } else {
      throw damaged('bad LZW code');
    }
    // The new entry: the last code's bytes and this code's first, which follow them in `out`.
    if (previous >= 0 && next < 4096) {
      start[next] = previous;
      length[next] = previousLength + 1;
      next++;
      if (next >= (1 << bits) - 1 && bits < 12) bits++;
    }
    previous = here;
    previousLength = n - here;
  }
  return out.subarray(0, n);
}

/** PackBits, stopping at `need` bytes and one past. */
function packBits(data, need) {
  const out = new Uint8Array(need + 1);
  let n = 0;
  for (let i = 0; i < data.length && n < out.length;) {
    const c = (data[i++] << 24) >> 24;
    if (c >= 0) {
      for (let k = 0; k <= c && i < data.length && n < out.length; k++) out[n++] = data[i++];
    } else if (c !== -128 && i < data.length) {
      for (let k = 0; k <= -c && n < out.length; k++) out[n++] = data[i];
      i++;
    }
  }
  return out.subarray(0, n);
}

/** Palette indices as RGB through the file's colour map, an index past it refused. */
function fromPalette(page, indices, width, height) {
  const map = page.t320;
  const colours = map ? Math.floor(map.length / 3) : 0;
  if (colours === 0) throw damaged('a palette image without its palette');
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0; i < indices.length; i++) {
    const index = indices[i];
    if (index >= colours) throw damaged(`palette index ${index} beyond the palette's ${colours} colours`);
    rgb[i * 3] = map[index] >> 8;
    rgb[i * 3 + 1] = map[colours + index] >> 8;
    rgb[i * 3 + 2] = map[2 * colours + index] >> 8;
  }
  return { data: rgb, width, height, channels: 3 };
}

/** Gray of 1, 2 or 4 bits (or a palette of them), by utif's unpacking once the layout is checked. */
function fewBits(page, bytes, p) {
  if (p.compression !== NONE && p.compression !== PACKBITS && p.compression !== 3 && p.compression !== 4) {
    throw new Unreadable(`TIFF compression ${p.compression}, which this page does not read`);
  }
  try {
    UTIF.decodeImage(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength), page, [page]);
  } catch (e) {
    throw damaged(e.message ?? String(e));
  }
  const rgba = UTIF.toRGBA8(page);
  if (rgba.length !== p.width * p.height * 4) throw damaged('short pixel data');
  return { data: rgba, width: p.width, height: p.height, channels: 4 };
}
