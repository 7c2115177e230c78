// The page: takes a file, reads the settings as plim reads its answers,
// filters with plim's own filter (WebAssembly), and lets its user hear, see
// and download the result. A file up to MAIN_THREAD_BYTES is filtered here
// at once as a setting moves; a larger one is held and filtered by a worker,
// with progress, and the page asks it for what it shows. This script builds
// the page's elements and state, creates the modules that do that, and
// wires the page's events to them.
import { filteredName } from "../common/commands.js";
import { createEveryLimit } from "./every_limit.js";
import { createPool } from "./worker_pool.js";
import { createPlot } from "./plot.js";
import { createRateField } from "./rate_field.js";
import { markField } from "./marked_field.js";
import { spacePlays, typedInto, plainKey, plotAction } from "./keys.js";
import { restoreSettings, keepSettings, resetSettings } from "./remembered.js";
import { formatTime } from "./time.js";
import { createClickFinder } from "./clicks.js";
import { startLargeFileWorker, largeFileWorkers } from "./large_file_client.js";
import { filesOpening } from "./file.js";
import { createDownloads } from "./download.js";
import { createClickPositions } from "./click_positions.js";
import { createWriteAll, partBytesFrom } from "./write_all.js";
import { shownEntries } from "./shown_entry.js";
import { claimStore, clearAbandoned } from "../common/store.js";
import { loadFilter } from "./load.js";
import { filteredShown, fileOf, outputsOf } from "./held_sound.js";
import { createRunSettings } from "./run_fields.js";
import { createFiguresShown } from "./figures_shown.js";
import { createFiltering } from "./filtering.js";
import { createView } from "./view.js";
import { createListening } from "./listening.js";
import { createChosenFile } from "./chosen_file.js";
import { createFileStatus } from "./file_status.js";
import { timeFilter } from "./filter_bench.js";
import { createFoundView } from "./found_view.js";
import { FIGURES } from "../common/figure_table.js";
import { fillFigureList, fillFigureHead } from "./figures_text.js";
import { curvesInWords } from "./every_limit_view.js";
import { createFiles } from "./files.js";
import { chosenFiles, droppedEntries, droppedFiles } from "./taken_files.js";
import { createRest } from "./rest.js";
import { checkLevelWanted } from "./level_field.js";
import { orderByLayout } from "./layout_order.js";
import { keepFocusedWhole } from "./scroll_box.js";
import { touchPlot } from "./plot_touch.js";

