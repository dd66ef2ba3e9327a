// The page: images chosen or dropped are decoded, thresholded and drawn here,
// in the page; nothing is sent anywhere. The core module is inside this
// script (a page opened from file:// may fetch nothing).
import { encode as encodePng } from 'fast-png';
import { zipSync } from 'fflate';
import createCore from '../../build-wasm/web/pellwick-core.mjs';
import wasm from '../../build-wasm/web/pellwick-core.wasm';
import { bind, PellwickError } from '../api.js';
import { decodeFile, Unreadable } from './decode.js';

const OVERLAY = [255, 40, 160];  // the objects' colour, seen on gray and on most photographs

const $ = (selector) => document.querySelector(selector);
const shown = [];  // { name, item, element } per image, in the order chosen

const ready = createCore({ wasmBinary: wasm, locateFile: (name) => name }).then(bind);

function dark() {
  return document.querySelector('input[name="objects"]:checked').value === 'dark';
}

function side() {
  return dark() ? 'dark' : 'bright';
}

function opacity() {
  return Number($('#opacity').value) / 100;
}

async function thresholdFiles(files) {
  const pw = await ready;
  const list = [...files];
  $('#status').textContent = `Thresholding ${list.length} image${list.length === 1 ? '' : 's'}…`;
  for (const file of list) {
    const element = document.createElement('article');
    element.className = 'result';
    $('#results').append(element);
    const entry = { name: file.name, element, item: null };
    shown.push(entry);
    try {
      const { image, pages } = await decodeFile(file);
      const result = pw.choose(image, { objects: true, side: side() });
      entry.item = { image, pages, result, scores: result.scores, levels: pw.levelsOf(image),
        histogram: pw.histogram(image) };
      entry.item.values = Array.from({ length: 256 }, (_, level) => pw.valueOfLevel(image, result, level));
      render(entry, pw);
    } catch (e) {
      if (!(e instanceof Unreadable || e instanceof PellwickError)) console.warn(e);
      renderError(entry, e instanceof Unreadable || e instanceof PellwickError ? e.message
        : 'this file could not be read');
    }
  }
  summarise();
  $('#status').textContent = `Done: ${shown.length} image${shown.length === 1 ? '' : 's'}.`;
}

function heading(entry) {
  const h = document.createElement('h2');
  h.textContent = entry.name;
  return h;
}

function renderError(entry, message) {
  const { element } = entry;
  element.replaceChildren(heading(entry));
  element.dataset.file = entry.name;
  element.dataset.level = '';
  element.dataset.value = '';
  element.dataset.found = 'false';
  const p = document.createElement('p');
  p.className = 'level error';
  p.setAttribute('role', 'alert');
  p.textContent = `${entry.name}: cannot be thresholded: ${message}`;
  element.append(p);
}

function units(item, level) {
  const v = item.values[level];
  return Number.isInteger(v) ? String(v) : v.toPrecision(6);
}

function render(entry, pw) {
  const { element, item } = entry;
  const { result, image } = item;
  element.dataset.file = entry.name;
  element.dataset.level = result.found ? String(result.level) : '';
  element.dataset.value = result.found ? String(result.value) : '';
  element.dataset.found = String(result.found);
  element.dataset.fragile = String(result.fragile);
  const text = document.createElement('p');
  text.className = 'level';
  text.textContent = !result.found ? `${entry.name}: no threshold (${result.reasonText})`
    : result.values.binned ? `${entry.name}: value ${units(item, result.level)} (level ${result.level})`
      : `${entry.name}: level ${result.level}`;
  if (item.pages > 1) text.textContent += `; page 1 of ${item.pages}`;
  const notes = [];
  if (result.fragile) {
    const note = document.createElement('p');
    note.className = 'fragile';
    note.textContent = `Fragile: this level lies where pixels are densest (margin ${result.margin.toFixed(2)}), `
      + 'not between two classes; on a noisy image another noise draw may move it.';
    notes.push(note);
  }

  const canvas = document.createElement('canvas');
  canvas.width = image.width;
  canvas.height = image.height;
  canvas.setAttribute('role', 'img');
  const views = document.createElement('div');
  views.className = 'views';
  views.append(canvas, curve(item, entry.name));

  const mask = button('Download mask (PNG)', () => download(maskPng(item), baseName(entry.name) + '-mask.png', 'image/png'));
  const csv = button('Download scores (CSV)', () => download(scoresCsv(item), baseName(entry.name) + '-scores.csv', 'text/csv'));
  mask.className = 'mask';
  csv.className = 'scores';
  element.replaceChildren(heading(entry), text, ...notes, views, mask, csv);
  item.canvas = canvas;
  item.pw = pw;
  draw(item);
}

function baseName(name) {
  return name.replace(/\.[^.]*$/, '');
}

function button(label, onClick) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label;
  b.addEventListener('click', onClick);
  return b;
}

/** The image, gray as its levels (colour as it is), with the objects in colour at the chosen opacity. */
function draw(item) {
  const { image, levels, result, canvas } = item;
  const n = image.width * image.height;
  const out = new ImageData(image.width, image.height);
  const colour = image.channels >= 3;  // only 8-bit images have colour channels
  const a = opacity();
  const objects = item.result.objects;
  for (let i = 0; i < n; i++) {
    let r, g, b;
    if (colour) {
      const c = image.channels;
      r = image.data[i * c];
      g = image.data[i * c + 1];
      b = image.data[i * c + 2];
    } else {
      r = g = b = levels[i];
    }
    if (result.found && objects[i]) {
      r = Math.round(r * (1 - a) + OVERLAY[0] * a);
      g = Math.round(g * (1 - a) + OVERLAY[1] * a);
      b = Math.round(b * (1 - a) + OVERLAY[2] * a);
    }
    out.data[i * 4] = r;
    out.data[i * 4 + 1] = g;
    out.data[i * 4 + 2] = b;
    out.data[i * 4 + 3] = 255;
  }
  canvas.getContext('2d').putImageData(out, 0, 0);
  canvas.setAttribute('aria-label', result.found
    ? `The image with its ${dark() ? 'dark' : 'bright'} objects marked in colour`
    : 'The image; no objects are marked');
}

