// The page: takes a file, reads the settings as plim reads its answers,
// filters with plim's own filter (WebAssembly), and lets its user hear, see
// and download the result. A file up to MAIN_THREAD_BYTES is filtered here
// at once as a setting moves; a larger one is held and filtered by a worker,
// with progress, and the page asks it for what it shows.
import { simd } from "wasm-feature-detect";
import { instantiate } from "./engine.js";
import { soundBlob, frame } from "./wav.js";
import { commandLines, filteredName } from "./commands.js";
import { prepare, measurePrepared } from "./figures.js";
import { readClickHeight, heightRefused, figureTexts } from "./figures_text.js";
import { runAnswers, filterRuns, splitRun } from "./runs.js";
import { createEveryLimit } from "./every_limit.js";
import { createPlot, fitView } from "./plot.js";
import { createPlayer, MAX_FRAMES } from "./audio.js";
import { readRun, createRateField, FIRST_RUN, SECOND_RUN } from "./settings.js";
import { createClickIndex, viewSummary } from "./summary.js";
import { spacePlays } from "./keys.js";
import { createClickFinder } from "./clicks.js";
import { formatTime } from "./time.js";
import { openFile, tooLarge } from "./file.js";
import { startBackground } from "./background.js";
import { createDownloads } from "./download.js";
import { claimStore, clearAbandoned } from "./store.js";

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

// `inputs` and `outputs` are the streams of a file held here; `background`
// the worker holding a large one. `filtered` is the request whose filtered
// copy is held, `runs` the answers of the last request, `chosen` counts the
// files chosen.
const page = {
  module: null, engine: null, unit: "",
  sound: null, frames: 0, inputs: null, outputs: null, reading: null, prepared: null, figures: null,
  background: null, request: 0, filtered: null, runs: [], busy: false, again: false, chosen: 0,
  view: { from: 0, to: 0 }, channel: 0, clicks: [], around: null,
};

