// The functions of pellwick.js over a loaded core module, for those who load
// the module themselves (the page embeds it, to open from file://).
//
// pellwick for JavaScript: gray-level thresholds by the exponential
// conditional entropy of an image's co-occurrence matrix, computed by the
// same C++ core as the Java, C and Python interfaces (compiled to
// WebAssembly), so that the levels are the same, bit for bit. Every rule of
// the method (gray, binning, value ranges, counting, masks, object side,
// reasons, margin) is the core's: this file translates JavaScript's
// arguments into the core's and its answers back.
//
// Images are ImageData (RGBA) or { data, width, height[, channels][, planes] }
// with data a typed array: Uint8Array (1 channel: gray levels; 3 or 4: RGB or
// RGBA), Uint16Array (1 channel, or 3 or 4: 16-bit colour), or one channel
// of Int8Array, Int16Array, Uint32Array, Int32Array, Float32Array or
// Float64Array; `planes` (default 1) stacks planes of one size one after
// another. `mask`, a Uint8Array of width * height (non-zero: the pixel
// counts), is the same for every plane.
const U8 = 1, U16 = 2, I16 = 3, U32 = 4, I32 = 5, F32 = 6, F64 = 7, RGB8 = 8, RGBA8 = 9, I8 = 10, RGB16 = 11,
  RGBA16 = 12;
const TYPES = [
  [Uint8Array, U8], [Uint8ClampedArray, U8], [Int8Array, I8], [Uint16Array, U16], [Int16Array, I16],
  [Uint32Array, U32], [Int32Array, I32], [Float32Array, F32], [Float64Array, F64],
];
// The core's enumerations, by the names the options and results use.
const VALUES_MODES = { own: 0, full: 1 };
const FIXED = 2, PERCENTILES = 3;
const GRAYS = ['bt601', 'bt709', 'mean', 'red', 'green', 'blue'];
const SIDES = ['bright', 'dark'];
const STACKS = ['pooled', 'separate'];
const REASONS = ['found', 'no-pixels', 'one-level', 'no-pairs', 'no-score'];
const CHOICE_DOUBLES = 13 + 256;  // web/core.c's record of one choice

/** The error of a call the core refused, with its reason. */
export class PellwickError extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'PellwickError';
    this.status = status;
  }
}

// The C interface's statuses for the arguments checked here.
const SIZE = -2, RANGE = -4, CHANNELS = -5, COUNT = -6, NO_MEMORY = -7, VALUES = -9, MASK = -10, OPTIONS = -11;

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

/** One of the names an option takes, as the core's number. */
function named(names, value, name, fallback) {
  if (value === undefined || value === null) return fallback;
  const i = names.indexOf(value);
  if (i < 0) throw new PellwickError(`${name} is ${names.map((n) => `'${n}'`).join(', ')}, not ${shown(value)}`, OPTIONS);
  return i;
}

/** The value range option: [mode, lo, hi]. */
function valuesOption(values) {
  if (values == null) return [VALUES_MODES.own, 0, 0];
  if (typeof values === 'string') {
    if (values in VALUES_MODES) return [VALUES_MODES[values], 0, 0];
    const p = /^p(\d+(?:\.\d+)?)\.\.p(\d+(?:\.\d+)?)$/.exec(values);
    if (p) return [PERCENTILES, Number(p[1]), Number(p[2])];
  } else if (values.length === 2 && Number.isFinite(values[0]) && Number.isFinite(values[1])) {
    return [FIXED, values[0], values[1]];
  }
  throw new PellwickError(
    `values is 'own', 'full', [lo, hi] (two finite numbers) or percentiles such as 'p0.1..p99.9', not ${shown(values)}`,
    VALUES);
}

