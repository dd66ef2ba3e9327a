/** pellwick: gray-level thresholds by the exponential conditional entropy of co-occurrence matrices. */

/**
 * Pixels with their shape: one channel of any of these arrays, 8-bit RGB/RGBA
 * (Uint8Array, 3 or 4 channels) or 16-bit RGB/RGBA (Uint16Array, 3 or 4
 * channels), channels interleaved; `planes` planes of one size one after
 * another make a stack.
 */
export interface Pixels {
  data: Uint8Array | Uint8ClampedArray | Int8Array | Uint16Array | Int16Array | Uint32Array | Int32Array
    | Float32Array | Float64Array;
  width: number;
  height: number;
  /** 1 (gray), 3 (RGB) or 4 (RGBA, alpha ignored); by default from data.length for 8-bit data, else 1. */
  channels?: number;
  /** The planes of a stack (default 1): pairs lie within a plane. */
  planes?: number;
}

export type Image = Pixels | ImageData;

/**
 * Which values the 256 levels are bins of (binned types: all but 8-bit gray
 * and colour): 'own', the smallest..largest value among the pixels that
 * count (the default); 'full', the type's whole range (not for floating
 * point); [lo, hi], a fixed range; 'pLO..pHI', percentiles of the counted
 * samples, such as 'p0.1..p99.9'.
 */
export type Values = 'own' | 'full' | [number, number] | `p${number}..p${number}`;

export interface Options {
  /** width * height bytes, non-zero where the pixel counts (every plane); a pair counts when both pixels do. */
  mask?: Uint8Array;
  values?: Values;
  /** How colour becomes gray (default 'bt601'); alpha is ignored. */
  gray?: 'bt601' | 'bt709' | 'mean' | 'red' | 'green' | 'blue';
  /** Which side of the level is object: 'bright' (above it, the default) or 'dark' (up to it). */
  side?: 'bright' | 'dark';
  /** @deprecated side: 'dark'. */
  dark?: boolean;
  /** Stacks: 'pooled' (one level for all planes, the default) or 'separate' (a level and value range per plane). */
  stack?: 'pooled' | 'separate';
  /** 3: a 3x3 median first (edges replicated); none by default. */
  median?: 3;
}

export interface ChooseOptions extends Options {
  /** The candidate levels, start..end within 0..255 (default 0..255); integers, not wrapped. */
  start?: number;
  end?: number;
  /** Also give the objects, width * height (* planes) bytes (see objects). */
  objects?: boolean;
  /** Hears each stage's start (fraction 0) and end (1), synchronously: 'choose', then 'objects' when asked for. */
  onProgress?: (progress: Progress) => void;
}

/** A stage of choose() starting (0) or ending (1). */
export interface Progress {
  stage: 'choose' | 'objects';
  fraction: number;
}

/** @deprecated ChooseOptions. */
export type ThresholdOptions = ChooseOptions;

/** The value range that levels are bins of. */
export interface ValueRange {
  binned: boolean;
  fixed: boolean;
  min: number;
  max: number;
}

/** Why there is no threshold (or 'found'). */
export type Reason = 'found' | 'no-pixels' | 'one-level' | 'no-pairs' | 'no-score';

/** The threshold of an image, as every pellwick interface names it. */
export interface Choice {
  /** Whether a level scores above 0. */
  found: boolean;
  /** 0..255: the best candidate, the lowest on ties; the candidates' first when none was found. */
  level: number;
  /** The level in the image's units: pixel > value is the bright side, pixel <= value the dark one. */
  value: number;
  score: number;
  /** The value range the levels are bins of. */
  values: ValueRange;
  reason: Reason;
  /** The core's short English text for the reason. */
  reasonText: string;
  /** The run of candidates around the level scoring at least 99 % of its score. */
  plateau: [number, number];
  /**
   * How far the level lies from where the pixels are, 0..1: near 1 it lies in
   * a valley of the histogram, between the classes; near 0 where pixels are
   * densest, inside one class, where another noise draw of a noisy image may
   * move it across that class. 0 when none was found.
   */
  margin: number;
  /**
   * Whether the margin is below 0.33: the level is likely inside a class
   * rather than between two. Nothing is printed: show it to the user, smooth
   * the image (median: 3) or check the objects.
   */
  fragile: boolean;
  /** Every level's score, from the same scan. */
  scores: Float64Array;
  /** With objects: true in the options. */
  objects?: Uint8Array;
}