const rateField = createRateField(ui.rate, ui.rateStatus);
const plot = createPlot(ui.plot, (from, to) => setView(from, to), () => draw());
const everyLimit = createEveryLimit({ chart: ui.sweepChart, tbody: ui.sweepRows, status: ui.sweepStatus, pick: pickLimit });
const player = createPlayer(showPlayer);
const finder = createClickFinder(ui, {
  view: () => page.view,
  length: () => page.frames,
  rate: () => page.sound.rate,
  channel: () => page.channel,
  channelName: () => (page.sound.channels === 2 ? ["left", "right"][page.channel] : ""),
  found: () => page.figures ?? null,
  show: (from, to) => setView(from, to),
  listen: (from, to) => listenAround(from, to),
});
const downloads = createDownloads(ui, {
  request: () => page.request,
  name: () => filteredName(page.sound.name),
  file: fileOf,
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
    // Where the sound is in this thread's module, the module sums the output.
    const sums = page.background ? undefined : page.engine.filteredSums();
    showFigures(measurePrepared(page.prepared, outputs(), sums));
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

// The filtered streams of a file held here, views of the engine's memory
// taken afresh, since memory that grows leaves older views empty.
function outputs() {
  if (page.outputs && !page.background) page.outputs = page.engine.filtered();
  return page.outputs;
}

// Whether the setting shown has its filtered copy.
const filteredShown = () => page.filtered === page.request;

// The result of request `id`, the one shown: its streams (held here), or
// none where the worker holds them, or the program's words where it stops.
function applyResult(result, id) {
  page.outputs = result.outputs ?? null;
  page.filtered = result.message ? null : id;
  if (result.message) {
    everyLimit.stop();
    ui.reading.textContent = result.message;
    ui.reading.className = "stopped";
    clearFigures("");
  }
  ui.download.disabled = !filteredShown();
  ui.downloadStatus.textContent = filteredShown() ? "" : "No file: the program would stop.";
  draw();
  if (player.playing()) replay();
  downloads.filtered(id);
}

function refresh() {
  if (!page.engine) return;
  const { runs, read } = readSettings();
  if (!page.sound) return;
  const id = ++page.request;
  page.runs = runs;
  downloads.changed(id);
  if (!read.ok) {
    applyResult({ message: read.message }, id);
    return;
  }
  if (page.background) {
    // The Download stays open: a click waits for this filtering.
    ui.download.disabled = false;
    if (page.busy) page.again = true;
    else filterInBackground(id);
    return;
  }
  const result = filterHere(runs);
  applyResult(result, id);
  if (result.outputs) figuresHere(id);
}

// The worker filters one setting at a time; settings that come meanwhile
// are filtered, the last of them only, when it is done.
function filterInBackground(id) {
  const background = page.background;
  page.busy = true;
  ui.progressLine.hidden = false;
  ui.progress.removeAttribute("value");
  const height = readClickHeight(ui.clickHeight.value);
  if (height === null) clearFigures(heightRefused(ui.clickHeight.value));
  else ui.figuresStatus.textContent = "Working out the figures…";
  background.filter(id, page.runs, height).then((data) => {
    if (background !== page.background) return;
    page.busy = false;
    ui.progressLine.hidden = true;
    if (page.again) {
      page.again = false;
      filterInBackground(page.request);
      return;
    }
    if (data.id === page.request) {
      applyResult(data, data.id);
      ui.fileStatus.textContent = describeSound(page.sound);
    }
  });
}

function showProgress(data) {
  if (data.id !== page.request) return;
  ui.progress.max = data.total;
  ui.progress.value = data.done;
}

function figuresFromBackground(data) {
  if (data.id === page.request) showFigures(data.figures);
}

// The file of request `id`, as createDownloads takes it: made here, or by
// the worker.
async function fileOf(id) {
  if (page.filtered !== id) return { blob: null };
  if (page.background) return page.background.file(id);
  const sound = page.sound;
  const { head, tail } = frame(sound);
  return { blob: soundBlob(head, outputs(), tail, sound.kind === "raw" ? "application/octet-stream" : "audio/wav") };
}

// ---- Files

function describeSound(sound) {
  const frames = sound.dataSize / sound.channels;
  const seconds = frames / sound.rate;
  const what = sound.kind === "raw" ? "raw 8-bit samples" : `an 8-bit ${sound.channels === 1 ? "mono" : "stereo"} WAV file`;
  return `${sound.name}: ${what}, ${frames} samples${sound.channels === 2 ? " per channel" : ""} at ${sound.rate} per second (${formatTime(seconds)}); filtered with ${page.unit === "simd128" ? "WebAssembly SIMD" : "one byte at a time"}.`;
}

// Lets go of the file held, and of whatever the worker was still doing.
function dropFile() {
  if (page.background) page.background.end();
  page.background = null;
  page.busy = false;
  page.again = false;
  page.sound = null;
  page.frames = 0;
  page.inputs = null;
  page.outputs = null;
  page.filtered = null;
  page.prepared = null;
  page.figures = null;
  everyLimit.setSound(null);
  ++page.request;
  clearTimeout(figuresTimer);
  ui.progressLine.hidden = true;
  player.stop();
  plot.clear();
  downloads.reset();
  clearFigures("");
  ui.download.disabled = true;
  ui.downloadStatus.textContent = "";
  enableViewing(false);
}

// The worker holding the file shown failed: the file goes, and the page
// says why, instead of waiting for answers that will never come.
function loseFile(background, reason) {
  if (background !== page.background) return;
  refuseFile(`${page.sound.name}: the page stopped working on this file (${reason}); nothing was saved. Choose it again, or filter it with plim itself.`);
}

// A file not taken is not held by the file button either, so that choosing
// it again (mended, or after a failure) is a new choice the browser reports.
function refuseFile(sentence) {
  dropFile();
  ui.file.value = "";
  ui.fileStatus.textContent = sentence;
  ui.fileStatus.className = "refused";
  readSettings();
}

// The last file chosen is the one taken: one chosen before it and still
// being read is let go when its reading ends.
async function takeFile(file) {
  if (!file) return;
  const chosen = ++page.chosen;
  dropFile();
  ui.fileStatus.className = "";
  ui.fileStatus.textContent = `Reading ${file.name}…`;
  const background = () => {
    const started = startBackground(page.module, storeOwner, PLIM_WORKER_SOURCE, {
      progress: showProgress,
      figures: figuresFromBackground,
      lost: (reason) => loseFile(started, reason),
    });
    return started;
  };
  const opened = await openFile(file, rateField.rate(), background);
  if (chosen !== page.chosen) {
    if (opened.background) opened.background.end();
    return;
  }
  if (opened.refused) refuseFile(opened.refused);
  else useSound(opened);
}

function useSound({ sound, inputs, background }) {
  player.stop();
  page.sound = sound;
  page.frames = sound.dataSize / sound.channels;
  page.inputs = inputs ?? null;
  page.background = background ?? null;
  page.prepared = null;
  page.figures = null;
  page.outputs = null;
  page.channel = 0;
  page.around = null;
  finder.reset();
  ui.channel.innerHTML = "";
  const names = sound.channels === 2 ? ["left", "right"] : ["mono"];
  names.forEach((name, c) => ui.channel.add(new Option(name, String(c))));
  page.view = { from: 0, to: page.frames };
  for (const index of page.clicks) index.cancel();
  page.clicks = [];
  ui.fileStatus.className = "";
  ui.fileStatus.textContent = describeSound(sound);
  enableViewing(true);
  // The every-limit workers take the samples of a file held here; a large
  // file's stay in its own worker.
  everyLimit.setSound(page.inputs);
  if (background) {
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
// file or height; the height, or null where its field holds none or the
// file is held by the worker.
function clickCounts() {
  if (!page.inputs) return null;
  const height = readClickHeight(ui.clickHeight.value);
  if (height !== null && page.clicks[0]?.height !== height) {
    for (const index of page.clicks) index.cancel();
    page.clicks = page.inputs.map((input) => createClickIndex(input, height, () => input === page.inputs?.[page.channel] && draw()));
  }
  return height;
}

function draw() {
  if (!page.sound) return;
  if (page.background) {
    drawFromBackground();
    return;
  }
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

// Samples held from frame `at` on, read by the frame's number, as the plot
// reads a whole stream.
function stretchOf(samples, at, length) {
  return new Proxy(samples, {
    get(target, key) {
      if (key === "length") return length;
      if (key === "subarray") return (a, b) => target.subarray(a - at, b - at);
      return target[Number(key) - at];
    },
  });
}

// The worker's view of a large file: the columns of a wide view, or the
// samples of a narrow one; the last view asked for is the one drawn.
let viewsAsked = 0;
async function drawFromBackground() {
  const { from, to } = page.view;
  const asked = ++viewsAsked;
  const background = page.background;
  const count = plot.columnCount();
  const detailed = to - from <= count;
  const id = page.request;
  const got = to > from ? await background.view({ id, channel: page.channel, from, to, count, detailed }) : null;
  if (asked !== viewsAsked || background !== page.background) return;
  const withOutput = got !== null && got.output !== null && id === page.request && filteredShown();
  const limit = page.reading && withOutput ? page.reading.limit : null;
  plot.setRate(page.sound.rate);
  plot.setClicks(finder.marks());
  let range = null;
  if (got && detailed) {
    const input = stretchOf(got.input, got.at, got.length);
    const output = withOutput ? stretchOf(got.output, got.at, got.length) : null;
    range = plot.draw(input, output, from, to, limit);
  } else if (got) {
    range = plot.draw(null, withOutput ? {} : null, from, to, limit, (filtered) => (filtered ? got.output : got.input));
  }
  const rate = page.sound.rate;
  ui.viewStatus.textContent = viewSummary({
    from, to, length: page.frames, times: [formatTime(from / rate), formatTime(to / rate)],
    range: withOutput ? range : null, height: null, clicks: null,
  });
  finder.show();
}

function setView(from, to) {
  const n = page.frames;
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
  if (!page.sound || page.frames === 0) return;
  const whole = ui.stretch.value === "file";
  const { from, to } = page.around ?? (whole ? { from: 0, to: page.frames } : page.view);
  const start = at !== null && at !== undefined && at >= from && at < to ? Math.floor(at) : from;
  const loop = page.around ? true : undefined;
  let inputs = page.inputs;
  let streams = outputs() ?? page.inputs;
  let offset = 0;
  if (page.background) {
    // The worker gives the stretch the player can hold, and no more.
    const background = page.background;
    const got = await background.stretch(page.request, from, Math.min(to, from + MAX_FRAMES));
    if (background !== page.background) return;
    inputs = got.inputs;
    streams = got.outputs ?? got.inputs;
    offset = from;
  }
  const played = await player.play(inputs, streams, from, to, page.sound.rate, start, loop, offset);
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
  ui.whole.addEventListener("click", () => setView(0, page.frames));
  ui.channel.addEventListener("change", () => {
    page.channel = Number(ui.channel.value);
    draw();
  });
  ui.download.addEventListener("click", () => {
    if (page.sound) downloads.click(page.request, filteredShown());
  });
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
    if (page.inputs) page.engine.load(page.inputs);
    refresh();
    return times;
  },
};

wire();
// Files kept for downloads by pages since closed are done with.
const storeOwner = claimStore();
clearAbandoned(storeOwner);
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