// An element of page.html, of whichever kind it is there (a field, a
// button, a canvas, …): the modules take each as the kind they use.
/** @type {(id: string) => any} */
const $ = (id) => document.getElementById(id);
// The markup that lists the figures, made from their table before any
// element of it is looked up.
fillFigureList($("figure-list"));
fillFigureHead($("found-head"), ["Setting"], ["Use"]);
fillFigureHead($("every-limit-head"), ["Limit"], []);
$("every-limit-curves").textContent = curvesInWords();
const ui = {
  drop: $("drop"),
  file: $("file"),
  folder: $("folder"),
  files: $("files"),
  filesStatus: $("files-status"),
  filesHead: $("files-head"),
  filesRows: $("files-rows"),
  findEveryFile: $("find-every-file"),
  useForEveryFile: $("use-for-every-file"),
  cancelEveryFile: $("cancel-every-file"),
  everyFileLine: $("every-file-line"),
  everyFileProgress: $("every-file-progress"),
  everyFileCount: $("every-file-count"),
  fileName: $("file-name"),
  rate: $("rate"),
  rateStatus: $("rate-status"),
  fileStatus: $("file-status"),
  progressLine: $("progress-line"),
  progress: $("progress"),
  factor: $("factor"),
  factorSlider: $("factor-slider"),
  factorBeyond: $("factor-beyond"),
  limit: $("limit"),
  limitSlider: $("limit-slider"),
  limitBeyond: $("limit-beyond"),
  reading: $("reading"),
  command: $("command"),
  secondRun: $("second-run"),
  split: $("split"),
  secondSettings: $("second-settings"),
  mend: $("mend"),
  mendClicks: $("mend-clicks"),
  mendPasses: $("mend-passes"),
  secondFactor: $("second-factor"),
  secondFactorSlider: $("second-factor-slider"),
  secondFactorBeyond: $("second-factor-beyond"),
  secondLimit: $("second-limit"),
  secondLimitSlider: $("second-limit-slider"),
  secondLimitBeyond: $("second-limit-beyond"),
  clickHeight: $("click-height"),
  figuresStatus: $("figures-status"),
  figuresSentence: $("figures-sentence"),
  reset: $("reset"),
  everyLimitChart: $("every-limit-chart"),
  everyLimitRows: $("every-limit-rows"),
  everyLimitStatus: $("every-limit-status"),
  figure: Object.fromEntries(FIGURES.map(({ key }) => [key, $(`figure-${key}`)])),
  figuresWarning: $("figures-warning"),
  play: $("play"),
  fromStart: $("from-start"),
  switch: $("switch"),
  loop: $("loop"),
  stretch: $("stretch"),
  position: $("position"),
  matchLoudness: $("match-loudness"),
  listenStatus: $("listen-status"),
  playhead: $("playhead"),
  readout: $("readout"),
  watch: $("watch"),
  zoomIn: $("zoom-in"),
  zoomOut: $("zoom-out"),
  panLeft: $("pan-left"),
  panRight: $("pan-right"),
  whole: $("whole"),
  channel: $("channel"),
  viewStatus: $("view-status"),
  plot: $("plot"),
  previousClick: $("previous-click"),
  nextClick: $("next-click"),
  goTo: $("go-to"),
  go: $("go"),
  goToForm: $("go-to-form"),
  listenAround: $("listen-around"),
  clickStatus: $("click-status"),
  download: $("download"),
  downloadClicks: $("download-clicks"),
  downloadStatus: $("download-status"),
  writeAll: {
    section: $("write-all"),
    downloadAll: $("download-all"),
    writeFolder: $("write-folder"),
    folderMissing: $("write-folder-missing"),
    cancel: $("cancel-write-all"),
    status: $("write-all-status"),
  },
  levelWanted: $("level-wanted"),
  find: $("find"),
  cancelFind: $("cancel-find"),
  searchEvery: $("search-every"),
  findStatus: $("find-status"),
  findSaid: $("find-said"),
  findResult: $("find-result"),
  foundTable: $("found-table"),
  foundRows: $("found-rows"),
  levelStatus: $("level-status"),
  keyStatus: $("key-status"),
  viewWhy: $("view-why"),
};

