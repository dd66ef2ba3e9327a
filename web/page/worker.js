// The page's worker: decodes and thresholds images away from the page, so
// that the page answers while a large image is read, and Cancel can end the
// work by ending the worker. It sends back each page's result and a preview
// (at most PREVIEW pixels of the image's own samples), never the full image;
// a full-size mask is made only when one is downloaded.
import { encode as encodePng } from 'fast-png';
import createCore from '../../build-wasm/web/pellwick-core.mjs';
import wasm from '../../build-wasm/web/pellwick-core.wasm';
import { bind, PellwickError } from '../api.js';
import { decodeFile, Unreadable } from './decode.js';

/** The most pixels of a page's preview: more than it is shown at (30rem wide), few enough to redraw at once. */
const PREVIEW = 1_000_000;

const ready = createCore({ wasmBinary: wasm, locateFile: (name) => name }).then(bind);

// One job at a time, in the order asked: each awaits decoding, which would otherwise interleave them.
let queue = Promise.resolve();
self.onmessage = ({ data: job }) => {
  queue = queue.then(() => run(job));
};

async function run(job) {
  const progress = (fraction) => self.postMessage({ id: job.id, type: 'progress', fraction });
  try {
    const pw = await ready;
    const answer = job.kind === 'mask' ? await maskOf(pw, job, progress) : await thresholded(pw, job, progress);
    self.postMessage({ id: job.id, type: 'done', ...answer.message }, answer.transfer);
  } catch (e) {
    const known = e instanceof Unreadable || e instanceof PellwickError;
    if (!known) console.warn(e);
    self.postMessage({ id: job.id, type: 'error', message: known ? e.message : 'this file could not be read' });
  }
}

/** The mask file as width * height bytes, non-zero where any colour sample is. */
async function maskBytes(file, width, height) {
  if (!file) return undefined;
  const { image } = await decodeFile(file);
  if (image.width !== width || image.height !== height) {
    throw new Unreadable(`the mask image is ${image.width} x ${image.height} pixels, the image ${width} x ${height}`);
  }
  const c = image.channels ?? 1;
  const colours = Math.min(c, 3);
  const mask = new Uint8Array(width * height);
  for (let i = 0; i < mask.length; i++) {
    for (let k = 0; k < colours; k++) if (image.data[i * c + k] !== 0) mask[i] = 1;
  }
  return mask;
}

/** The options of a job for an image: the value range only above 8 bits, where levels are bins. */
function optionsFor(image, job, mask) {
  const options = { side: job.side, mask };
  if (image.data.BYTES_PER_ELEMENT > 1 && job.values !== undefined) options.values = job.values;
  return options;
}

/** Every page's result, histogram, values of its levels and preview. */
async function thresholded(pw, job, progress) {
  progress(0);
  const { images } = await decodeFile(job.file, true);
  progress(0.4);
  const first = images[0];
  const mask = await maskBytes(job.mask, first.width, first.height);
  const alike = images.every((im) => im.width === first.width && im.height === first.height
    && im.channels === first.channels && im.data.constructor === first.data.constructor);
  if (job.pooled && !alike) throw new Unreadable('its pages differ in size or samples, so they cannot share one level');
  const options = optionsFor(first, job, mask);
  // The choice is 0.4..0.85 of the work: the core reports each stage's start and end.
  const onProgress = ({ stage, fraction }) => { if (stage === 'choose') progress(0.4 + 0.45 * fraction); };
  let results;
  let stack;
  if (images.length > 1 && alike) {
    stack = planes(images);
    results = [pw.choose(stack, { ...options, stack: job.pooled ? 'pooled' : 'separate', onProgress })].flat();
  } else {
    results = images.map((im) => pw.choose(im, { ...optionsFor(im, job, mask), onProgress }));
  }
  const pooledHistogram = job.pooled && stack ? pw.histogram(stack, options) : null;
  const budget = Math.max(250_000, PREVIEW / Math.min(images.length, 8));
  const transfer = [];
  const pages = images.map((image, k) => {
    const result = job.pooled ? results[0] : results[k];
    delete result.objects;
    const preview = decimated(image, mask, budget);
    transfer.push(preview.data.buffer);
    if (preview.mask) transfer.push(preview.mask.buffer);
    return {
      result, preview,
      histogram: pooledHistogram ?? pw.histogram(image, optionsFor(image, job, mask)),
      values: Array.from({ length: 256 }, (_, level) => pw.valueOfLevel(image, result, level)),
      width: image.width, height: image.height,
    };
  });
  progress(1);
  return { message: { pages }, transfer };
}

/** Pages of one size and type as one image of planes, for the core's stack. */
function planes(images) {
  const n = images[0].data.length;
  const data = new images[0].data.constructor(n * images.length);
  images.forEach((im, k) => data.set(im.data, k * n));
  return { ...images[0], data, planes: images.length };
}

/**
 * Every s-th pixel of every s-th row, s the least that keeps the preview
 * within `budget` pixels: the image's own samples, so that the core gives
 * their levels and objects exactly as on the full image.
 */
function decimated(image, mask, budget) {
  const { width, height } = image;
  const channels = image.channels ?? 1;
  const s = Math.max(1, Math.ceil(Math.sqrt((width * height) / budget)));
  const w = Math.ceil(width / s), h = Math.ceil(height / s);
  const data = new image.data.constructor(w * h * channels);
  const small = mask ? new Uint8Array(w * h) : undefined;
  for (let y = 0, o = 0; y < h; y++) {
    for (let x = 0; x < w; x++, o++) {
      const i = y * s * width + x * s;
      for (let k = 0; k < channels; k++) data[o * channels + k] = image.data[i * channels + k];
      if (small) small[o] = mask[i];
    }
  }
  return { data, width: w, height: h, channels, mask: small };
}

/** The full-size mask PNG of one page at the level shown (objects white). */
async function maskOf(pw, job, progress) {
  progress(0);
  const { images } = await decodeFile(job.file, true);
  progress(0.5);
  const image = images[job.page];
  const mask = await maskBytes(job.mask, image.width, image.height);
  // No level (none found, none tried): no objects.
  const shown = { found: job.level !== null, level: job.level ?? 0, values: job.range };
  const objects = pw.objects(image, shown, { side: job.side, mask });
  const png = encodePng({ width: image.width, height: image.height, data: objects, depth: 8, channels: 1 });
  progress(1);
  return { message: { png }, transfer: [png.buffer] };
}
