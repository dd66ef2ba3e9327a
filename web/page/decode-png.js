// PNG, read as the command-line tool reads it: the size checked from the
// header before anything is inflated, every chunk's CRC, and the image data
// inflated once with its zlib checksum checked and its length the header's
// rows exactly; then fast-png decodes the pixels (its inflater checks
// neither the checksum nor the length, and fills what is missing).
import { convertIndexedToRgb, decode as decodePng } from 'fast-png';
import pako from 'pako';
import { MAX_PIXELS, Unreadable } from './limits.js';

const damaged = (why) => new Unreadable(`damaged PNG (${why})`);

// Samples per pixel by colour type.
const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

/** { image, pages } of a PNG, or `null` for one the browser decodes (1, 2 or 4 bits gray). */
export function png(bytes) {
  verify(bytes);
  let png;
  try {
    png = decodePng(bytes, { checkCrc: true });
  } catch (e) {
    throw damaged(e.message);
  }
  const { width, height, channels, depth } = png;
  if (png.palette) {
    const rgb = convertIndexedToRgb(png);
    return { image: { data: rgb, width, height, channels: rgb.length / (width * height) }, pages: 1 };
  }
  if (depth < 8) return null;  // 1, 2 and 4 bits scaled to 0..255, as by other readers
  if (channels <= 2) {
    const data = channels === 1 ? png.data
      : png.data.constructor.from({ length: width * height }, (_, i) => png.data[i * channels]);
    return { image: { data, width, height, channels: 1 }, pages: 1 };
  }
  return { image: { data: png.data, width, height, channels }, pages: 1 };
}

/** Refuses a PNG too large, or whose chunks or image data are damaged, before fast-png decodes it. */
function verify(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 33 || String.fromCharCode(...bytes.subarray(12, 16)) !== 'IHDR') throw damaged('no IHDR chunk first');
  const width = view.getUint32(16);
  const height = view.getUint32(20);
  const [depth, colour, , , interlace] = bytes.subarray(24, 29);
  if (width === 0 || height === 0) throw damaged('no image size');
  if (width * height > MAX_PIXELS) throw new Unreadable(`${width} x ${height} pixels exceed the limit of ${MAX_PIXELS}`);
  if (CHANNELS[colour] === undefined) throw damaged(`colour type ${colour} is not PNG's`);
  const need = rawSize(width, height, CHANNELS[colour] * depth, interlace === 1);
  let got = 0;
  const inflater = new pako.Inflate();
  inflater.onData = (chunk) => {
    got += chunk.length;
    if (got > need) throw damaged('more image data than the header\'s rows');
  };
  let at = 8;
  for (;;) {
    if (at + 12 > bytes.length) throw damaged('the file ends early');
    const length = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (at + 12 + length > bytes.length) throw damaged('the file ends early');
    if (crc(bytes, at + 4, length + 4) !== view.getUint32(at + 8 + length)) {
      throw damaged(`the ${type} chunk's CRC does not match its data`);
    }
    if (type === 'IDAT') {
      inflater.push(bytes.subarray(at + 8, at + 8 + length), false);
      if (inflater.err) throw damaged(`bad compressed image data: ${inflater.msg}`);
    }
    at += 12 + length;
    if (type === 'IEND') break;
  }
  if (!inflater.ended) throw damaged('the image data ends without its checksum');
  if (inflater.err) throw damaged(`bad compressed image data: ${inflater.msg}`);
  if (got < need) throw damaged('the image data ends before its last row');
}

/** The bytes of filtered rows of an image (Adam7's seven passes when interlaced). */
function rawSize(width, height, bitsPerPixel, interlaced) {
  const rows = (w, h) => (w === 0 || h === 0 ? 0 : h * (1 + Math.ceil((w * bitsPerPixel) / 8)));
  if (!interlaced) return rows(width, height);
  let total = 0;
  for (const [x0, y0, dx, dy] of [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]]) {
    total += rows(Math.ceil((width - x0) / dx), Math.ceil((height - y0) / dy));
  }
  return total;
}

let TABLE;

function crc(bytes, from, length) {
  if (!TABLE) {
    TABLE = new Int32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      TABLE[n] = c;
    }
  }
  let c = -1;
  for (let i = from; i < from + length; i++) c = TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}
