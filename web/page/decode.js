// An image file's pixels as every pellwick front end reads them: PNG and TIFF
// by their own readers (the browser's would reduce 16 bits to 8 and apply
// gamma; these refuse damage and bombs as the command-line tool does);
// JPEG, GIF, BMP and WebP by the browser's, with no colour management, so
// that the pixels are the file's own. Nothing here needs a document: the
// page decodes in its worker.
import { png } from './decode-png.js';
import { tiff } from './decode-tiff.js';
import { Unreadable } from './limits.js';

export { Unreadable };

/**
 * { image: { data, width, height, channels }, pages } of the file's first
 * page; with `all`, also `images`, every page's (a TIFF's; others have one).
 */
export async function decodeFile(file, all = false) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const decoded = isPng(bytes) ? png(bytes) ?? await browserDecoded(file)
    : isTiff(bytes) ? tiff(bytes, all) : await browserDecoded(file);
  return all && !decoded.images ? { ...decoded, images: [decoded.image] } : decoded;
}

function isPng(b) {
  return b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47;
}

function isTiff(b) {
  return (b[0] === 0x49 && b[1] === 0x49 && b[2] === 42 && b[3] === 0)
    || (b[0] === 0x4d && b[1] === 0x4d && b[2] === 0 && b[3] === 42);
}

async function browserDecoded(file) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch (e) {
    throw new Unreadable('not an image this browser can decode, or a damaged one');
  }
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
  canvas.width = 0;  // its pixels are in `pixels` now: let the canvas's go
  return { image: { data: pixels.data, width: pixels.width, height: pixels.height, channels: 4 }, pages: 1 };
}