/** The options as web/core.c takes them: eight integers, and the value range's two numbers. */
function coreOptions(options) {
  const { start, end, median } = options;
  const [mode, lo, hi] = valuesOption(options.values);
  const given = start !== undefined || end !== undefined;
  const side = named(SIDES, options.side, 'side', options.dark ? 1 : 0);  // dark: true, the older name
  const ints = [given ? 1 : 0, int32(start === undefined ? 0 : start, 'start', RANGE),
    int32(end === undefined ? 255 : end, 'end', RANGE), mode,
    named(GRAYS, options.gray, 'gray', 0), side, named(STACKS, options.stack, 'stack', 0),
    median == null ? 0 : int32(median, 'median', OPTIONS)];
  return { ints, lo, hi, separate: ints[6] === 1 };
}

/** The value range of a result, as the core reads it. */
function rangeOf(result) {
  if (result === null || typeof result !== 'object' || result.values === null || typeof result.values !== 'object') {
    throw new TypeError(`the result is a threshold's result ({ found, level, values }), not ${shown(result)}`);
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

/**
 * Whether a level (0..255) is on the objects' side of a threshold's level.
 * Deprecated: objects() gives the core's answer for every pixel.
 */
export function isObject(level, bin, dark = false) {
  return dark ? level <= bin : level > bin;
}

/**
 * The API over a core module made by pellwick-core.mjs's createCore:
 * { choose, threshold, objects, histogram, levelsOf, cooccurrence, scores,
 *   select, valueOfLevel, version }.
 */
export function bind(core) {
  function check(status) {
    if (status !== 0) throw new PellwickError(core.UTF8ToString(core._pellwick_strerror(status)), status);
  }

  /** The sample type, shape and the pixels' bytes of an image, after checking its shape. */
  function described(image) {
    if (image === null || typeof image !== 'object') throw new TypeError('an image is an object with data, width and height');
    const { data, width, height, planes = 1 } = image;
    if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1) {
      throw new PellwickError('width and height must be positive integers', SIZE);
    }
    if (!Number.isInteger(planes) || planes < 1) throw new PellwickError('planes must be a positive integer', SIZE);
    // Not instanceof alone: an object with a typed array's prototype has no samples.
    let type = ArrayBuffer.isView(data) ? TYPES.find(([kind]) => data instanceof kind)?.[1] : undefined;
    if (type === undefined) throw new TypeError('the pixels are a typed array (Uint8Array, Uint16Array, Float32Array, ...)');
    let channels = image.channels ?? 1;
    const n = width * height * planes;
    if (type === U8) {
      if (typeof ImageData !== 'undefined' && image instanceof ImageData) channels = 4;
      else if (image.channels === undefined && data.length > 0 && data.length % n === 0) channels = data.length / n;
      type = channels === 1 ? U8 : channels === 3 ? RGB8 : channels === 4 ? RGBA8 : 0;
      if (type === 0) throw new PellwickError('8-bit images have 1, 3 or 4 channels', CHANNELS);
    } else if (type === U16) {
      type = channels === 1 ? U16 : channels === 3 ? RGB16 : channels === 4 ? RGBA16 : 0;
      if (type === 0) throw new PellwickError('Uint16Array images have 1, 3 or 4 channels', CHANNELS);
    } else if (channels !== 1) {
      throw new PellwickError('only 8-bit images and Uint16Array ones have colour channels', CHANNELS);
    }
    if (data.length !== n * channels) {
      const stack = planes === 1 ? '' : ` x ${planes} planes`;
      throw new PellwickError(`${data.length} samples for ${width} x ${height} x ${channels}${stack}`, SIZE);
    }
    return { type, width, height, planes, bytes: new Uint8Array(data.buffer, data.byteOffset, data.byteLength) };
  }

  /**
   * Runs `call(base, args, im, o)` with the image (and mask) and the options
   * copied into the module's memory and `extra` bytes of room for results at
   * base, 8-byte aligned; frees all of it after. args are web/core.c's
   * image and options arguments.
   */
  function withImage(image, options, extra, call) {
    const im = described(image);
    options = optionsOf(options);
    const mask = options.mask;
    if (mask != null && (!(mask instanceof Uint8Array) || mask.length !== im.width * im.height)) {
      throw new PellwickError('the mask is a Uint8Array of width * height', MASK);
    }
    const o = coreOptions(options);
    extra = padded(extra);
    const pixelBytes = padded(im.bytes.length);
    const maskBytes = mask ? padded(mask.length) : 0;
    const base = allocated(extra + 32 + pixelBytes + maskBytes);
    try {
      const optionsAt = base + extra;
      core.HEAP32.set(o.ints, optionsAt / 4);
      const pixels = optionsAt + 32;
      core.HEAPU8.set(im.bytes, pixels);
      const maskAt = mask ? pixels + pixelBytes : 0;
      if (mask) core.HEAPU8.set(mask, maskAt);
      const args = [pixels, im.type, im.width, im.height, im.planes, maskAt, optionsAt, o.lo, o.hi];
      return call(base, args, im, o);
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

  /** One choice of web/core.c's record at `at`. */
  function choiceAt(at) {
    const d = core.HEAPF64.subarray(at / 8, at / 8 + CHOICE_DOUBLES);
    const reason = d[8];
    return {
      found: d[0] !== 0, level: d[1], value: d[2], score: d[3], values: valueRange(at + 32),
      reason: REASONS[reason], reasonText: core.UTF8ToString(core._pellwick_reason_text(reason)),
      plateau: [d[9], d[10]], margin: d[11], fragile: d[12] !== 0, scores: d.slice(13),
    };
  }

  /**
   * The threshold of an image (see pellwick.d.ts's Choice), or with
   * stack: 'separate' an array of one per plane; with `objects: true`, each
   * with its objects. `onProgress({ stage, fraction })` hears each stage
   * ('choose', then 'objects') start (0) and end (1). Nothing here needs a
   * DOM, and nothing keeps the image: a Worker may take pixels transferred
   * to it and transfer the result's arrays back.
   */
  function chooseImage(image, options) {
    options = optionsOf(options);
    const { onProgress } = options;
    if (onProgress != null && typeof onProgress !== 'function') {
      throw new TypeError(`onProgress is a function, not ${shown(onProgress)}`);
    }
    // Each stage is one call into the core, which reports nothing midway.
    const stage = (name, fraction) => onProgress?.({ stage: name, fraction });
    stage('choose', 0);
    const chosen = withImage(image, options, 0, (_, args, im, o) => {
      const count = o.separate ? im.planes : 1;
      const out = allocated(count * CHOICE_DOUBLES * 8);
      try {
        check(core._web_choose(...args, count, out));
        return Array.from({ length: count }, (__, k) => choiceAt(out + k * CHOICE_DOUBLES * 8));
      } finally {
        core._free(out);
      }
    });
    stage('choose', 1);
    if (options.objects) {
      stage('objects', 0);
      const masks = objects(image, chosen.length === 1 ? chosen[0] : chosen, options);
      const n = masks.length / chosen.length;
      chosen.forEach((c, k) => { c.objects = masks.subarray(k * n, (k + 1) * n); });
      stage('objects', 1);
    }
    return options.stack === 'separate' ? chosen : chosen[0];
  }

  /**
   * The threshold of an image under version 1's names. Deprecated: choose()
   * gives the same threshold with `level` 0..255 and `value` in the image's
   * units, as everywhere else.
   *
   * @returns {{found: boolean, level: number|null, bin: number|null, score: number,
   *   values: {binned: boolean, fixed: boolean, min: number, max: number}, objects?: Uint8Array}}
   *   `level` is in the image's units (choose's `value`); `bin` its level of 0..255.
   */
  function threshold(image, options) {
    options = optionsOf(options);
    if (options.stack === 'separate') {
      throw new PellwickError("threshold gives one level: choose() gives one per plane with stack: 'separate'", OPTIONS);
    }
    const c = chooseImage(image, options);
    const result = { found: c.found, level: c.found ? c.value : null, bin: c.found ? c.level : null, score: c.score,
      values: c.values };
    if (options.objects) result.objects = c.objects;
    return result;
  }

  /**
   * The objects of a result of choose() or threshold() (or an array of one
   * per plane), as width * height * planes bytes: 255 for the objects (the
   * options' side), 0 for the rest, for pixels outside the mask or without
   * a level, and everywhere when no level was found.
   */
  function objects(image, result, options) {
    options = optionsOf(options);
    if (Array.isArray(result)) {
      const { width, height, planes } = described(image);
      if (result.length !== planes) throw new PellwickError(`${result.length} results for ${planes} planes`, SIZE);
      const perPlane = image.data.length / planes;
      const out = new Uint8Array(width * height * planes);
      result.forEach((r, k) => {
        const plane = { ...image, data: image.data.subarray(k * perPlane, (k + 1) * perPlane), planes: 1 };
        out.set(objects(plane, r, options), k * width * height);
      });
      return out;
    }
    const range = rangeOf(result);
    // threshold()'s results name the level 0..255 `bin`, null when none was found.
    const level = result.found ? int32('bin' in result ? result.bin : result.level, 'level', RANGE) : 0;
    const { width, height, planes } = described(image);
    const size = width * height * planes;
    return withImage(image, options, 32 + size, (out, args) => {
      core.HEAPF64.set(range, out / 8);
      check(core._web_objects(...args, out, level, out + 32, size));
      const marked = core.HEAPU8.slice(out + 32, out + 32 + size);
      if (!result.found) return marked.fill(0);
      for (let i = 0; i < size; i++) marked[i] *= 255;
      return marked;
    });
  }

  /** Pixels per level (256 counts) among those that count, over every plane. */
  function histogram(image, options) {
    return withImage(image, options, 256 * 8 + 32, (out, args) => {
      const counts = out + 32;
      check(core._web_histogram(...args, counts, out));
      return Float64Array.from(new BigInt64Array(core.HEAPU8.buffer, counts, 256), Number);
    });
  }

  /** Each pixel's level (0..255) as width * height * planes bytes; 0 for pixels without a level. */
  function levelsOf(image, options) {
    const { width, height, planes } = described(image);
    const n = width * height * planes;
    return withImage(image, options, 32 + n, (out, args) => {
      const levelsAt = out + 32;
      check(core._web_levels(...args, levelsAt, n, out));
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

  /** Every level's score (256 of them), of an image (one array per plane, separate) or of a matrix of 65536 counts. */
  function scores(imageOrMatrix, options) {
    if (isMatrix(imageOrMatrix)) {
      return withMatrix(imageOrMatrix, 256 * 8, (out, matrix) => {
        check(core._pellwick_scores(matrix, out));
        return core.HEAPF64.slice(out / 8, out / 8 + 256);
      });
    }
    const { objects: unused, ...rest } = optionsOf(options);
    const chosen = chooseImage(imageOrMatrix, rest);
    return Array.isArray(chosen) ? chosen.map((c) => c.scores) : chosen.scores;
  }

  /**
   * The threshold of an image under options, or the level a matrix's scan
   * chooses among start..end ({ level, score, found }).
   */
  function choose(imageOrMatrix, optionsOrStart, end) {
    if (isMatrix(imageOrMatrix) || imageOrMatrix === null || typeof imageOrMatrix !== 'object'
      || Array.isArray(imageOrMatrix) || ArrayBuffer.isView(imageOrMatrix)) {
      return chooseMatrix(imageOrMatrix, optionsOrStart, end);
    }
    return chooseImage(imageOrMatrix, optionsOrStart);
  }

  function chooseMatrix(matrix, start = 0, end = 255) {
    if (!isMatrix(matrix)) throw new TypeError('a matrix is 65536 counts (or choose an image: { data, width, height })');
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
    return chooseMatrix(matrix, start, end).level;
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

  return { choose, threshold, objects, histogram, levelsOf, cooccurrence, scores, select, valueOfLevel, version };
}
