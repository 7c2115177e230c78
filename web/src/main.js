// The page: takes a file, reads the settings as plim reads its answers,
// filters with plim's own filter (WebAssembly), and lets its user hear, see
// and download the result. A file up to MAIN_THREAD_BYTES is filtered here
// at once as a setting moves; a larger one in a worker, with progress.
import { simd } from "wasm-feature-detect";
import { instantiate } from "./engine.js";
import { readSound, splitChannels, soundFile, FileRefused } from "./wav.js";
import { commandLines, filteredName, resampleLine, trimLine } from "./commands.js";
import { prepare, measurePrepared } from "./figures.js";
import { readClickHeight, heightRefused, figureTexts } from "./figures_text.js";
import { runAnswers, filterRuns, splitRun } from "./runs.js";
import { createEveryLimit } from "./every_limit.js";
import { createPlot, fitView } from "./plot.js";
import { createPlayer } from "./audio.js";
import { readRun, createRateField, FIRST_RUN, SECOND_RUN, MIN_RATE, MAX_RATE } from "./settings.js";
import { createClickIndex, viewSummary } from "./summary.js";
import { spacePlays } from "./keys.js";
import { createClickFinder } from "./clicks.js";
import { formatTime } from "./time.js";

const MAIN_THREAD_BYTES = 32 << 20;
const MAX_FILE_BYTES = 768 << 20;
const MIN_VIEW = 16;

const $ = (id) => document.getElementById(id);
const ui = {
  drop: $("drop"), file: $("file"), fileName: $("file-name"), rate: $("rate"), rateStatus: $("rate-status"),
  fileStatus: $("file-status"),
  progressLine: $("progress-line"), progress: $("progress"),
  factor: $("factor"), factorSlider: $("factor-slider"), factorBeyond: $("factor-beyond"),
  limit: $("limit"), limitSlider: $("limit-slider"), limitBeyond: $("limit-beyond"),
  reading: $("reading"), command: $("command"),
  secondRun: $("second-run"), split: $("split"), secondSettings: $("second-settings"),
  secondFactor: $("second-factor"), secondFactorSlider: $("second-factor-slider"), secondFactorBeyond: $("second-factor-beyond"),
  secondLimit: $("second-limit"), secondLimitSlider: $("second-limit-slider"), secondLimitBeyond: $("second-limit-beyond"),
  clickHeight: $("click-height"), figuresStatus: $("figures-status"),
  sweepChart: $("sweep-chart"), sweepRows: $("sweep-rows"), sweepStatus: $("sweep-status"),
  figure: { found: $("figure-found"), level: $("figure-level"), treble: $("figure-treble"), left: $("figure-left") },
  play: $("play"), switch: $("switch"), loop: $("loop"), stretch: $("stretch"), position: $("position"),
  zoomIn: $("zoom-in"), zoomOut: $("zoom-out"), panLeft: $("pan-left"), panRight: $("pan-right"),
  whole: $("whole"), channel: $("channel"), viewStatus: $("view-status"), plot: $("plot"),
  previousClick: $("previous-click"), nextClick: $("next-click"), goTo: $("go-to"), go: $("go"), goToForm: $("go-to-form"),
  listenAround: $("listen-around"), clickStatus: $("click-status"),
  download: $("download"), downloadStatus: $("download-status"),
};

const page = {
  module: null, engine: null, unit: "",
  sound: null, inputs: null, outputs: null, reading: null, prepared: null, figures: null,
  worker: null, request: 0, busy: false, again: false,
  view: { from: 0, to: 0 }, channel: 0, clicks: [], around: null,
};

const rateField = createRateField(ui.rate, ui.rateStatus);
const plot = createPlot(ui.plot, (from, to) => setView(from, to), () => draw());
const everyLimit = createEveryLimit({ chart: ui.sweepChart, tbody: ui.sweepRows, status: ui.sweepStatus, pick: pickLimit });
const player = createPlayer(showPlayer);
const finder = createClickFinder(ui, {
  view: () => page.view,
  length: () => (page.inputs ? page.inputs[0].length : 0),
  rate: () => page.sound.rate,
  channel: () => page.channel,
  channelName: () => (page.sound.channels === 2 ? ["left", "right"][page.channel] : ""),
  found: () => page.figures ?? null,
  show: (from, to) => setView(from, to),
  listen: (from, to) => listenAround(from, to),
});

const decodeBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

async function loadFilter() {
  const forced = new URLSearchParams(location.search).get("unit");
  const useSimd = forced ? forced === "simd128" : await simd();
  const bytes = decodeBase64(useSimd ? PLIM_SIMD_WASM : PLIM_SCALAR_WASM);
  page.module = await WebAssembly.compile(bytes);
  page.engine = await instantiate(page.module);
  page.unit = page.engine.unit;
  everyLimit.useModule(page.module, PLIM_SWEEP_WORKER_SOURCE);
}

// ---- Settings

function readSettings() {
  const first = readRun(page.engine, {
    factor: ui.factor, limit: ui.limit, factorSlider: ui.factorSlider, factorBeyond: ui.factorBeyond,
    limitSlider: ui.limitSlider, limitBeyond: ui.limitBeyond,
  }, FIRST_RUN);
  const second = ui.secondRun.checked
    ? readRun(page.engine, {
      factor: ui.secondFactor, limit: ui.secondLimit, factorSlider: ui.secondFactorSlider, factorBeyond: ui.secondFactorBeyond,
      limitSlider: ui.secondLimitSlider, limitBeyond: ui.secondLimitBeyond,
    }, SECOND_RUN)
    : null;
  const ok = first.read.ok && (!second || second.read.ok);
  const words = second ? `${first.words} Second run: ${second.words}` : first.words;
  // The window drawn about each sample is the first run's; with a second
  // run over its output no window is drawn.
  page.reading = ok && !second ? first.read : null;
  ui.reading.textContent = words;
  ui.reading.className = ok ? "" : "stopped";
  const runs = runAnswers(first.answers, second ? second.answers : null);
  ui.command.textContent = commandLines(page.sound, second ? runs : first.answers).join("\n");
  const swept = (second ?? first).read;
  const height = readClickHeight(ui.clickHeight.value);
  everyLimit.settle(
    ok && height !== null ? { before: second ? first.answers : "", factor: swept.factor, height } : null,
    ok && swept.limit >= 0 && swept.limit <= 255 ? swept.limit : null,
  );
  return { runs, read: { ok, message: words } };
}

// ---- Filtering

// Filters the sound held by the engine through the runs.
function filterHere(runs) {
  const message = filterRuns(page.engine, runs);
  return message ? { message } : { outputs: page.engine.filtered() };
}

// The figures take a pass over the whole sound: they wait until the settings
// have rested a moment, so that a slider being moved redraws at every step.
const FIGURES_DELAY_MS = 150;
let figuresTimer = 0;

function figuresHere(id) {
  clearTimeout(figuresTimer);
  const height = readClickHeight(ui.clickHeight.value);
  if (height === null) {
    clearFigures(heightRefused(ui.clickHeight.value));
    return;
  }
  ui.figuresStatus.textContent = "Working out the figures…";
  figuresTimer = setTimeout(() => {
    if (id !== page.request || !page.outputs) return;
    if (page.prepared?.height !== height) page.prepared = prepare(page.inputs, height);
    showFigures(measurePrepared(page.prepared, outputs()));
  }, FIGURES_DELAY_MS);
}

function showFigures(result) {
  page.figures = result;
  const texts = figureTexts(result);
  for (const key of Object.keys(ui.figure)) ui.figure[key].textContent = texts[key];
  ui.figuresStatus.textContent = "";
  everyLimit.later();
  showClicks();
}

// The clicks the figures found, marked on the plot and named in its status.
function showClicks() {
  plot.setClicks(finder.marks());
  finder.show();
}

// A limit chosen on the chart of every limit: the swept run's.
function pickLimit(limit) {
  const field = ui.secondRun.checked ? ui.secondLimit : ui.limit;
  field.value = String(limit);
  refresh();
}

function clearFigures(sentence) {
  clearTimeout(figuresTimer);
  everyLimit.stop();
  page.figures = null;
  for (const key of Object.keys(ui.figure)) ui.figure[key].textContent = "—";
  ui.figuresStatus.textContent = sentence;
  showClicks();
}

