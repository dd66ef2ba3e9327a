// The page: images chosen or dropped are decoded and thresholded in a worker
// (worker.js) and drawn here from their previews; nothing is sent anywhere.
// The core module is inside this script and the worker's (a page opened from
// file:// may fetch nothing), which is why the worker starts from its text.
import { zipSync } from 'fflate';
import createCore from '../../build-wasm/web/pellwick-core.mjs';
import wasm from '../../build-wasm/web/pellwick-core.wasm';
import workerSource from '../../build-wasm/web/page-worker.txt';
import { bind } from '../api.js';
import { backdrop, curve, paint } from './draw.js';

const $ = (selector) => document.querySelector(selector);
const shown = [];  // { name, file, element, pages, page, pooled, shown } per image, in the order chosen

const ready = createCore({ wasmBinary: wasm, locateFile: (name) => name }).then(bind);

function side() {
  return document.querySelector('input[name="objects"]:checked').value;
}

function opacity() {
  return Number($('#opacity').value) / 100;
}

/** The value range asked for, as the package's `values` option; the core reads it. */
function values() {
  const mode = $('#values').value;
  const lo = $('#values-lo').value.trim(), hi = $('#values-hi').value.trim();
  if (mode === 'fixed') return [lo === '' ? NaN : Number(lo), hi === '' ? NaN : Number(hi)];
  if (mode === 'percentiles') return `p${lo}..p${hi}`;
  return mode;
}

function settings() {
  return { side: side(), values: values(), mask: $('#mask-file').files[0] ?? null };
}

// The worker and the jobs it owes answers to. Cancel (or a worker that dies)
// ends it and every job; the next job starts a new one.
class Stopped extends Error {}
class Refused extends Error {}
let worker = null;
let workerUrl = null;
const waiting = new Map();  // job id: { resolve, reject, onProgress }
let nextId = 1;

function work(job, onProgress) {
  if (!worker) {
    workerUrl ??= URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
    worker = new Worker(workerUrl);
    worker.onmessage = ({ data }) => {
      const w = waiting.get(data.id);
      if (!w) return;
      if (data.type === 'progress') {
        w.onProgress?.(data.fraction);
        return;
      }
      waiting.delete(data.id);
      if (data.type === 'done') w.resolve(data);
      else w.reject(new Refused(data.message));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      stopWork(`the work stopped (${event.message || 'the browser ended it'})`);
    };
  }
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject, onProgress });
    worker.postMessage({ ...job, id });
  });
}

function stopWork(why) {
  worker?.terminate();
  worker = null;
  for (const w of waiting.values()) w.reject(new Stopped(why));
  waiting.clear();
}

// Progress over all images being thresholded.
const tally = { total: 0, done: 0, batches: 0 };

function overall(fraction) {
  $('#overall').value = tally.total ? (tally.done + fraction) / tally.total : 0;
}

function busy(on) {
  tally.batches += on ? 1 : -1;
  if (tally.batches === 0) tally.total = tally.done = 0;
  // An idle worker's module keeps the memory of the largest image it read: let it all go.
  if (tally.batches === 0 && waiting.size === 0) {
    worker?.terminate();
    worker = null;
  }
  $('#overall').hidden = tally.batches === 0;
  $('#cancel').disabled = tally.batches === 0;
}

async function thresholdFiles(files) {
  const entries = [...files].map((file) => {
    const element = document.createElement('article');
    element.className = 'result';
    $('#results').append(element);
    const entry = { name: file.name, file, element, pages: null, page: 0, pooled: false, shown: null };
    shown.push(entry);
    return entry;
  });
  await thresholdEntries(entries);
}