// The page's state, read by every module it is handed to. Each field has one
// owner, the module that writes it; chosen_file.js's forgetSound() puts the
// fields of a file back as they are for none when a file goes or comes.
const page = {
  // The compiled filter, this thread's instance of it, and its vector unit
  // ("simd128" or "scalar"): load.js, once at start.
  module: /** @type {WebAssembly.Module | null} */ (null),
  engine: null,
  unit: "",
  // The file shown (wav.js's sound, or null), its length in frames, how it
  // is held (held_sound.js: here or by the large file's worker):
  // chosen_file.js; and its input's streams where they are held here (else
  // null), as the sound held gives them.
  sound: /** @type {import("../common/wav.js").Sound | null} */ (null),
  frames: 0,
  held: /** @type {import("./held_sound.js").HeldSound | null} */ (null),
  get inputs() {
    return this.held?.inputs ?? null;
  },
  // The files chosen so far, so that only the last one is taken:
  // chosen_file.js.
  chosen: 0,
  // The request id: the number of the last setting asked for (or file let
  // go), which every answer names (held_sound.js's nextRequest(), called by
  // filtering.js and chosen_file.js). `filtered` is the request whose
  // filtered copy is held (or null), `filtering` the one being filtered
  // (or null), `queued` the one to filter once that is done (or null);
  // `runs` and `mend` the answers of the last request, `clickMend` its
  // mend of clicks (click_mend.js) or null: filtering.js.
  request: 0,
  filtered: null,
  filtering: null,
  queued: null,
  runs: [],
  mend: null,
  clickMend: null,
  // The first run's settings as read, for the window the plot draws about
  // each sample (not windows.js's windows of whole blocks), or null; the
  // click finder's rule as read (click_rule.js), or null with the words
  // that say why: run_fields.js.
  reading: null,
  rule: null,
  ruleRefused: "",
  // The clicks found under the click rule, prepared for the figures, and the
  // figures shown (figures.js's measurePrepared, or the large file's
  // worker's alike), or null: figures_shown.js.
  prepared: null,
  figures: null,
  // The view [from, to) and the channel drawn, and the click counts of
  // each channel (summary.js's createClickIndex): view.js.
  view: { from: 0, to: 0 },
  channel: 0,
  clicks: [],
  // The stretch about a click that "Listen around it" plays, or null:
  // listening.js.
  around: null,
  // The last search for a setting: found_view.js.
  lastSearch: null,
  // The positions file of the mend of clicks, once worked out for the
  // sound held under a rule, or null: click_positions.js.
  positions: null,
};

const rateField = createRateField(ui.rate, ui.rateStatus);
const rest = createRest({
  told: ["reading", "factor-beyond", "limit-beyond", "second-factor-beyond", "second-limit-beyond", "figures-sentence", "rate-status", "level-status"].map($),
  quiet: ["view-status", "click-status", "every-limit-status"].map($),
  say: $("rest-status"),
});
const plot = createPlot(
  ui.plot,
  (from, to) => view.setView(from, to),
  () => view.draw(),
);
const pool = createPool();
const everyLimit = createEveryLimit({
  pool,
  chart: ui.everyLimitChart,
  tbody: ui.everyLimitRows,
  status: ui.everyLimitStatus,
  pick: (limit) => {
    runSettings.pickLimit(limit);
    refresh();
  },
});
const listening = createListening(ui, page, plot);
const player = listening.player;
// Asked of the file shown only while there is one.
const finder = createClickFinder(ui, {
  view: () => page.view,
  length: () => page.frames,
  rate: () => /** @type {import("../common/wav.js").Sound} */ (page.sound).rate,
  channel: () => page.channel,
  channelName: () => (/** @type {import("../common/wav.js").Sound} */ (page.sound).channels === 2 ? ["left", "right"][page.channel] : ""),
  // The figures' clicks, or those kept where a setting has no figures.
  found: () => page.figures ?? figures.keptClicks(),
  mended: () => page.mend !== null,
  clicksMended: () => page.clickMend !== null,
  show: (from, to) => view.setView(from, to),
  listen: (from, to) => listening.listenAround(from, to),
});
const fileStatus = createFileStatus(ui.fileStatus);
const downloads = createDownloads(ui, {
  request: () => page.request,
  // A file is downloaded only while it is shown.
  name: () => filteredName(/** @type {import("../common/wav.js").Sound} */ (page.sound).name),
  file: (id) => fileOf(page, id),
});
const clickPositions = createClickPositions(ui, page, {
  clickMend: () => page.clickMend,
  save: (blob, name) => downloads.saveBeside(blob, name),
  unsaved: (why) => downloads.unsaved(why),
});
// Every file of the list where there is one, else the file shown.
const writeAll = createWriteAll(
  ui.writeAll,
  { entries: () => (files.listed() ? files.fileEntries() : shownEntries(page)), refused: () => (files.listed() ? files.refusedPaths() : []) },
  partBytesFrom(location.search),
);
const runSettings = createRunSettings(ui, page, everyLimit);
const figures = createFiguresShown(ui, page, {
  everyLimit,
  plot,
  finder,
  shown: () => {
    listening.loudnessChanged();
    files.figuresShown();
  },
});
const view = createView(ui, page, { plot, finder });
const filtering = createFiltering(ui, page, {
  readSettings: runSettings.read,
  figures,
  everyLimit,
  downloads,
  clickPositions,
  player,
  draw: view.draw,
  replay: listening.replay,
});
// A setting put in the fields by the page moves them as a hand does: what
// it comes to is told once it rests.
function useSetting(setting) {
  rest.moved();
  runSettings.useSetting(setting);
  refresh();
}
const found = createFoundView(ui, page, { pool, everyLimit, use: useSetting });
const chosenFile = createChosenFile(ui, page, {
  fileStatus,
  rateField,
  player,
  plot,
  finder,
  downloads,
  everyLimit,
  figures,
  found,
  // A file taken or refused shows or hides the writing of them all.
  readSettings: () => {
    writeAll.update();
    return runSettings.read();
  },
  refresh: () => {
    writeAll.update();
    filtering.refresh();
  },
  showProgress: filtering.showProgress,
  draw: view.draw,
  clearView: view.clear,
  // A file is taken only once the module is loaded.
  startLargeFileWorker: (handlers) => startLargeFileWorker(/** @type {WebAssembly.Module} */ (page.module), storeOwner, PLIM_WORKER_SOURCE, handlers),
});
const files = createFiles(ui, page, {
  startPool: (cores) => {
    const lane = createPool({ cores, keepWorkers: true });
    lane.useModule(page.module, PLIM_POOL_WORKER_SOURCE);
    return lane;
  },
  everyLimit,
  // Its progress, figures and loss are not shown: its answers tell them.
  startLargeFileWorker: () =>
    startLargeFileWorker(/** @type {WebAssembly.Module} */ (page.module), storeOwner, PLIM_WORKER_SOURCE, { progress() {}, figures() {}, lost() {} }),
  take: (file) => chosenFile.take(file),
  rate: () => rateField.rate(),
  setting: () => {
    const { runs, mend } = runSettings.read();
    return { runs, mend: mend !== null, clickPasses: runSettings.clickPasses() };
  },
  useSetting,
});