// The filtered streams: the worker's copies, or views of the engine's
// memory, taken afresh since memory that grows leaves older views empty.
function outputs() {
  if (page.outputs && !page.worker) page.outputs = page.engine.filtered();
  return page.outputs;
}

function applyResult(result) {
  page.outputs = result.outputs ?? null;
  if (result.message) {
    everyLimit.stop();
    ui.reading.textContent = result.message;
    ui.reading.className = "stopped";
    clearFigures("");
  }
  ui.download.disabled = !page.outputs;
  ui.downloadStatus.textContent = page.outputs ? "" : "No file: the program would stop.";
  draw();
  if (player.playing()) replay();
}

function refresh() {
  if (!page.engine) return;
  const { runs, read } = readSettings();
  if (!page.sound) return;
  const id = ++page.request;
  if (!read.ok) {
    applyResult({ message: read.message });
    return;
  }
  if (page.worker) {
    if (page.busy) {
      page.again = true;
      return;
    }
    page.busy = true;
    ui.progressLine.hidden = false;
    const height = readClickHeight(ui.clickHeight.value);
    if (height === null) clearFigures(heightRefused(ui.clickHeight.value));
    else ui.figuresStatus.textContent = "Working out the figures…";
    page.worker.postMessage({ id, runs, height });
    return;
  }
  const result = filterHere(runs);
  applyResult(result);
  if (result.outputs) figuresHere(id);
}

function onWorkerMessage({ data }) {
  if (data.type === "progress") {
    ui.progress.max = data.total;
    ui.progress.value = data.done;
    return;
  }
  if (data.type === "figures") {
    if (data.id === page.request) showFigures(data.figures);
    return;
  }
  if (data.type === "loaded") {
    if (!data.ok) refuseFile(tooLarge(page.sound.name, page.sound.bytes.length));
    return;
  }
  if (data.type !== "filtered") return;
  page.busy = false;
  ui.progressLine.hidden = true;
  if (page.again) {
    page.again = false;
    refresh();
    return;
  }
  if (data.id === page.request) {
    applyResult(data);
    ui.fileStatus.textContent = describeSound(page.sound);
  }
}

// ---- Files

function describeSound(sound) {
  const frames = sound.dataSize / sound.channels;
  const seconds = frames / sound.rate;
  const what = sound.kind === "raw" ? "raw 8-bit samples" : `an 8-bit ${sound.channels === 1 ? "mono" : "stereo"} WAV file`;
  return `${sound.name}: ${what}, ${frames} samples${sound.channels === 2 ? " per channel" : ""} at ${sound.rate} per second (${formatTime(seconds)}); filtered with ${page.unit === "simd128" ? "WebAssembly SIMD" : "one byte at a time"}.`;
}

const tooLarge = (name, size) =>
  `${name} is ${Math.ceil(size / 2 ** 20)} MiB, more than this page can hold in the browser's memory with its filtered copy (up to ${MAX_FILE_BYTES / 2 ** 20} MiB): filter it with plim itself, or a part of it cut with: ${trimLine(name, 600)}`;

function refuseFile(sentence) {
  page.sound = null;
  page.inputs = null;
  page.outputs = null;
  page.prepared = null;
  everyLimit.setSound(null);
  ++page.request;
  player.stop();
  plot.clear();
  ui.fileStatus.textContent = sentence;
  ui.fileStatus.className = "refused";
  clearFigures("");
  ui.download.disabled = true;
  ui.downloadStatus.textContent = "";
  enableViewing(false);
  readSettings();
}


async function takeFile(file) {
  if (!file) return;
  if (file.size > MAX_FILE_BYTES) {
    refuseFile(tooLarge(file.name, file.size));
    return;
  }
  ui.fileStatus.className = "";
  ui.fileStatus.textContent = `Reading ${file.name}…`;
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    refuseFile(`${file.name} could not be read into the browser's memory (${error.message}): filter it with plim itself.`);
    return;
  }
  let sound;
  try {
    sound = readSound(bytes, file.name, rateField.rate());
  } catch (error) {
    if (error instanceof FileRefused) {
      refuseFile(`${file.name}: ${error.message}`);
      return;
    }
    throw error;
  }
  if (sound.rate < MIN_RATE || sound.rate > MAX_RATE) {
    refuseFile(`${file.name} says its rate is ${sound.rate} samples per second; the browser plays ${MIN_RATE} to ${MAX_RATE}. Convert it with: ${resampleLine(file.name, 8000)}`);
    return;
  }
  useSound(sound);
}