const SVG = 'http://www.w3.org/2000/svg';

function svg(name, attributes, parent) {
  const e = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (parent) parent.append(e);
  return e;
}

/** Every level's score over the histogram of the levels, the chosen level marked. */
function curve(item, name) {
  const W = 512, H = 220, left = 8, right = 8, top = 10, bottom = 34;
  const plotW = W - left - right, plotH = H - top - bottom;
  const figure = document.createElement('figure');
  const root = svg('svg', { viewBox: `0 0 ${W} ${H}`, class: 'curve', role: 'img',
    'aria-label': `Score of each level over the histogram of ${name}` });
  const { histogram } = item;
  const most = Math.max(...histogram) || 1;
  let bars = '';
  for (let i = 0; i < 256; i++) {
    const h = (histogram[i] / most) * plotH;
    if (h > 0) bars += `M${left + (i * plotW) / 256} ${top + plotH}v${-h}h${plotW / 256}v${h}z`;
  }
  svg('path', { d: bars || 'M0 0', class: 'bars' }, root);
  const finite = [...item.scores].filter(Number.isFinite);
  const lo = Math.min(...finite), hi = Math.max(...finite);
  const y = (s) => top + plotH - (hi > lo ? ((s - lo) / (hi - lo)) * plotH : plotH / 2);
  let line = '';
  item.scores.forEach((s, i) => {
    if (Number.isFinite(s)) line += `${line ? 'L' : 'M'}${(left + ((i + 0.5) * plotW) / 256).toFixed(2)} ${y(s).toFixed(2)}`;
  });
  if (line) svg('path', { d: line, class: 'score' }, root);
  if (item.result.found) {
    const x = left + ((item.result.level + 0.5) * plotW) / 256;
    svg('line', { x1: x, x2: x, y1: top, y2: top + plotH, class: 'mark' }, root);
  }
  for (const [level, anchor] of [[0, 'start'], [128, 'middle'], [255, 'end']]) {
    const t = svg('text', { x: left + (level === 255 ? plotW : (level * plotW) / 256), y: H - 18, 'text-anchor': anchor }, root);
    t.textContent = units(item, level);
  }
  const caption = svg('text', { x: W / 2, y: H - 3, 'text-anchor': 'middle' }, root);
  caption.textContent = item.result.values.binned ? 'value (binned into 256 levels)' : 'gray level';
  figure.append(root);
  const figcaption = document.createElement('figcaption');
  figcaption.textContent = item.result.found
    ? `Scores over the histogram; the chosen level, ${units(item, item.result.level)}, marked.`
    : 'Scores over the histogram; no level scores above 0.';
  figure.append(figcaption);
  return figure;
}

function maskPng(item) {
  const { image, result } = item;
  return encodePng({ width: image.width, height: image.height, data: result.objects, depth: 8, channels: 1 });
}

function scoresCsv(item) {
  const rows = ['level,value,score'];
  item.scores.forEach((s, level) => rows.push(`${level},${item.values[level]},${s}`));
  return rows.join('\n') + '\n';
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function summarise() {
  const rows = shown.filter((e) => e.element.isConnected);
  $('#summary').hidden = rows.length < 2;
  const body = $('#summary tbody');
  body.replaceChildren(...rows.map((e) => {
    const tr = document.createElement('tr');
    const r = e.item?.result;
    for (const text of [e.name, r?.found ? units(e.item, r.level) : r ? 'none' : 'unreadable', r?.found ? String(r.level) : '']) {
      const td = document.createElement('td');
      td.textContent = text;
      tr.append(td);
    }
    return tr;
  }));
}

function allMasks() {
  const files = {};
  for (const e of shown) {
    if (!e.item) continue;
    let name = baseName(e.name) + '-mask.png';
    for (let k = 2; name in files; k++) name = `${baseName(e.name)}-${k}-mask.png`;
    files[name] = maskPng(e.item);
  }
  download(zipSync(files), 'masks.zip', 'application/zip');
}

function redrawAll(recompute) {
  for (const e of shown) {
    if (!e.item) continue;
    if (recompute) {
      const { result, image } = e.item;
      result.objects = e.item.pw.objects(image, result, { side: side() });
    }
    draw(e.item);
  }
}

$('#files').addEventListener('change', (event) => {
  thresholdFiles(event.target.files).finally(() => { event.target.value = ''; });
});
const drop = $('#drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  thresholdFiles(event.dataTransfer.files);
});
for (const radio of document.querySelectorAll('input[name="objects"]')) {
  radio.addEventListener('change', () => redrawAll(true));
}
$('#opacity').addEventListener('input', () => {
  $('#opacity-value').textContent = `${$('#opacity').value} %`;
  redrawAll(false);
});
$('#all-masks').addEventListener('click', allMasks);
ready.then((pw) => {
  document.body.dataset.ready = 'true';
  $('#status').textContent = `Ready (pellwick ${pw.version()}).`;
}, (e) => {
  $('#status').textContent = `The page could not start: ${e.message ?? e}`;
});