// The player follows the listening's fields as they were put back.
function listened() {
  player.hearFiltered(ui.switch.ariaPressed === "true");
  player.setLoop(ui.loop.checked);
}

// The settings filtered again, kept for the next visit, and the selected
// file's.
function refresh() {
  filtering.refresh();
  found.fieldsRead(page.runs, page.mend, page.clickMend);
  keepSettings($);
  files.keepSetting();
}

// The readout under the plot: the time, sample and values at the pointer,
// or, with the plot focused and the pointer elsewhere, at the keyboard's
// cursor, the view's middle.
function showReadout(at) {
  if (at === null || !page.sound || at < 0 || at >= page.frames) {
    ui.readout.textContent = "";
    return;
  }
  const c = page.channel;
  const values = [];
  if (page.inputs) values.push(`input ${page.inputs[c][at]}`);
  const outputs = outputsOf(page);
  if (outputs) values.push(`output ${outputs[c][at]}`);
  ui.readout.textContent = `${formatTime(at / page.sound.rate)}, sample ${at}${values.length ? `: ${values.join(", ")}` : ""}`;
}
const cursorReadout = () => showReadout(document.activeElement === ui.plot && page.sound ? finder.centre() : null);

// What a key on the focused plot does.
function plotKey(action) {
  const press = (button) => {
    if (!button.disabled) button.click();
  };
  const actions = {
    earlier: () => view.pan(-0.25),
    later: () => view.pan(0.25),
    in: () => press(ui.zoomIn),
    out: () => press(ui.zoomOut),
    start: () => view.toEnd(false),
    end: () => view.toEnd(true),
    next: () => press(ui.nextClick),
    previous: () => press(ui.previousClick),
  };
  actions[action]();
  cursorReadout();
}

