// pellwick for JavaScript: gray-level thresholds by the exponential
// conditional entropy of an image's co-occurrence matrix, computed by the
// same C++ core as the Java, C and Python interfaces (compiled to
// WebAssembly), so that the levels are the same, bit for bit. The functions
// are api.js's, over the module loaded once, here.
import createCore from './pellwick-core.mjs';
import { bind } from './api.js';

export { PellwickError, isObject } from './api.js';

const inNode = typeof process === 'object' && typeof process.versions?.node === 'string';

async function nodeBytes() {
  // The module's own loader is for browsers: under Node, hand it its bytes.
  const { readFile } = await import('node:fs/promises');
  return readFile(new URL('./pellwick-core.wasm', import.meta.url));
}

export const {
  choose, threshold, objects, histogram, levelsOf, cooccurrence, scores, select, valueOfLevel, version,
} = bind(await createCore(inNode ? { wasmBinary: await nodeBytes() } : {}));
