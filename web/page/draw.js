// What the page draws from a page's preview: the image with its objects in
// colour, and every level's score over the histogram. All of it from the
// preview (a few megapixels at most), so that a change redraws at once.

export const OVERLAY = [255, 40, 160];  // the objects' colour, seen on gray and on most photographs

/** The preview as RGBA to draw on: 8-bit colour as it is, anything else gray as its levels. */
export function backdrop(preview, levels) {
  const n = preview.width * preview.height;
  const out = new Uint8ClampedArray(n * 4);
  const c = preview.channels;
  const colour = c >= 3 && preview.data.BYTES_PER_ELEMENT === 1;
  for (let i = 0; i < n; i++) {
    out[i * 4] = colour ? preview.data[i * c] : levels[i];
    out[i * 4 + 1] = colour ? preview.data[i * c + 1] : levels[i];
    out[i * 4 + 2] = colour ? preview.data[i * c + 2] : levels[i];
    out[i * 4 + 3] = 255;
  }
  return out;
}

/** The backdrop with the objects (non-zero bytes, or none) blended in at opacity a. */
export function paint(canvas, width, height, base, objects, a) {
  const out = new ImageData(width, height);
  const d = out.data;
  d.set(base);
  if (objects) {
    // Each channel's 256 blends, once per drawing rather than once per pixel.
    const blend = OVERLAY.map((c) => Uint8Array.from({ length: 256 }, (_, v) => Math.round(v * (1 - a) + c * a)));
    const [r, g, b] = blend;
    for (let i = 0, n = width * height; i < n; i++) {
      if (objects[i] === 0) continue;
      const o = i * 4;
      d[o] = r[d[o]];
      d[o + 1] = g[d[o + 1]];
      d[o + 2] = b[d[o + 2]];
    }
  }
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  canvas.getContext('2d').putImageData(out, 0, 0);
}

const SVG = 'http://www.w3.org/2000/svg';

function svg(name, attributes, parent) {
  const e = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (parent) parent.append(e);
  return e;
}

/**
 * The height the bars are scaled to: one or a few very tall bins (a
 * background, saturated pixels) would flatten the rest, so bins above half
 * again the fourth tallest are clipped.
 */
function barTop(histogram) {
  const sorted = [...histogram].sort((a, b) => b - a);
  return Math.min(sorted[0], 1.5 * sorted[3] || sorted[0]) || 1;
}

/**
 * Every level's score over the histogram, the chosen level marked, and
 * `mark(level)` to show another level (the one being tried).
 * `label(level)` is a level's value as shown.
 */
export function curve(page, name, label) {
  const W = 512, H = 190, left = 8, right = 8, top = 10, bottom = 4;
  const plotW = W - left - right, plotH = H - top - bottom;
  const x = (level) => left + ((level + 0.5) * plotW) / 256;
  const figure = document.createElement('figure');
  const root = svg('svg', { viewBox: `0 0 ${W} ${H}`, class: 'curve', role: 'img',
    'aria-label': `Score of each level over the histogram of ${name}` });
  const { histogram, result } = page;
  const most = barTop(histogram);
  let bars = '', clipped = '';
  for (let i = 0; i < 256; i++) {
    const h = (Math.min(histogram[i], most) / most) * plotH;
    const bar = `M${left + (i * plotW) / 256} ${top + plotH}v${-h}h${plotW / 256}v${h}z`;
    if (histogram[i] > most) clipped += bar;
    else if (h > 0) bars += bar;
  }
  svg('path', { d: bars || 'M0 0', class: 'bars' }, root);
  if (clipped) svg('path', { d: clipped, class: 'clipped' }, root).append(title('bins clipped to fit the rest'));
  const finite = [...result.scores].filter(Number.isFinite);
  const lo = Math.min(...finite), hi = Math.max(...finite);
  const y = (s) => top + plotH - (hi > lo ? ((s - lo) / (hi - lo)) * plotH : plotH / 2);
  let line = '';
  result.scores.forEach((s, i) => {
    if (Number.isFinite(s)) line += `${line ? 'L' : 'M'}${x(i).toFixed(2)} ${y(s).toFixed(2)}`;
  });
  if (line) svg('path', { d: line, class: 'score' }, root);
  if (result.found) svg('line', { x1: x(result.level), x2: x(result.level), y1: top, y2: top + plotH, class: 'mark' }, root);
  const tried = svg('line', { y1: top, y2: top + plotH, class: 'shown', visibility: 'hidden' }, root);
  figure.append(root);
  // The axis in the page's text, not the drawing's: readable however small the drawing is shown.
  const axis = document.createElement('div');
  axis.className = 'axis';
  for (const level of [0, 128, 255]) {
    const span = document.createElement('span');
    span.textContent = label(level);
    axis.append(span);
  }
  const caption = document.createElement('figcaption');
  caption.textContent = `${result.values.binned ? 'Value (binned into 256 levels)' : 'Gray level'}: `
    + (result.found ? `scores over the histogram; the chosen level, ${label(result.level)}, marked.`
      : 'scores over the histogram; no level scores above 0.');
  figure.append(axis, caption);
  const mark = (level) => {
    const other = level !== null && !(result.found && level === result.level);
    tried.setAttribute('visibility', other ? 'visible' : 'hidden');
    if (other) for (const a of ['x1', 'x2']) tried.setAttribute(a, x(level));
  };
  return { figure, mark };
}

function title(text) {
  const t = document.createElementNS(SVG, 'title');
  t.textContent = text;
  return t;
}
