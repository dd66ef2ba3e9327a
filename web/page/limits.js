// What every reader of the page shares: its refusal, and the largest image it
// decodes (the command-line tool's default --max-pixels).

/** A file that is no image this page can read, or a damaged one. */
export class Unreadable extends Error {}

/** The most pixels, over all of a file's pages, decoded from one file. */
export const MAX_PIXELS = 100_000_000;

/**
 * 16-bit colour as the command-line tool reads it: each sample rounded to
 * 8 bits (v * 255 / 65535), alpha dropped, before the core's 8-bit gray rule.
 */
export function eightBitColour(data, width, height, channels) {
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0, o = 0; o < rgb.length; i += channels) {
    rgb[o++] = Math.round(data[i] / 257);
    rgb[o++] = Math.round(data[i + 1] / 257);
    rgb[o++] = Math.round(data[i + 2] / 257);
  }
  return { data: rgb, width, height, channels: 3 };
}