function useSound(sound) {
  player.stop();
  page.sound = sound;
  page.inputs = splitChannels(sound);
  page.prepared = null;
  page.figures = null;
  page.outputs = null;
  page.channel = 0;
  page.around = null;
  finder.reset();
  ui.channel.innerHTML = "";
  const names = sound.channels === 2 ? ["left", "right"] : ["mono"];
  names.forEach((name, c) => ui.channel.add(new Option(name, String(c))));
  page.view = { from: 0, to: page.inputs[0].length };
  for (const index of page.clicks) index.cancel();
  page.clicks = [];
  if (page.worker) page.worker.terminate();
  page.worker = null;
  page.busy = false;
  page.again = false;
  ui.fileStatus.className = "";
  ui.fileStatus.textContent = describeSound(sound);
  enableViewing(true);
  everyLimit.setSound(page.inputs);
  if (sound.dataSize > MAIN_THREAD_BYTES) {
    page.worker = new Worker(URL.createObjectURL(new Blob([PLIM_WORKER_SOURCE], { type: "text/javascript" })));
    page.worker.onmessage = onWorkerMessage;
    page.worker.postMessage({ type: "load", module: page.module, channels: page.inputs });
    ui.fileStatus.textContent = describeSound(sound).replace(/\.$/, ", in the background.");
  } else if (!page.engine.load(page.inputs)) {
    refuseFile(tooLarge(sound.name, sound.bytes.length));
    return;
  }
  refresh();
}

function enableViewing(on) {
  const controls = [ui.play, ui.switch, ui.zoomIn, ui.zoomOut, ui.panLeft, ui.panRight, ui.whole, ui.channel,
    ui.previousClick, ui.nextClick, ui.goTo, ui.go, ui.listenAround];
  for (const b of controls) b.disabled = !on;
  if (!on) {
    ui.viewStatus.textContent = "";
    finder.reset();
  }
}

// ---- Seeing

// The columns the module works out from the sound it holds; the input's are
// kept while the view stays, since only the output changes with a setting.
let inputColumns = { sound: null, key: "", value: null };
function columnsOf(channel) {
  if (page.worker) return () => null;
  return (filtered, from, to, count) => {
    if (filtered) return page.engine.columns(true, channel, from, to, count);
    const key = `${channel}:${from}:${to}:${count}`;
    if (inputColumns.sound !== page.sound || inputColumns.key !== key) {
      inputColumns = { sound: page.sound, key, value: page.engine.columns(false, channel, from, to, count) };
    }
    return inputColumns.value;
  };
}

// The clicks of each channel at the click height, found anew for a new
// file or height; the height, or null where its field holds none.
function clickCounts() {
  const height = readClickHeight(ui.clickHeight.value);
  if (height !== null && page.clicks[0]?.height !== height) {
    for (const index of page.clicks) index.cancel();
    page.clicks = page.inputs.map((input) => createClickIndex(input, height, () => input === page.inputs?.[page.channel] && draw()));
  }
  return height;
}

function draw() {
  if (!page.inputs) return;
  const { from, to } = page.view;
  const c = page.channel;
  const input = page.inputs[c];
  const output = outputs() ? page.outputs[c] : null;
  const height = clickCounts();
  plot.setRate(page.sound.rate);
  plot.setClicks(finder.marks());
  const range = plot.draw(input, output, from, to, page.reading && output ? page.reading.limit : null, columnsOf(c));
  const rate = page.sound.rate;
  ui.viewStatus.textContent = viewSummary({
    from, to, length: input.length, times: [formatTime(from / rate), formatTime(to / rate)],
    range: output ? range : null, height, clicks: height === null ? null : page.clicks[c].count(from, to),
  });
  finder.show();
}

