// What every reader of the page shares: its refusal, and the largest image it
// decodes (the command-line tool's default --max-pixels).

/** A file that is no image this page can read, or a damaged one. */
export class Unreadable extends Error {}

/** The most pixels, over all of a file's pages, decoded from one file. */
export const MAX_PIXELS = 100_000_000;