// The filtered sound heard, or the original, and kept for the next visit.
function flipHeard() {
  player.hearFiltered(!player.state().hearingFiltered);
  keepSettings($);
}

// What a key did to the sound, told to a screen reader (a key, unlike a
// button, has no name that changes with it), and where a button that went
// off handed the focus (view.js).
function tellKey(words) {
  if (words) ui.keyStatus.textContent = words;
}

function wireKeys() {
  document.addEventListener("keydown", (e) => {
    if (e.key === " " && spacePlays(e.target, { plot: ui.plot, chart: ui.everyLimitChart })) {
      // Never the page's scroll, held down or not.
      e.preventDefault();
      if (!e.repeat) tellKey(listening.togglePlay());
      return;
    }
    if (typedInto(e.target)) return;
    if (e.key === "Escape") {
      tellKey(listening.stop());
    } else if ((e.key === "b" || e.key === "B") && plainKey(e) && !ui.switch.disabled) {
      flipHeard();
      tellKey(player.state().hearingFiltered ? "hearing the filtered sound" : "hearing the original");
    } else if (e.target === ui.plot && page.sound) {
      const action = plotAction(e);
      if (action === undefined) return;
      e.preventDefault();
      plotKey(action);
    }
  });
  ui.plot.addEventListener("focus", cursorReadout);
  ui.plot.addEventListener("blur", () => showReadout(null));
  // A click on the plot, not a drag across it, plays from there while playing.
  let pressedAt = null;
  ui.plot.addEventListener("mousedown", (e) => {
    pressedAt = e.clientX;
  });
  ui.plot.addEventListener("click", (e) => {
    if (pressedAt !== null && Math.abs(e.clientX - pressedAt) < 3) listening.seek(plot.sampleAt(e.clientX));
    pressedAt = null;
  });
  // A finger's place read as the mouse's is, from its touch on.
  for (const type of ["pointerdown", "pointermove"]) ui.plot.addEventListener(type, (e) => showReadout(plot.sampleAt(e.clientX)));
  ui.plot.addEventListener("pointerleave", cursorReadout);
  touchPlot(ui.plot, { area: plot.area, view: () => page.view, setView: (from, to) => view.setView(from, to) });
}

// Where the plot stays at the top of a narrow window, the page scrolls a
// focused control into view below it.
function wireWatch() {
  new ResizeObserver(() => {
    document.documentElement.style.setProperty("--watch-height", `${ui.watch.offsetHeight}px`);
  }).observe(ui.watch);
}

// The fields whose change cancels a search under way: a setting's, the
// click height, the level wanted, the file.
const CANCELLING = new Set([
  "factor",
  "factor-slider",
  "limit",
  "limit-slider",
  "second-run",
  "second-factor",
  "second-factor-slider",
  "second-limit",
  "second-limit-slider",
  "mend",
  "mend-clicks",
  "mend-passes",
  "click-height",
  "level-wanted",
  "split",
]);

// A setting moving (a field typed into, a slider or the chart stepped) is
// told once it rests, or once its field is left.
function wireRest() {
  // "Go to" is no setting: what its Enter finds is told at once.
  document.addEventListener(
    "input",
    (e) => {
      if (e.target !== ui.goTo) rest.moved();
    },
    true,
  );
  document.addEventListener("submit", rest.rested, true);
  ui.everyLimitChart.addEventListener("keydown", rest.moved);
  document.addEventListener("focusout", rest.rested);
}