function setView(from, to) {
  const n = page.inputs ? page.inputs[0].length : 0;
  if (n === 0) return;
  page.view = fitView(from, to, n, MIN_VIEW);
  draw();
}

function zoom(scale) {
  const { from, to } = page.view;
  const middle = (from + to) / 2;
  const half = ((to - from) * scale) / 2;
  setView(Math.round(middle - half), Math.round(middle + half));
}

function pan(share) {
  const { from, to } = page.view;
  const step = Math.round((to - from) * share);
  setView(from + step, to + step);
}

// ---- Listening

function showPlayer() {
  const playing = player.playing();
  ui.play.textContent = playing ? "Stop" : "Play";
  ui.switch.setAttribute("aria-pressed", String(player.state().hearingFiltered));
  if (playing) requestAnimationFrame(showPosition);
}

function showPosition() {
  const at = player.position();
  if (at === null || !page.sound) {
    ui.position.textContent = "";
    return;
  }
  ui.position.textContent = `at ${formatTime(at / page.sound.rate)}`;
  requestAnimationFrame(showPosition);
}

async function replay() {
  const at = player.position();
  await startPlaying(at);
}

// Plays the stretch chosen beside the Play button, or the one about a
// click where "Listen around it" chose it (always looped), from frame `at`
// where that is inside it.
async function startPlaying(at) {
  if (!page.inputs || page.inputs[0].length === 0) return;
  const streams = outputs() ?? page.inputs;
  const whole = ui.stretch.value === "file";
  const { from, to } = page.around ?? (whole ? { from: 0, to: page.inputs[0].length } : page.view);
  const start = at !== null && at !== undefined && at >= from && at < to ? Math.floor(at) : from;
  const loop = page.around ? true : undefined;
  const played = await player.play(page.inputs, streams, from, to, page.sound.rate, start, loop);
  ui.position.title = played.to < to ? "Only the first part of this stretch is played: zoom in to hear another part." : "";
}

function listenAround(from, to) {
  page.around = { from, to };
  startPlaying(null);
}

function togglePlay() {
  if (ui.play.disabled) return;
  page.around = null;
  if (player.playing()) player.stop();
  else startPlaying(null);
}

// ---- Writing