/**
 * threshold()'s result, under the names of version 1.
 * @deprecated choose(), whose `level` is this `bin` and whose `value` is this `level`.
 */
export interface Threshold {
  found: boolean;
  /** The level in the image's units (choose()'s `value`); null when none was found. */
  level: number | null;
  /** The level, 0..255 (choose()'s `level`); null when none was found. */
  bin: number | null;
  score: number;
  values: ValueRange;
  objects?: Uint8Array;
}

/** A matrix's choice (choose(matrix, start, end)). */
export interface MatrixChoice {
  level: number;
  score: number;
  found: boolean;
}

/**
 * A refused call: a bad shape, mask, value range, option, level or matrix
 * cell; `status` is the C interface's (-2 sizes and planes, -4 levels:
 * start, end, level and a result's level, each an integer Number within
 * int32 and then within 0..255, -5 channels, -6 matrix cells, -7 memory,
 * -9 value ranges, -10 masks, -11 options: gray, side, stack, median).
 * Arguments of the wrong kind (no image or an image without a typed array
 * of a listed kind, no matrix, no result, options that are no object) throw
 * a TypeError naming the argument.
 */
export class PellwickError extends Error {
  status: number;
}

/** A matrix: 65536 counts, each an integer within int32 (Numbers, or BigInts of a BigInt64Array). */
export type Matrix = ArrayLike<number> | ArrayLike<bigint>;

/** The threshold of an image; with stack: 'separate', one per plane. Options may be null or left out. */
export function choose(image: Image, options?: (ChooseOptions & { stack?: 'pooled' }) | null): Choice;
export function choose(image: Image, options: ChooseOptions & { stack: 'separate' }): Choice[];
/** The level a matrix's scan chooses among start..end. */
export function choose(matrix: Matrix, start?: number, end?: number): MatrixChoice;
/** @deprecated choose(image, options). */
export function threshold(image: Image, options?: ThresholdOptions | null): Threshold;
/**
 * The objects of a result (or of one result per plane), width * height *
 * planes bytes: 255 for the objects on the options' side, 0 for the rest,
 * for pixels outside the mask or without a level (NaN, infinite), and
 * everywhere when no level was found.
 */
export function objects(image: Image, result: Choice | Choice[] | Threshold, options?: Options | null): Uint8Array;
/** @deprecated objects(), which gives the core's answer for every pixel. */
export function isObject(level: number, bin: number, dark?: boolean): boolean;
/** Pixels per level (256 counts) among those that count, over every plane. */
export function histogram(image: Image, options?: Options | null): Float64Array;
/** Each pixel's level, width * height * planes bytes; 0 for pixels without one (NaN, infinite). */
export function levelsOf(image: Image, options?: Options | null): Uint8Array;
/** 65536 counts, [a * 256 + b]: a pixel of level a beside one of level b (right and lower neighbours). */
export function cooccurrence(image: Image, options?: Options | null): Float64Array;
/** Every level's score, of an image or of 65536 counts (each a 32-bit integer). */
export function scores(imageOrMatrix: Image | Matrix, options?: (Options & { stack?: 'pooled' }) | null): Float64Array;
/** With stack: 'separate', one array per plane. */
export function scores(image: Image, options: Options & { stack: 'separate' }): Float64Array[];
export function select(matrix: Matrix, start?: number, end?: number): number;
/** The value of a level (0..255) in an image's units, under a result's value range. */
export function valueOfLevel(image: Image, result: Pick<Choice, 'values'>, level: number): number;
export function version(): string;
