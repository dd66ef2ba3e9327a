// The functions of pellwick.js over a loaded core module, for those who load
// the module themselves (the page embeds it, to open from file://).
//
// pellwick for JavaScript: gray-level thresholds by the exponential
// conditional entropy of an image's co-occurrence matrix, computed by the
// same C++ core as the Java, C and Python interfaces (compiled to
// WebAssembly), so that the levels are the same, bit for bit.
//
// Images are ImageData (RGBA) or { data, width, height[, channels] } with
// data a typed array: Uint8Array (1 channel: gray levels; 3 or 4: RGB or
// RGBA, gray by 0.299 R + 0.587 G + 0.114 B rounded half up), or
// Uint16Array, Int16Array, Uint32Array, Int32Array, Float32Array or
// Float64Array (one channel, binned into 256 levels over the smallest and
// largest value that counts, or a range given as `values: [lo, hi]`; NaN and
// infinite samples left out of every pair). `mask`, a Uint8Array of
// width * height (non-zero: the pixel counts), keeps a pair of pixels only
// when both are inside.
const U8 = 1, U16 = 2, I16 = 3, U32 = 4, I32 = 5, F32 = 6, F64 = 7, RGB8 = 8, RGBA8 = 9;
const TYPES = [
  [Uint8Array, U8], [Uint8ClampedArray, U8], [Uint16Array, U16], [Int16Array, I16], [Uint32Array, U32],
  [Int32Array, I32], [Float32Array, F32], [Float64Array, F64],
];

/** The error of a call the core refused, with its reason. */
export class PellwickError extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'PellwickError';
    this.status = status;
  }
}

// The C interface's statuses for the arguments checked here.
const SIZE = -2, RANGE = -4, CHANNELS = -5, COUNT = -6, NO_MEMORY = -7, VALUES = -9, MASK = -10;

/** A value as a message shows it, whatever it is. */
function shown(value) {
  switch (typeof value) {
    case 'string': return JSON.stringify(value);
    case 'bigint': return `${value}n`;
    case 'object': return value === null ? 'null' : 'an object';
    case 'symbol': case 'function': return `a ${typeof value}`;
    default: return String(value);
  }
}

/**
 * An integer Number within int32, which crosses into WebAssembly unchanged
 * (anything else would be wrapped there); the core judges its range.
 */
function int32(value, name, status) {
  if (!Number.isInteger(value) || value < -2147483648 || value > 2147483647) {
    throw new PellwickError(`${name}: ${shown(value)} is no 32-bit integer`, status);
  }
  return value;
}

function optionsOf(options) {
  if (options == null) return {};
  if (typeof options !== 'object') throw new TypeError(`the options are an object, not ${shown(options)}`);
  return options;
}

/** The value range of a threshold's result, as the core reads it. */
function rangeOf(result) {
  if (result === null || typeof result !== 'object' || result.values === null || typeof result.values !== 'object') {
    throw new TypeError(`the result is a threshold's result ({ found, bin, values }), not ${shown(result)}`);
  }
  const { binned, fixed, min, max } = result.values;
  if (typeof min !== 'number' || typeof max !== 'number') {
    throw new PellwickError(`the result's value range is two numbers, not ${shown(min)} and ${shown(max)}`, VALUES);
  }
  return [binned ? 1 : 0, fixed ? 1 : 0, min, max];
}

/** Bytes rounded up to a multiple of 8, in plain arithmetic (bitwise operators wrap at 2**31). */
function padded(bytes) {
  return Math.ceil(bytes / 8) * 8;
}

/** The one rule of which side the objects are on. */
export function isObject(level, bin, dark = false) {
  return dark ? level <= bin : level > bin;
}

/**
 * The API over a core module made by pellwick-core.mjs's createCore:
 * { threshold, objects, levelsOf, cooccurrence, scores, choose, select,
 *   valueOfLevel, version }.
 */