function download() {
  if (!outputs()) return;
  const sound = page.sound;
  const bytes = sound.kind === "raw" ? page.outputs[0] : soundFile(sound, page.outputs);
  const name = filteredName(sound.name);
  const url = URL.createObjectURL(new Blob([bytes], { type: sound.kind === "raw" ? "application/octet-stream" : "audio/wav" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  ui.downloadStatus.textContent = `Saved as ${name} (${bytes.length} bytes).`;
}

// ---- Wiring

function wire() {
  ui.file.addEventListener("change", () => {
    ui.fileName.textContent = "";
    takeFile(ui.file.files[0]);
  });
  ui.drop.ownerDocument.addEventListener("dragover", (e) => {
    e.preventDefault();
    ui.drop.classList.add("dragging");
  });
  ui.drop.ownerDocument.addEventListener("dragleave", () => ui.drop.classList.remove("dragging"));
  ui.drop.ownerDocument.addEventListener("drop", (e) => {
    e.preventDefault();
    ui.drop.classList.remove("dragging");
    const file = e.dataTransfer.files[0];
    if (!file) return;
    // The file button then names the dropped file, as if it had been chosen.
    ui.file.files = e.dataTransfer.files;
    ui.fileName.textContent = `Dropped: ${file.name}`;
    takeFile(file);
  });
  ui.rate.addEventListener("change", () => {
    const rate = rateField.rate();
    if (page.sound && page.sound.kind === "raw" && rate !== page.sound.rate) {
      player.stop();
      page.sound.rate = rate;
      ui.fileStatus.textContent = describeSound(page.sound);
      draw();
    }
  });
  ui.factor.addEventListener("input", () => refresh());
  ui.factorSlider.addEventListener("input", () => {
    ui.factor.value = ui.factorSlider.value;
    refresh();
  });
  ui.limit.addEventListener("input", () => refresh());
  ui.secondFactor.addEventListener("input", () => {
    const value = Number(ui.secondFactor.value);
    if (ui.secondFactor.value.trim() !== "" && Number.isFinite(value)) ui.secondFactorSlider.value = String(value);
    refresh();
  });
  ui.secondFactorSlider.addEventListener("input", () => {
    ui.secondFactor.value = ui.secondFactorSlider.value;
    refresh();
  });
  ui.secondLimit.addEventListener("input", () => refresh());
  ui.secondLimitSlider.addEventListener("input", () => {
    ui.secondLimit.value = ui.secondLimitSlider.value;
    refresh();
  });
  ui.secondRun.addEventListener("change", () => {
    ui.secondSettings.hidden = !ui.secondRun.checked;
    ui.split.disabled = ui.secondRun.checked;
    refresh();
  });
  ui.split.addEventListener("click", () => {
    const { first, second } = splitRun(ui.factor.value, ui.limit.value);
    ui.limit.value = first.limit;
    ui.secondFactor.value = second.factor;
    ui.secondFactorSlider.value = second.factor;
    ui.secondLimit.value = second.limit;
    ui.secondRun.checked = true;
    ui.secondSettings.hidden = false;
    ui.split.disabled = true;
    refresh();
  });
  ui.clickHeight.addEventListener("input", () => refresh());
  ui.limitSlider.addEventListener("input", () => {
    ui.limit.value = ui.limitSlider.value;
    refresh();
  });
  ui.play.addEventListener("click", togglePlay);
  ui.switch.addEventListener("click", () => player.hearFiltered(!player.state().hearingFiltered));
  ui.loop.addEventListener("change", () => player.setLoop(ui.loop.checked));
  ui.stretch.addEventListener("change", () => {
    page.around = null;
    if (player.playing()) startPlaying(null);
  });
  ui.zoomIn.addEventListener("click", () => zoom(0.25));
  ui.zoomOut.addEventListener("click", () => zoom(4));
  ui.panLeft.addEventListener("click", () => pan(-0.5));
  ui.panRight.addEventListener("click", () => pan(0.5));
  ui.whole.addEventListener("click", () => setView(0, page.inputs[0].length));
  ui.channel.addEventListener("change", () => {
    page.channel = Number(ui.channel.value);
    draw();
  });
  ui.download.addEventListener("click", download);
  document.addEventListener("keydown", (e) => {
    if (e.key !== " " || e.repeat || !spacePlays(e.target, ui.plot)) return;
    e.preventDefault();
    togglePlay();
  });
}

// What a script in the page (the tests, a curious user) may ask of it.
window.plim = {
  get unit() { return page.unit; },
  // The last sweep of every limit: its milliseconds from its start to its
  // last row, and when it ended.
  lastSweep: () => everyLimit.last(),
  sweepWorkers: () => everyLimit.workers(),
  player: () => player.state(),
  axisLabels: () => plot.axisLabels(),
  // Filters `size` bytes of random samples `runs` times with the answers,
  // as the page filters a file it holds; the milliseconds of each run,
  // after a second of runs unmeasured, in which the browser moves each
  // setting's code from its quick first compiler to its optimizing one.
  bench(answers, size, runs) {
    const input = new Uint8Array(size);
    let x = 12345;
    for (let i = 0; i < size; i++) {
      x = (Math.imul(x, 1103515245) + 12345) >>> 0;
      input[i] = x >>> 24;
    }
    if (!page.engine.readAnswers(answers).ok) throw new Error(`answers ${answers}`);
    if (!page.engine.load([input])) throw new Error("no room");
    const warm = performance.now() + 1000;
    while (performance.now() < warm) page.engine.filterLoaded();
    const times = [];
    for (let r = 0; r < runs; r++) {
      const t0 = performance.now();
      page.engine.filterLoaded();
      times.push(performance.now() - t0);
    }
    if (page.inputs && !page.worker) page.engine.load(page.inputs);
    refresh();
    return times;
  },
};

wire();
loadFilter().then(
  () => {
    document.body.dataset.ready = "true";
    refresh();
  },
  (error) => {
    ui.fileStatus.textContent = `The filter could not be loaded: ${error.message}`;
    ui.fileStatus.className = "refused";
  },
);