async function thresholdEntries(entries) {
  const pw = await ready;
  busy(true);
  tally.total += entries.length;
  const plural = (n) => `${n} image${n === 1 ? '' : 's'}`;
  $('#status').textContent = `Thresholding ${plural(entries.length)}…`;
  let stopped = null;
  for (const entry of entries) {
    if (stopped) {
      renderError(entry, `not thresholded: ${stopped}`, true);
      continue;
    }
    const bar = pending(entry);
    try {
      const answer = await work({ kind: 'threshold', file: entry.file, pooled: entry.pooled, ...settings() },
        (fraction) => { bar.value = fraction; overall(fraction); });
      entry.pages = answer.pages;
      entry.page = Math.min(entry.page, entry.pages.length - 1);
      entry.shown = null;
      render(entry, pw);
    } catch (e) {
      if (e instanceof Stopped) stopped = e.message;
      else if (!(e instanceof Refused)) console.warn(e);
      renderError(entry, e instanceof Stopped ? `not thresholded: ${e.message}`
        : `cannot be thresholded: ${e instanceof Refused ? e.message : 'this file could not be read'}`, e instanceof Stopped);
    }
    tally.done++;
    overall(0);
  }
  busy(false);
  summarise();
  const left = entries.filter((e) => e.element.dataset.cancelled === 'true').length;
  $('#status').textContent = stopped ? `Cancelled: ${plural(left)} not thresholded (${stopped}).`
    : `Done: ${plural(shown.length)}.`;
}

function heading(entry) {
  const h = document.createElement('h2');
  h.textContent = entry.name;
  return h;
}

/** The element while its image is read: the name and its progress. */
function pending(entry) {
  const bar = document.createElement('progress');
  bar.max = 1;
  bar.value = 0;
  bar.setAttribute('aria-label', `Progress of ${entry.name}`);
  entry.element.replaceChildren(heading(entry), bar);
  delete entry.element.dataset.found;
  return bar;
}

function renderError(entry, message, cancelled = false) {
  const { element } = entry;
  element.replaceChildren(heading(entry));
  Object.assign(element.dataset, { file: entry.name, level: '', value: '', found: 'false', shown: '',
    cancelled: String(cancelled) });
  entry.pages = null;
  const p = document.createElement('p');
  p.className = 'level error';
  p.setAttribute('role', 'alert');
  p.textContent = `${entry.name}: ${message}`;
  element.append(p);
}

function units(page, level) {
  const v = page.values[level];
  return Number.isInteger(v) ? String(v) : v.toPrecision(6);
}

/** The level drawn and downloaded: the one tried, or the chosen one. */
function levelShown(entry) {
  const { result } = entry.pages[entry.page];
  return entry.shown ?? (result.found ? result.level : null);
}

function render(entry, pw) {
  const { element } = entry;
  const page = entry.pages[entry.page];
  const { result } = page;
  Object.assign(element.dataset, { file: entry.name, level: result.found ? String(result.level) : '',
    value: result.found ? String(result.value) : '', found: String(result.found), fragile: String(result.fragile),
    cancelled: 'false', page: String(entry.page + 1) });
  const text = document.createElement('p');
  text.className = 'level';
  text.textContent = !result.found ? `${entry.name}: no threshold (${result.reasonText})`
    : result.values.binned ? `${entry.name}: value ${units(page, result.level)} (level ${result.level})`
      : `${entry.name}: level ${result.level}`;
  if (entry.pages.length > 1) text.textContent += `; page ${entry.page + 1} of ${entry.pages.length}`;
  const parts = [heading(entry), text];
  if (result.fragile) {
    const note = document.createElement('p');
    note.className = 'fragile';
    note.textContent = `Fragile: this level lies where pixels are densest (margin ${result.margin.toFixed(2)}), `
      + 'not between two classes; on a noisy image another noise draw may move it.';
    parts.push(note);
  }
  if (entry.pages.length > 1) parts.push(pageControls(entry, pw));

  const canvas = document.createElement('canvas');
  canvas.setAttribute('role', 'img');
  const views = document.createElement('div');
  views.className = 'views';
  const plot = curve(page, entry.name, (level) => units(page, level));
  views.append(canvas, plot.figure);
  entry.canvas = canvas;
  entry.mark = plot.mark;
  entry.pw = pw;

  const mask = button('Download mask (PNG)', () => downloadMask(entry));
  const csv = button('Download scores (CSV)', () => download(scoresCsv(page), baseName(entry.name) + '-scores.csv', 'text/csv'));
  mask.className = 'mask';
  csv.className = 'scores';
  element.replaceChildren(...parts, views, levelControls(entry), mask, csv);
  show(entry);
}

