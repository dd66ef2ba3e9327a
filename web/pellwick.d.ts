/** pellwick: gray-level thresholds by the exponential conditional entropy of co-occurrence matrices. */

/** Pixels with their shape: one channel (any of these arrays) or 8-bit RGB/RGBA (3 or 4 channels). */
export interface Pixels {
  data: Uint8Array | Uint8ClampedArray | Uint16Array | Int16Array | Uint32Array | Int32Array
    | Float32Array | Float64Array;
  width: number;
  height: number;
  /** 1 (gray), 3 (RGB) or 4 (RGBA, alpha ignored); by default from data.length for 8-bit data, else 1. */
  channels?: number;
}

export type Image = Pixels | ImageData;

export interface Options {
  /** width * height bytes, non-zero where the pixel counts; a pair counts when both pixels do. */
  mask?: Uint8Array;
  /** Objects are the pixels up to the level (default: above it). */
  dark?: boolean;
  /** Binned types: bin over [lo, hi] instead of the smallest..largest value that counts. */
  values?: [number, number];
}

export interface ThresholdOptions extends Options {
  /** The candidate levels, start..end within 0..255 (default 0..255); integers, not wrapped. */
  start?: number;
  end?: number;
  /** Also return the objects (255) and the rest (0, also NaN and infinite pixels), width * height bytes. */
  objects?: boolean;
}

/** The value range that levels are bins of. */
export interface ValueRange {
  binned: boolean;
  fixed: boolean;
  min: number;
  max: number;
}

export interface Threshold {
  /** Whether a level scores above 0 (not for a flat image, or one without pixel pairs). */
  found: boolean;
  /** The level in the image's units: pixel > level is the bright side; null when none was found. */
  level: number | null;
  /** The level as a bin, 0..255; null when none was found. */
  bin: number | null;
  score: number;
  values: ValueRange;
  objects?: Uint8Array;
}

export interface Choice {
  level: number;
  score: number;
  found: boolean;
}

/**
 * A refused call: a bad shape, mask, value range, level or matrix cell;
 * `status` is the C interface's (-2 sizes, -4 levels: start, end, level and
 * a result's bin, each an integer Number within int32 and then within 0..255,
 * -5 channels, -6 matrix cells, -7 memory, -9 value ranges, -10 masks).
 * Arguments of the wrong kind (no image or an image without a typed array
 * of a listed kind, no matrix, no result, options that are no object) throw
 * a TypeError naming the argument.
 */
export class PellwickError extends Error {
  status: number;
}

/** A matrix: 65536 counts, each an integer within int32 (Numbers, or BigInts of a BigInt64Array). */
export type Matrix = ArrayLike<number> | ArrayLike<bigint>;

/** Options may be null or left out: none. */
export function threshold(image: Image, options?: ThresholdOptions | null): Threshold;
/** NaN and infinite pixels are objects on neither side. */
export function objects(image: Image, result: Threshold, options?: Options | null): Uint8Array;
export function isObject(level: number, bin: number, dark?: boolean): boolean;
export function levelsOf(image: Image, options?: Options | null): Uint8Array;
/** 65536 counts, [a * 256 + b]: a pixel of level a beside one of level b (right and lower neighbours). */
export function cooccurrence(image: Image, options?: Options | null): Float64Array;
/** Every level's score, of an image or of 65536 counts (each a 32-bit integer). */
export function scores(imageOrMatrix: Image | Matrix, options?: Options | null): Float64Array;
export function choose(matrix: Matrix, start?: number, end?: number): Choice;
export function select(matrix: Matrix, start?: number, end?: number): number;
export function valueOfLevel(image: Image, result: Pick<Threshold, 'values'>, level: number): number;
export function version(): string;
