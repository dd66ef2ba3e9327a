// An image file's pixels as every pellwick front end reads them: PNG and TIFF
// by their own decoders (the browser's would reduce 16 bits to 8 and apply
// gamma; these also find damage: a PNG's checksums, a TIFF's short data);
// JPEG, GIF, BMP and WebP by the browser's, with no colour management, so
// that the pixels are the file's own.
import { convertIndexedToRgb, decode as decodePng } from 'fast-png';
import UTIF from 'utif';

/** A file that is no image this page can read, or a damaged one. */
export class Unreadable extends Error {}

/** { image: { data, width, height, channels }, pages } of the file's first page. */
export async function decodeFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (isPng(bytes)) return png(bytes, file);
  if (isTiff(bytes)) return tiff(bytes);
  return browserDecoded(file);
}

function isPng(b) {
  return b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47;
}

function isTiff(b) {
  return (b[0] === 0x49 && b[1] === 0x49 && b[2] === 42 && b[3] === 0)
    || (b[0] === 0x4d && b[1] === 0x4d && b[2] === 0 && b[3] === 42);
}

async function png(bytes, file) {
  let png;
  try {
    png = decodePng(bytes, { checkCrc: true });
  } catch (e) {
    throw new Unreadable(`damaged PNG (${e.message})`);
  }
  const { width, height, channels, depth } = png;
  if (png.palette) {
    const rgb = convertIndexedToRgb(png);
    return { image: { data: rgb, width, height, channels: rgb.length / (width * height) }, pages: 1 };
  }
  if (depth < 8) return browserDecoded(file);  // 1, 2 and 4 bits scaled to 0..255, as by other readers
  if (channels <= 2) {
    return { image: { data: onlyFirst(png.data, channels, depth === 16 ? Uint16Array : Uint8Array), width, height, channels: 1 }, pages: 1 };
  }
  if (depth === 8) return { image: { data: png.data, width, height, channels }, pages: 1 };
  // 16-bit colour: each sample rounded to 8 bits (v * 255 / 65535), then gray by the 8-bit rule.
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0, o = 0; o < rgb.length; i += channels) {
    rgb[o++] = Math.round(png.data[i] / 257);
    rgb[o++] = Math.round(png.data[i + 1] / 257);
    rgb[o++] = Math.round(png.data[i + 2] / 257);
  }
  return { image: { data: rgb, width, height, channels: 3 }, pages: 1 };
}

function onlyFirst(data, channels, Kind) {
  if (channels === 1) return data;
  const out = new Kind(data.length / channels);
  for (let i = 0; i < out.length; i++) out[i] = data[i * channels];
  return out;
}

function tiff(bytes) {
  let ifds;
  let page;
  try {
    ifds = UTIF.decode(bytes.buffer).filter((ifd) => ifd.t256 !== undefined);
    page = ifds[0];
    if (page === undefined) throw new Error('no page');
    UTIF.decodeImage(bytes.buffer, page, ifds);
  } catch (e) {
    throw new Unreadable(`damaged TIFF (${e.message ?? e})`);
  }
  const { width, height } = page;
  const bits = page.t258 ? page.t258[0] : 1;
  const samples = page.t277 ? page.t277[0] : 1;
  const expected = width * height * samples * (bits / 8);
  if (bits === 16 && page.data.length >= expected) {
    // UTIF gives 16-bit samples little-endian, whatever the file's order.
    const all = new Uint16Array(page.data.slice(0, expected).buffer);
    return { image: { data: onlyFirst(all, samples, Uint16Array), width, height, channels: 1 }, pages: ifds.length };
  }
  if (bits === 8 && samples === 1 && page.data.length >= width * height) {
    return { image: { data: page.data.slice(0, width * height), width, height, channels: 1 }, pages: ifds.length };
  }
  const rgba = UTIF.toRGBA8(page);
  if (rgba.length !== width * height * 4) throw new Unreadable('damaged TIFF (short pixel data)');
  return { image: { data: rgba, width, height, channels: 4 }, pages: ifds.length };
}

async function browserDecoded(file) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch (e) {
    throw new Unreadable('not an image this browser can decode, or a damaged one');
  }
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
  return { image: { data: pixels.data, width: pixels.width, height: pixels.height, channels: 4 }, pages: 1 };
}