/** A page selector, and whether all pages share one level (the core's pooled stack) or each has its own. */
function pageControls(entry, pw) {
  const box = document.createElement('div');
  box.className = 'pages';
  const label = document.createElement('label');
  label.textContent = 'Page ';
  const select = document.createElement('select');
  select.className = 'page';
  entry.pages.forEach((_, k) => select.append(new Option(`${k + 1} of ${entry.pages.length}`, String(k))));
  select.value = String(entry.page);
  select.addEventListener('change', () => {
    entry.page = Number(select.value);
    entry.shown = null;
    render(entry, pw);
    summarise();
  });
  label.append(select);
  const pooled = document.createElement('label');
  const box2 = document.createElement('input');
  box2.type = 'checkbox';
  box2.className = 'pooled';
  box2.checked = entry.pooled;
  box2.addEventListener('change', () => {
    entry.pooled = box2.checked;
    thresholdEntries([entry]);
  });
  pooled.append(box2, ' one level for all pages');
  box.append(label, pooled);
  return box;
}

/** A slider and a number box to try another level than the chosen one, and a reset to it. */
function levelControls(entry) {
  const { result } = entry.pages[entry.page];
  const box = document.createElement('div');
  box.className = 'tune';
  const label = document.createElement('label');
  label.textContent = 'Level ';
  const slider = document.createElement('input');
  Object.assign(slider, { type: 'range', min: 0, max: 255, step: 1, className: 'level-slider' });
  const number = document.createElement('input');
  Object.assign(number, { type: 'number', min: 0, max: 255, step: 1, className: 'level-number' });
  number.setAttribute('aria-label', 'Level, 0 to 255');
  const value = document.createElement('output');
  value.className = 'level-value';
  const reset = button('Reset', () => setShown(entry, null));
  reset.className = 'reset';
  reset.title = 'Back to the chosen level';
  label.append(slider);
  box.append(label, number, value, reset);
  for (const input of [slider, number]) {
    input.disabled = !result.found;
    input.addEventListener('input', () => {
      const level = Number(input.value);
      if (input.value !== '' && Number.isInteger(level) && level >= 0 && level <= 255) setShown(entry, level);
    });
  }
  entry.tune = { slider, number, value, reset };
  return box;
}

function setShown(entry, level) {
  const { result } = entry.pages[entry.page];
  entry.shown = level === null || (result.found && level === result.level) ? null : level;
  show(entry);
}

/** The level shown in the controls, the curve and the image. */
function show(entry) {
  const page = entry.pages[entry.page];
  const level = levelShown(entry);
  const { slider, number, value, reset } = entry.tune;
  entry.element.dataset.shown = level === null ? '' : String(level);
  if (level !== null) {
    slider.value = String(level);
    if (document.activeElement !== number) number.value = String(level);
  }
  value.textContent = level === null ? 'no level' : page.result.values.binned ? `value ${units(page, level)}` : '';
  reset.disabled = entry.shown === null;
  entry.mark(level);
  draw(entry);
}