export function bind(core) {
  function check(status) {
    if (status !== 0) throw new PellwickError(core.UTF8ToString(core._pellwick_strerror(status)), status);
  }

  /** The sample type and the pixels' bytes of an image, after checking its shape. */
  function described(image) {
    if (image === null || typeof image !== 'object') throw new TypeError('an image is an object with data, width and height');
    const { data, width, height } = image;
    if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1) {
      throw new PellwickError('width and height must be positive integers', SIZE);
    }
    // Not instanceof alone: an object with a typed array's prototype has no samples.
    let type = ArrayBuffer.isView(data) ? TYPES.find(([kind]) => data instanceof kind)?.[1] : undefined;
    if (type === undefined) throw new TypeError('the pixels are a typed array (Uint8Array, Uint16Array, Float32Array, ...)');
    let channels = image.channels ?? 1;
    if (type === U8) {
      if (typeof ImageData !== 'undefined' && image instanceof ImageData) channels = 4;
      else if (image.channels === undefined && data.length > 0 && data.length % (width * height) === 0) {
        channels = data.length / (width * height);
      }
      type = channels === 1 ? U8 : channels === 3 ? RGB8 : channels === 4 ? RGBA8 : 0;
      if (type === 0) throw new PellwickError('8-bit images have 1, 3 or 4 channels', CHANNELS);
    } else if (channels !== 1) {
      throw new PellwickError('only 8-bit images have colour channels', CHANNELS);
    }
    if (data.length !== width * height * channels) {
      throw new PellwickError(`${data.length} samples for ${width} x ${height} x ${channels}`, SIZE);
    }
    return { type, width, height, bytes: new Uint8Array(data.buffer, data.byteOffset, data.byteLength) };
  }

  /**
   * Runs `call` with the image (and mask) copied into the module's memory and
   * `extra` bytes of room for results, 8-byte aligned; frees all of it after.
   */
  function withImage(image, options, extra, call) {
    const im = described(image);
    options = optionsOf(options);
    const mask = options.mask;
    if (mask != null && (!(mask instanceof Uint8Array) || mask.length !== im.width * im.height)) {
      throw new PellwickError('the mask is a Uint8Array of width * height', MASK);
    }
    const values = options.values;
    if (values != null && !(values.length === 2 && Number.isFinite(values[0]) && Number.isFinite(values[1]))) {
      throw new PellwickError('values is [lo, hi], two finite numbers', VALUES);
    }
    const pixelBytes = padded(im.bytes.length);
    const maskBytes = mask ? padded(mask.length) : 0;
    const base = allocated(extra + pixelBytes + maskBytes);
    try {
      const pixels = base + extra;
      core.HEAPU8.set(im.bytes, pixels);
      const maskAt = mask ? pixels + pixelBytes : 0;
      if (mask) core.HEAPU8.set(mask, maskAt);
      const args = [pixels, im.type, im.width, im.height, 1, maskAt, values ? 1 : 0,
        values ? values[0] : 0, values ? values[1] : 0];
      return call(base, args, im.type);
    } finally {
      core._free(base);
    }
  }

  /** The address of `bytes` of the module's memory, or the refusal of more than it can hold. */
  function allocated(bytes) {
    // malloc takes a 32-bit size, and returns addresses past 2 GB as negative numbers.
    const at = bytes <= 0xffffffff ? core._malloc(bytes) >>> 0 : 0;
    if (at === 0) throw new PellwickError('out of memory', NO_MEMORY);
    return at;
  }

  function valueRange(at) {
    const v = core.HEAPF64.subarray(at / 8, at / 8 + 4);
    return { binned: v[0] !== 0, fixed: v[1] !== 0, min: v[2], max: v[3] };
  }

  /**
   * The threshold of an image.
   *
   * @returns {{found: boolean, level: number|null, bin: number|null, score: number,
   *   values: {binned: boolean, fixed: boolean, min: number, max: number}, objects?: Uint8Array}}
   *   `level` is in the image's units: pixel > level marks the bright side
   *   (pixel <= level the dark one); `bin` is its level of 0..255. With
   *   `objects: true` in the options, `objects` is width * height bytes, 255
   *   for the objects (above the level, or with `dark: true` up to it), 0 for
   *   the rest, for pixels outside the mask, for NaN and infinite pixels, and
   *   everywhere when no level was found (a flat image, no pairs).
   */
  function threshold(image, options) {
    options = optionsOf(options);
    const { start = 0, end = 255 } = options;
    int32(start, 'start', RANGE);
    int32(end, 'end', RANGE);
    const result = withImage(image, options, 12 * 8, (out, args) => {
      check(core._web_threshold(...args, start, end, out, 0));
      const r = core.HEAPF64.subarray(out / 8, out / 8 + 4);
      const found = r[3] !== 0;
      return { found, level: found ? r[0] : null, bin: found ? r[1] : null, score: r[2], values: valueRange(out + 32) };
    });
    if (options.objects) result.objects = objects(image, result, options);
    return result;
  }

  /** The objects of a threshold's result (see threshold), as width * height bytes of 255 and 0. */
  function objects(image, result, options) {
    options = optionsOf(options);
    const [binned, , min, max] = rangeOf(result);
    const levels = levelsOf(image, { ...options, values: options.values ?? (binned ? [min, max] : undefined) });
    const out = new Uint8Array(levels.length);
    if (!result.found) return out;
    const bin = result.bin;
    valueOfLevel(image, result, bin);  // the core's judgement of the level and the range
    // The C interface gives the level 0 to pixels without one (NaN and
    // infinite samples, of the floating-point types only) and does not say
    // which they are: they are no objects on either side.
    const data = image.data;
    const floats = data instanceof Float32Array || data instanceof Float64Array;
    const mask = options.mask;
    for (let i = 0; i < levels.length; i++) {
      if (mask && mask[i] === 0) continue;
      if (floats && !Number.isFinite(data[i])) continue;
      out[i] = isObject(levels[i], bin, options.dark) ? 255 : 0;
    }
    return out;
  }

  /** Each pixel's level (0..255) as width * height bytes; 0 for NaN and infinite samples. */
  function levelsOf(image, options) {
    const { width, height } = described(image);
    const n = width * height;
    return withImage(image, options, padded(n) + 32, (out, args) => {
      const levelsAt = out + 32;
      check(core._web_levels(...args, levelsAt, out));
      return core.HEAPU8.slice(levelsAt, levelsAt + n);
    });
  }

  /** The co-occurrence matrix: 65536 counts, [a * 256 + b] for a pixel of level a beside one of level b. */
  function cooccurrence(image, options) {
    return withImage(image, options, 65536 * 8 + 32, (out, args) => {
      const counts = out + 32;
      check(core._web_cooccurrence(...args, counts, out));
      return Float64Array.from(new BigInt64Array(core.HEAPU8.buffer, counts, 65536), Number);
    });
  }

  /** Every level's score (256 of them), of an image or of a matrix of 65536 counts. */
  function scores(imageOrMatrix, options) {
    if (isMatrix(imageOrMatrix)) {
      return withMatrix(imageOrMatrix, 256 * 8, (out, matrix) => {
        check(core._pellwick_scores(matrix, out));
        return core.HEAPF64.slice(out / 8, out / 8 + 256);
      });
    }
    return withImage(imageOrMatrix, options, 12 * 8 + 256 * 8, (out, args) => {
      check(core._web_threshold(...args, 0, 255, out, out + 96));
      return core.HEAPF64.slice(out / 8 + 12, out / 8 + 12 + 256);
    });
  }

  /** The level a matrix's scan chooses among start..end, its score, and whether it scores above 0. */
  function choose(matrix, start = 0, end = 255) {
    if (!isMatrix(matrix)) throw new TypeError('a matrix is 65536 counts');
    int32(start, 'start', RANGE);
    int32(end, 'end', RANGE);
    return withMatrix(matrix, 4 * 8, (out, at) => {
      check(core._web_select(at, start, end, out));
      const r = core.HEAPF64.subarray(out / 8, out / 8 + 4);
      return { level: r[1], score: r[2], found: r[3] !== 0 };
    });
  }

  /** The level a matrix's scan chooses among start..end (choose(...).level). */
  function select(matrix, start = 0, end = 255) {
    return choose(matrix, start, end).level;
  }

  /** The value of a level (0..255) in an image's units, under a result's value range. */
  function valueOfLevel(image, result, level) {
    const { type } = described(image);
    const range = rangeOf(result);
    int32(level, 'level', RANGE);
    const at = allocated(5 * 8);
    try {
      core.HEAPF64.set(range, at / 8);
      check(core._web_value_of_level(type, at, level, at + 32));
      return core.HEAPF64[at / 8 + 4];
    } finally {
      core._free(at);
    }
  }

  /** The core's version. */
  function version() {
    return core.UTF8ToString(core._pellwick_version());
  }

  function isMatrix(x) {
    return (Array.isArray(x) || ArrayBuffer.isView(x)) && x.length === 65536 && !('width' in x);
  }

  function withMatrix(matrix, extra, call) {
    const base = allocated(extra + 65536 * 4);
    try {
      const at = base + extra;
      const cells = core.HEAP32.subarray(at / 4, at / 4 + 65536);
      for (let i = 0; i < 65536; i++) {
        const c = matrix[i];
        if (!(Number.isInteger(c) || typeof c === 'bigint') || c < -2147483648 || c > 2147483647) {
          throw new PellwickError(`cell ${i}: ${shown(c)} is no 32-bit count`, COUNT);
        }
        cells[i] = Number(c);
      }
      return call(base, at);
    } finally {
      core._free(base);
    }
  }

  return { threshold, objects, levelsOf, cooccurrence, scores, choose, select, valueOfLevel, version };
}