function wire() {
  // Taken before the fields' own listeners, so that a search is cancelled
  // before the change is filtered.
  for (const type of ["input", "change", "click"]) {
    document.addEventListener(
      type,
      (e) => {
        // Each of these events comes from an element.
        const { id } = /** @type {Element} */ (e.target);
        if (CANCELLING.has(id) && (type !== "click" || id === "split")) found.cancel(`the ${id.replaceAll("-", " ")} changed`);
      },
      true,
    );
  }
  // A slider sets its field, the one read.
  const follow = (slider, field) =>
    slider.addEventListener("input", () => {
      field.value = slider.value;
      refresh();
    });
  // Several files make a list; one alone is taken as ever.
  ui.file.addEventListener("change", () => {
    if (ui.file.files.length > 1) return files.take(chosenFiles(ui.file.files));
    files.clear();
    chosenFile.chosen();
  });
  ui.folder.addEventListener("change", () => files.take(chosenFiles(ui.folder.files)));
  ui.drop.ownerDocument.addEventListener("dragover", (e) => {
    e.preventDefault();
    ui.drop.classList.add("dragging");
  });
  ui.drop.ownerDocument.addEventListener("dragleave", () => ui.drop.classList.remove("dragging"));
  ui.drop.ownerDocument.addEventListener("drop", (e) => {
    e.preventDefault();
    ui.drop.classList.remove("dragging");
    const folders = droppedEntries(e.dataTransfer);
    if (folders) droppedFiles(folders).then(files.take);
    else if (e.dataTransfer.files.length > 1) files.take(chosenFiles(e.dataTransfer.files));
    else {
      files.clear();
      chosenFile.dropped(e.dataTransfer.files);
    }
  });
  ui.rate.addEventListener("input", () => {
    chosenFile.rateChanged();
    files.rateChanged();
    keepSettings($);
  });
  for (const field of [ui.factor, ui.limit, ui.secondLimit, ui.clickHeight]) field.addEventListener("input", refresh);
  follow(ui.factorSlider, ui.factor);
  follow(ui.limitSlider, ui.limit);
  follow(ui.secondFactorSlider, ui.secondFactor);
  follow(ui.secondLimitSlider, ui.secondLimit);
  ui.secondFactor.addEventListener("input", () => {
    runSettings.secondFactorTyped();
    refresh();
  });
  ui.mend.addEventListener("change", refresh);
  ui.mendClicks.addEventListener("change", refresh);
  ui.mendPasses.addEventListener("input", refresh);
  ui.secondRun.addEventListener("change", () => {
    runSettings.showSecondRun();
    refresh();
  });
  ui.split.addEventListener("click", () => {
    runSettings.split();
    refresh();
  });
  ui.reset.addEventListener("click", () => {
    resetSettings($);
    for (const slider of [ui.factorSlider, ui.limitSlider, ui.secondFactorSlider, ui.secondLimitSlider]) slider.value = slider.defaultValue;
    runSettings.showSecondRun();
    runSettings.secondFactorTyped();
    chosenFile.rateChanged();
    listened();
    checkLevelWanted(ui.levelWanted, ui.levelStatus);
    filtering.refresh();
  });
  ui.play.addEventListener("click", () => listening.togglePlay());
  ui.fromStart.addEventListener("click", () => listening.fromStart());
  ui.matchLoudness.addEventListener("change", () => listening.loudnessChanged());
  ui.switch.addEventListener("click", flipHeard);
  ui.loop.addEventListener("change", () => player.setLoop(ui.loop.checked));
  // Every field kept as it changes, the listening's too.
  document.addEventListener("change", () => keepSettings($));
  ui.levelWanted.addEventListener("input", () => keepSettings($));
  ui.stretch.addEventListener("change", () => listening.stretchChosen());
  ui.zoomIn.addEventListener("click", () => view.zoom(0.25));
  ui.zoomOut.addEventListener("click", () => view.zoom(4));
  ui.panLeft.addEventListener("click", () => view.pan(-0.5));
  ui.panRight.addEventListener("click", () => view.pan(0.5));
  ui.whole.addEventListener("click", () => view.whole());
  ui.channel.addEventListener("change", () => view.channelChosen());
  ui.download.addEventListener("click", () => {
    if (page.sound) downloads.click(page.request, filteredShown(page));
  });
  ui.downloadClicks.addEventListener("click", () => clickPositions.click());
  // A "Go to" being typed again is no longer the bad one.
  ui.goTo.addEventListener("input", () => markField(ui.goTo, false));
  // The click found is named under the buttons: its words are kept in view.
  for (const button of [ui.nextClick, ui.previousClick]) {
    button.addEventListener("click", () => ui.clickStatus.scrollIntoView({ block: "nearest" }));
  }
  ui.levelWanted.addEventListener("input", () => checkLevelWanted(ui.levelWanted, ui.levelStatus));
  wireKeys();
  wireWatch();
  wireRest();
  orderByLayout(ui.watch, $("settings"), ui.files);
  keepFocusedWhole($("files-scroll"));
}