/** The preview with the objects of the level shown, at the opacity asked for. */
function draw(entry) {
  const page = entry.pages[entry.page];
  const { preview, result } = page;
  const { pw } = entry;
  page.base ??= backdrop(preview, preview.channels >= 3 && preview.data.BYTES_PER_ELEMENT === 1 ? null
    : pw.levelsOf(preview));
  const level = levelShown(entry);
  const key = `${level}/${side()}`;
  if (page.key !== key) {
    page.objects = level === null ? null
      : pw.objects(preview, { found: true, level, values: result.values }, { side: side(), mask: preview.mask });
    page.key = key;
  }
  paint(entry.canvas, preview.width, preview.height, page.base, page.objects, opacity());
  entry.canvas.setAttribute('aria-label', level !== null
    ? `The image with its ${side()} objects marked in colour` : 'The image; no objects are marked');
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

/** The full-size mask of the page and level shown, made by the worker from the file. */
async function maskPng(entry) {
  const page = entry.pages[entry.page];
  const level = levelShown(entry);
  const { side: objects, mask } = settings();
  const answer = await work({ kind: 'mask', file: entry.file, page: entry.page, level, range: page.result.values,
    side: objects, mask });
  return answer.png;
}

async function downloadMask(entry) {
  try {
    download(await maskPng(entry), baseName(entry.name) + '-mask.png', 'image/png');
  } catch (e) {
    $('#status').textContent = `The mask of ${entry.name} was not made: ${e.message}`;
  }
}

function scoresCsv(page) {
  const rows = ['level,value,score'];
  page.result.scores.forEach((s, level) => rows.push(`${level},${page.values[level]},${s}`));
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
    const page = e.pages?.[e.page];
    const r = page?.result;
    for (const text of [e.name, r?.found ? units(page, r.level) : r ? 'none' : 'unreadable', r?.found ? String(r.level) : '']) {
      const td = document.createElement('td');
      td.textContent = text;
      tr.append(td);
    }
    return tr;
  }));
}

async function allMasks() {
  const files = {};
  try {
    for (const e of shown) {
      if (!e.pages) continue;
      let name = baseName(e.name) + '-mask.png';
      for (let k = 2; name in files; k++) name = `${baseName(e.name)}-${k}-mask.png`;
      $('#status').textContent = `Making the mask of ${e.name}…`;
      files[name] = await maskPng(e);
    }
  } catch (e) {
    $('#status').textContent = `The masks were not made: ${e.message}`;
    return;
  }
  $('#status').textContent = `Done: ${Object.keys(files).length} masks.`;
  download(zipSync(files, { level: 0 }), 'masks.zip', 'application/zip');  // PNGs are compressed already
}

function redrawAll() {
  for (const e of shown) if (e.pages) draw(e);
}

/** Options that change the levels: every image again. */
function rethresholdAll() {
  const entries = shown.filter((e) => e.element.isConnected);
  if (entries.length) thresholdEntries(entries);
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
for (const radio of document.querySelectorAll('input[name="objects"]')) radio.addEventListener('change', redrawAll);
$('#opacity').addEventListener('input', () => {
  $('#opacity-value').textContent = `${$('#opacity').value} %`;
  redrawAll();
});
$('#values').addEventListener('change', () => {
  const mode = $('#values').value;
  $('#values-bounds').hidden = mode === 'own' || mode === 'full';
  if (mode === 'percentiles' && $('#values-lo').value === '' && $('#values-hi').value === '') {
    $('#values-lo').value = '0.1';
    $('#values-hi').value = '99.9';
  }
  rethresholdAll();
});
for (const id of ['#values-lo', '#values-hi']) $(id).addEventListener('change', rethresholdAll);
$('#mask-file').addEventListener('change', () => {
  $('#mask-clear').disabled = !$('#mask-file').files.length;
  rethresholdAll();
});
$('#mask-clear').addEventListener('click', () => {
  $('#mask-file').value = '';
  $('#mask-clear').disabled = true;
  rethresholdAll();
});
$('#cancel').addEventListener('click', () => stopWork('cancelled'));
$('#all-masks').addEventListener('click', allMasks);
ready.then((pw) => {
  document.body.dataset.ready = 'true';
  $('#status').textContent = `Ready (pellwick ${pw.version()}).`;
}, (e) => {
  $('#status').textContent = `The page could not start: ${e.message ?? e}`;
});