// What a script in the page (the tests, a curious user) may ask of it.
window.plim = {
  get unit() {
    return page.unit;
  },
  // The figures shown (a value for each key of figure_table.js's FIGURES,
  // the estimated SNR in dB; each channel's clicks and which are left), or
  // null.
  figures: () => page.figures,
  // Every limit the last time: its milliseconds from its start to its
  // last row, and when it ended.
  lastEveryLimit: () => everyLimit.last(),
  // The last search for a setting: its milliseconds, the settings it
  // tried, the best it found; null before one ends.
  lastSearch: () => page.lastSearch,
  poolWorkers: () => pool.workers(),
  // The searches of every file whose workers have not yet ended: 0 once a
  // search of every file, cancelled or not, can send nothing more.
  everyFileSearches: () => files.unended(),
  // Each file taken and not refused, as the downloads of every file take
  // them (files.js's fileEntries()).
  fileEntries: () => files.fileEntries(),
  // The answers the pool's workers still owe for tasks handed to them, of
  // a job of every limit or a search stopped since included: 0 once a
  // search cancelled has had its last answer, and can send nothing more.
  poolAnswersOwed: () => pool.owed(),
  // The times the page chose whether to work out every limit after the
  // figures of a setting were shown, and those it started it.
  everyLimitChoices: () => everyLimit.choices(),
  // The files being opened, and the workers holding a large file not yet
  // ended: what a file let go may still send to the page.
  filesOpening: () => filesOpening(),
  largeFileWorkers: () => largeFileWorkers(),
  // How far the clearing of the files of pages since closed has come:
  // whether the locks were looked at (the files of pages gone then
  // removed), the pages then open, and those whose files were removed
  // once they closed.
  storeClearing: () => ({ ...storeClearing }),
  player: () => player.state(),
  // The times a setting that moved came to rest and was told.
  rests: () => rest.rests(),
  axisLabels: () => plot.axisLabels(),
  // The value axis's title's width and the height it is drawn along.
  titleRoom: () => plot.titleRoom(),
  // Samples handed to the audio graph (audio.js heard()).
  heard: (k, at, count) => player.heard(k, at, count),
  // The milliseconds of `runs` runs of the filter over `size` bytes with
  // the answers (filter_bench.js); the setting shown is filtered again after.
  bench(answers, size, runs) {
    const times = timeFilter(page, answers, size, runs);
    filtering.refresh();
    return times;
  },
};

wire();
// The settings of the last visit, put back before anything is read.
if (restoreSettings($)) {
  runSettings.showSecondRun();
  runSettings.secondFactorTyped();
  listened();
  checkLevelWanted(ui.levelWanted, ui.levelStatus);
}
// Files kept for downloads by pages since closed are done with.
const storeOwner = claimStore();
const storeClearing = { looked: false, open: 0, cleared: 0 };
clearAbandoned(storeOwner).then((later) => {
  storeClearing.looked = true;
  storeClearing.open = later.length;
  for (const cleared of later) cleared.then(() => storeClearing.cleared++);
});
loadFilter(page, location.search)
  .then(() => pool.useModule(page.module, PLIM_POOL_WORKER_SOURCE))
  .then(
    () => {
      document.body.dataset.ready = "true";
      filtering.refresh();
    },
    (error) => {
      fileStatus.refused(`The filter could not be loaded: ${error.message}`);
    },
  );
