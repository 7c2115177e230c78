// The files taken at once, as the list "Files" shows them: a row each, read
// when listed (its length, channels and clicks found, then let go), sorted
// by a column, one row selected, the file the rest of the page shows; each
// file with its own setting, the fields' while it is selected; "Find a
// setting for every file" and "Use this setting for every file"; and
// fileEntries(), each file as the downloads of every file take it, its
// clicks mended where its setting mends them.
import { openFile, MAIN_THREAD_BYTES } from "./file.js";
import { formatTime } from "./time.js";
import { findClicks } from "../common/figures.js";
import { figureTexts } from "../common/figure_table.js";
import { answersText } from "../common/commands.js";
import { filterRuns } from "../common/filter_runs.js";
import { instantiate } from "../common/engine.js";
import { takeSound, splitChannels } from "../common/wav.js";
import { soundOutput, piecesOutput, bytesAround } from "../common/filtered_file.js";
import { describeSetting, readWanted } from "./found_view.js";
import { searchEveryFile, lanesFor } from "./every_file_search.js";
import { MAX_FILES } from "./taken_files.js";
import { mendPositions, positionsText } from "../common/click_mend.js";
import { ruleKey } from "../common/click_rule.js";
import { handFocus } from "./handed_focus.js";

const NONE = "—";
// The files read at once to be listed: each at most MAIN_THREAD_BYTES,
// and together at most LISTING_BYTES unless one alone is larger, since
// each read is garbage the collector is slow to take.
const LISTING_AT_ONCE = 4;
const LISTING_BYTES = 8 * 2 ** 20;
const ROWS_WRITTEN_MS = 250;
// The files read again at once for the positions of their mends of clicks.
const POSITION_READS = 2;
// The status of a file given the selected file's setting, before and once
// its figures at it are worked out (on its selection).
const GIVEN = "Setting given";
const GIVEN_UNSEEN = `${GIVEN}: its figures once selected`;
// The status of a file too large to be read for its row, before and once
// the page has opened it for its selection.
const LARGE_UNSEEN = "Large: its figures once selected";
const LARGE_OPENED = "Large: read once selected";

/**
 * A file of the list: its handle and path; its sound as read (its bytes let
 * go), or the words that refuse it, or `large` where it is read only once
 * selected; its clicks found; its setting ({ runs, mend, clickPasses } as
 * search.js gives one, `clickPasses` 0 where clicks are not mended); the
 * positions file's text of that mend once worked out under a click rule
 * (its key kept, and the key of the one being worked out); the figures of
 * that setting where known; its status.
 * @typedef {object} ListedFile
 * @property {File} file
 * @property {string} path
 * @property {number} order
 * @property {import("../common/wav.js").Sound | null} sound
 * @property {string} refused
 * @property {boolean} large
 * @property {number | null} clicks
 * @property {{ runs: string[], mend: boolean, clickPasses: number }} setting
 * @property {{ rule: import("../common/click_rule.js").ClickRule, key: string, text: string } | null} positions
 * @property {string} positionsAsked
 * @property {{ level: number | null, left: number | null, snr: number | null, texts: Record<string, string> } | null} figures
 * @property {string} status
 * @property {HTMLTableRowElement} row
 */

// The columns: heading, the text of a file's cell, and the value sorted by
// (null last, whichever way).
/** @type {{ key: string, head: string, text: (f: ListedFile) => string, value: (f: ListedFile) => string | number | null }[]} */
const FILE_COLUMNS = [
  { key: "path", head: "File", text: (f) => f.path, value: (f) => f.path },
  { key: "status", head: "Status", text: (f) => f.status, value: (f) => f.status },
  { key: "setting", head: "Setting", text: (f) => (f.refused ? NONE : describeSetting(f.setting)), value: (f) => (f.refused ? null : describeSetting(f.setting)) },
  { key: "snr", head: "Estimated SNR", text: (f) => f.figures?.texts.snr ?? NONE, value: (f) => f.figures?.snr ?? null },
  {
    key: "length",
    head: "Length",
    text: (f) => (f.sound ? formatTime(f.sound.dataSize / f.sound.channels / f.sound.rate) : NONE),
    value: (f) => (f.sound ? f.sound.dataSize / f.sound.channels / f.sound.rate : null),
  },
  { key: "channels", head: "Channels", text: (f) => (f.sound ? (f.sound.channels === 2 ? "stereo" : "mono") : NONE), value: (f) => f.sound?.channels ?? null },
  { key: "clicks", head: "Clicks found", text: (f) => (f.clicks === null ? NONE : String(f.clicks)), value: (f) => f.clicks },
  { key: "level", head: "Level kept", text: (f) => f.figures?.texts.level ?? NONE, value: (f) => f.figures?.level ?? null },
  { key: "left", head: "Clicks left", text: (f) => f.figures?.texts.left ?? NONE, value: (f) => f.figures?.left ?? null },
];

// Orders two values of a column, nulls last.
function compared(a, b) {
  if (a === null || b === null) return a === b ? 0 : a === null ? 1 : -1;
  if (typeof a === "string") return a.localeCompare(/** @type {string} */ (b));
  return a - /** @type {number} */ (b);
}

// The files in the order of their paths, the numbers in them as numbers
// (track 2 before track 10): a browser hands a folder's files in any order.
const PATHS = new Intl.Collator(undefined, { numeric: true });
/** @param {import("./taken_files.js").TakenFile[]} taken */
const byPath = (taken) => taken.slice().sort((a, b) => PATHS.compare(a.path, b.path));

// The answers of a setting as commandLines takes them: the mend takes the
// last run's limit.
export function settingAnswers({ runs, mend }) {
  const lastLimit = runs[runs.length - 1].split(" ")[1];
  return { runs, mend: mend ? answersText(1, lastLimit) : null };
}

// A sound as the list keeps it: all but its bytes.
const described = (sound) => ({ ...sound, bytes: null });

// The clicks found in the streams under the click rule, or null without one.
const clicksIn = (inputs, rule) => (rule ? inputs.reduce((sum, s) => sum + findClicks(s, rule).length, 0) : null);

// The positions file of the mend of clicks over the streams under `rule`,
// as the file's NAME-clicks.txt holds it.
const positionsUnder = (inputs, rule) => ({ rule, key: ruleKey(rule), text: positionsText(inputs.map((x) => mendPositions(x, rule))) });

// The positions of `f`'s mend of clicks under `rule` where worked out.
const knownPositions = (f, rule) => (rule && f.positions?.key === ruleKey(rule) ? f.positions : null);

// `deps`: take(file) shows a file (chosen_file.js), setting() the fields'
// setting, useSetting(setting) puts one in the fields and filters with it,
// rate() the rate of a raw file, startPool(cores) a pool of that many cores
// for the search of every file, startLargeFileWorker() a large file's worker
// (large_file_client.js) for a file too large for this thread, everyLimit
// that of the page.
export function createFiles(ui, page, deps) {
  /** @type {ListedFile[]} */
  let files = [];
  /** @type {ListedFile | null} */
  let selected = null;
  let sort = { key: "", ascending: true };
  // Each choice of files takes the next, so that a listing of the one
  // before stops.
  let choice = 0;
  // The search of every file under way (every_file_search.js), or null.
  let everySearch = null;
  // The searches of every file not yet ended, a cancelled one included,
  // whose workers may still answer.
  let unended = 0;
  // The module an entry's output is filtered in, started at the first.
  let engine = null;
  // The last of the large files' jobs, each of which holds the file in a
  // worker of its own: one at a time, so that only one is held at once.
  let largeTurn = Promise.resolve();

  const shown = () => files.slice().sort((a, b) => (sort.key ? orderBy(a, b) : a.order - b.order));
  function orderBy(a, b) {
    const column = /** @type {(typeof FILE_COLUMNS)[number]} */ (FILE_COLUMNS.find((c) => c.key === sort.key));
    const by = compared(column.value(a), column.value(b));
    const nulls = column.value(a) === null || column.value(b) === null;
    return (nulls || sort.ascending ? by : -by) || a.order - b.order;
  }

  // The row's cells made once, their texts written in place, so that the
  // focus stays on the cell that has it.
  function makeRow(f) {
    f.row.replaceChildren(...FILE_COLUMNS.map(() => document.createElement("td")));
    const path = /** @type {HTMLElement} */ (f.row.firstElementChild);
    path.className = "file-path";
    /** @type {HTMLElement} */ (path.nextElementSibling).className = "file-status";
    path.tabIndex = f === files[0] ? 0 : -1;
    f.row.addEventListener("click", () => select(f));
    fillRow(f);
  }

  function fillRow(f) {
    FILE_COLUMNS.forEach((column, k) => {
      const text = column.text(f);
      const cell = f.row.cells[k];
      if (cell.textContent !== text) cell.textContent = text;
    });
    f.row.setAttribute("aria-selected", String(f === selected));
  }

  function showRows() {
    ui.filesRows.replaceChildren(...shown().map((f) => f.row));
  }

  function fillHead() {
    ui.filesHead.replaceChildren(
      ...FILE_COLUMNS.map(({ key, head }) => {
        const th = document.createElement("th");
        th.scope = "col";
        if (sort.key === key) th.setAttribute("aria-sort", sort.ascending ? "ascending" : "descending");
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = head;
        button.addEventListener("click", () => sortBy(key));
        th.append(button);
        return th;
      }),
    );
  }

  function sortBy(key) {
    sort = { key, ascending: sort.key === key ? !sort.ascending : true };
    fillHead();
    showRows();
    /** @type {HTMLElement} */ (ui.filesHead.querySelector(`th:nth-child(${FILE_COLUMNS.findIndex((c) => c.key === key) + 1}) button`)).focus();
  }

  // File `f` read for its row, and let go.
  async function list(f) {
    const opened = await openFile(f.file, deps.rate(), null);
    if ("refused" in opened && opened.refused) {
      f.refused = opened.refused;
      f.status = opened.refused;
    } else if ("large" in opened) {
      f.large = true;
      f.sound = described(opened.sound);
      f.status = LARGE_UNSEEN;
    } else {
      const inputs = splitChannels(opened.sound);
      f.sound = described(opened.sound);
      f.clicks = clicksIn(inputs, page.rule);
      if (f.setting.clickPasses > 0 && page.rule) f.positions = positionsUnder(inputs, page.rule);
      f.status = "Listed";
    }
  }

  // The rows whose files changed, written a few times a second, not as each
  // comes: each writing lays the whole table out again, and the page's
  // thread is the one that hands the workers their tasks.
  const unwritten = new Set();
  let writing = 0;
  function writeRows() {
    clearTimeout(writing);
    writing = 0;
    for (const f of unwritten) if (f.row.isConnected) fillRow(f);
    unwritten.clear();
    writeProgress();
  }
  function writeLater(f) {
    unwritten.add(f);
    if (!writing) writing = setTimeout(writeRows, ROWS_WRITTEN_MS);
  }

  // Every file listed, LISTING_AT_ONCE read at a time within
  // LISTING_BYTES, so that each read's wait for the browser overlaps the
  // others' counting.
  async function listAll(asked) {
    let next = 0;
    let reading = 0;
    const waiting = [];
    // A file larger than MAIN_THREAD_BYTES is read for its header alone.
    const bytesRead = (f) => (f.file.size > MAIN_THREAD_BYTES ? 0 : f.file.size);
    const reader = async () => {
      while (next < files.length && asked === choice) {
        const f = files[next++];
        while (reading > 0 && reading + bytesRead(f) > LISTING_BYTES) await new Promise((room) => waiting.push(room));
        reading += bytesRead(f);
        try {
          await list(f);
        } finally {
          reading -= bytesRead(f);
          for (const room of waiting.splice(0)) room();
        }
        if (asked === choice) writeLater(f);
      }
    };
    await Promise.all(Array.from({ length: LISTING_AT_ONCE }, reader));
    if (asked !== choice) return;
    writeRows();
    ui.filesStatus.textContent = `${files.length} files listed, ${files.filter((f) => f.refused).length} of them refused.`;
  }

  // Selects `f`: the rest of the page shows it, at its setting.
  function select(f, focus = true) {
    const before = selected;
    selected = f;
    if (before) fillRow(before);
    fillRow(f);
    for (const other of files) /** @type {HTMLElement} */ (other.row.firstElementChild).tabIndex = other === f ? 0 : -1;
    if (focus) /** @type {HTMLElement} */ (f.row.firstElementChild).focus();
    if (before === f) return;
    deps.take(f.file);
    deps.useSetting(f.setting);
  }

  // The files taken, listed and the first selected; one file alone is
  // taken as the file button takes it, with no list.
  /** @param {import("./taken_files.js").TakenFile[]} taken */
  function take(taken) {
    cancel("another choice of files was made");
    const asked = ++choice;
    const setting = deps.setting();
    const over = taken.length > MAX_FILES;
    files = byPath(taken)
      .slice(0, MAX_FILES)
      .map(({ file, path }, order) => ({
        file,
        path,
        order,
        sound: null,
        refused: "",
        large: false,
        clicks: null,
        setting,
        positions: null,
        positionsAsked: "",
        figures: null,
        status: "Waiting to be read",
        row: document.createElement("tr"),
      }));
    selected = null;
    sort = { key: "", ascending: true };
    ui.files.hidden = files.length < 2;
    ui.filesStatus.textContent = over ? `Only the first ${MAX_FILES} files are taken.` : `Reading ${files.length} files…`;
    fillHead();
    for (const f of files) makeRow(f);
    showRows();
    if (files.length > 0) select(files[0], false);
    if (files.length > 1) listAll(asked);
  }

  // No list: a single file is taken on its own.
  function clear() {
    cancel("another choice of files was made");
    ++choice;
    files = [];
    selected = null;
    ui.files.hidden = true;
    ui.filesRows.replaceChildren();
  }

  // The positions of the mend of clicks worked out, from each file read
  // again, for the files listed whose setting mends them and whose
  // positions are not yet of the page's click rule: so that the downloads
  // of every file have them when asked.
  function followPositions() {
    const rule = page.rule;
    if (!rule) return;
    const key = ruleKey(rule);
    for (const f of files) if (f.sound && f.setting.clickPasses > 0 && !knownPositions(f, rule) && f.positionsAsked !== key) workOutPositions(f, rule, key);
  }

  async function workOutPositions(f, rule, key) {
    f.positionsAsked = key;
    // A file that cannot be read again is left without positions: its
    // output says why when it is written.
    const found = await positionsOf(f, rule).catch(() => null);
    if (f.positionsAsked !== key) return;
    f.positionsAsked = "";
    if (found) f.positions = { rule, key, text: positionsText(found) };
  }

  // Each channel's positions of the mend of clicks of file `f` under
  // `rule`, read again; null where it cannot be.
  async function positionsOf(f, rule) {
    if (f.large) return inLargeTurn(() => largePositions(f, rule));
    return inReadTurn(async () => {
      const read = await inputsOf(f);
      return "words" in read ? null : read.inputs.map((x) => mendPositions(x, rule));
    });
  }

  // `job()` once fewer than POSITION_READS jobs before it are under way,
  // each that ends handing its turn to the next waiting: a change of the
  // setting given to every file of a folder of large files would
  // otherwise read them all at once.
  let reading = 0;
  /** @type {(() => void)[]} */
  const waitingReads = [];
  function inReadTurn(job) {
    const run = () =>
      job().finally(() => {
        const next = waitingReads.shift();
        if (next) next();
        else reading--;
      });
    if (reading < POSITION_READS) {
      reading++;
      return run();
    }
    return new Promise((go) => waitingReads.push(() => go(undefined))).then(run);
  }

  // `job()` once the large files' jobs before it have ended.
  function inLargeTurn(job) {
    const turn = largeTurn.then(job);
    largeTurn = turn.then(
      () => {},
      () => {},
    );
    return turn;
  }

  async function largePositions(f, rule) {
    const { worker, words } = await openLarge(f);
    if (!worker) throw new Error(words);
    try {
      const got = await worker.positions(rule);
      return "positions" in got ? got.positions : null;
    } finally {
      worker.end();
    }
  }

  // Large file `f` read into a large file's worker of its own, which the
  // caller ends, or the words why it is not.
  async function openLarge(f) {
    const worker = deps.startLargeFileWorker();
    const opened = await worker.open(f.file, deps.rate());
    if ("sound" in opened && opened.sound) return { worker, words: "" };
    worker.end();
    if ("refused" in opened) return { worker: null, words: opened.refused };
    if ("error" in opened || "lost" in opened) return { worker: null, words: opened.error ?? opened.lost };
    return { worker: null, words: "no room in the browser's memory" };
  }

  // The fields changed: the selected file's setting is theirs; the click
  // rule may have changed too.
  function keepSetting() {
    const setting = selected && deps.setting();
    if (selected && JSON.stringify(setting) !== JSON.stringify(selected.setting)) {
      selected.setting = setting;
      selected.figures = null;
      fillRow(selected);
    }
    followPositions();
  }

  // The figures shown are those of the selected file at its setting.
  function figuresShown() {
    const figures = page.figures;
    if (!selected || !figures || figures.message) return;
    selected.figures = {
      level: figures.level,
      left: figures.left,
      snr: Number.isFinite(figures.snr) ? figures.snr : null,
      texts: /** @type {Record<string, string>} */ (figureTexts(figures)),
    };
    if (selected.status === GIVEN_UNSEEN) selected.status = GIVEN;
    if (selected.large && page.sound) opened(selected, page.sound, figures.found);
    fillRow(selected);
  }

  // A large file opened once selected: what its row could not say before.
  function opened(f, sound, found) {
    f.sound = described(sound);
    f.clicks = found ?? null;
    if (f.status === LARGE_UNSEEN) f.status = LARGE_OPENED;
  }

  function useForEvery() {
    if (!selected) return;
    const setting = selected.setting;
    for (const f of files) {
      if (f === selected || f.refused) continue;
      f.setting = setting;
      f.figures = null;
      if (!f.status.startsWith("Not searched")) f.status = GIVEN_UNSEEN;
      fillRow(f);
    }
    followPositions();
    ui.filesStatus.textContent = `Every file now has the setting ${describeSetting(setting)}.`;
  }

  // A file's input streams, read for a search or its output, or the words
  // why it is not.
  async function inputsOf(f) {
    if (f.refused) return { words: f.refused };
    if (f.large) return { words: "too large to search in the list: select it and use Find a setting" };
    const bytes = new Uint8Array(await f.file.arrayBuffer());
    const { sound, refused } = takeSound(bytes, f.file.name, deps.rate());
    return refused ? { words: refused } : { sound, inputs: splitChannels(sound) };
  }

  // The files searched of those to search, written with the rows.
  let searched = { done: 0, total: 0 };
  function writeProgress() {
    const { done, total } = searched;
    ui.everyFileProgress.max = Math.max(1, total);
    ui.everyFileProgress.value = done;
    ui.everyFileCount.textContent = `${done} of ${total} files`;
  }

  function findForEvery() {
    cancel("");
    const wanted = readWanted(ui.levelWanted.value);
    if (wanted === null || page.rule === null) {
      ui.filesStatus.textContent = wanted === null ? `The level wanted "${ui.levelWanted.value}" is not a number from 1 to 400.` : page.ruleRefused;
      return;
    }
    const order = shown().filter((f) => !f.refused);
    searched = { done: 0, total: order.length };
    // The files handed to the search that it could not search.
    let unsearched = 0;
    deps.everyLimit.lend(true);
    ui.everyFileLine.hidden = false;
    ui.cancelEveryFile.disabled = false;
    ui.filesStatus.textContent = "Finding a setting for every file…";
    writeProgress();
    const largest = order.reduce((most, f) => Math.max(most, f.file.size), 0);
    const search = searchEveryFile(
      deps.startPool,
      lanesFor(navigator.hardwareConcurrency || 2, largest),
      order.length,
      (k) => inputsOf(order[k]),
      { wanted, rule: page.rule },
      {
        found(k, best, inputs) {
          const f = order[k];
          searched.done++;
          if (typeof best === "string") {
            f.status = `Not searched: ${best}`;
            unsearched++;
          } else if (best === null) f.status = "No setting found that keeps the level";
          else {
            f.setting = { runs: best.runs, mend: best.mend, clickPasses: best.clickPasses ?? 0 };
            const { figures } = best;
            f.figures = {
              level: figures.level,
              left: figures.left,
              snr: Number.isFinite(figures.snr) ? figures.snr : null,
              texts: /** @type {Record<string, string>} */ (figureTexts(figures)),
            };
            f.status = "Setting found";
            // A setting found that mends clicks needs its positions for the
            // downloads of every file, worked out as each file is found
            // from the streams searched, rather than all at once or from
            // the file read again.
            if (f.setting.clickPasses > 0 && page.rule && inputs) f.positions = positionsUnder(inputs, page.rule);
            if (f === selected) deps.useSetting(f.setting);
          }
          writeLater(f);
        },
        ended() {
          unended--;
          if (everySearch !== search) return;
          everySearch = null;
          finish(searchedWords(searched.done - unsearched, order.length, unsearched));
        },
      },
    );
    everySearch = search;
    unended++;
  }

  // The files searched of those to search, and those it could not search.
  const searchedWords = (done, total, unsearched) =>
    `A setting was searched for in ${done} of ${total} files${unsearched > 0 ? `; ${unsearched} not searched: see their rows` : ""}.`;

  // The settings found may mend clicks: their positions are worked out for
  // the downloads of every file.
  function finish(words) {
    followPositions();
    writeRows();
    handFocus(ui.cancelEveryFile, ui.findEveryFile, "The search of every file is over.", ui.keyStatus);
    ui.cancelEveryFile.disabled = true;
    ui.filesStatus.textContent = words;
    deps.everyLimit.lend(false);
  }

  // Stops "Find a setting for every file", the rows found so far kept,
  // saying why where `reason` is not "".
  function cancel(reason) {
    if (!everySearch) return;
    everySearch.cancel();
    everySearch = null;
    finish(reason ? `The search of every file was cancelled: ${reason}; the settings found so far are kept.` : "");
  }

  // A raw file's rate changed: its length follows.
  function rateChanged() {
    cancel("the rate changed");
    for (const f of files) {
      if (f.sound?.kind !== "raw") continue;
      f.sound.rate = deps.rate();
      fillRow(f);
    }
  }

  // The files taken and not refused, in the list's order, as the downloads
  // of every file take them: each with its own setting's answers and mend
  // of clicks (its passes and positions file, the text null while not yet
  // worked out), and its output made as the single Download makes it, from
  // the file read again, at the setting of when the entries were asked for.
  function fileEntries() {
    return shown()
      .filter((f) => !f.refused)
      .map((f) => {
        const setting = f.setting;
        const positions = setting.clickPasses > 0 ? knownPositions(f, page.rule) : null;
        return {
          path: f.path,
          sound: f.sound,
          ...settingAnswers(setting),
          clicks: setting.clickPasses > 0 ? { passes: setting.clickPasses, positions: positions?.text ?? null } : null,
          output: () => outputOf(f, setting, positions),
        };
      });
  }

  // File `f`'s output at `setting`, its clicks mended at `positions`'
  // click rule where the setting mends them; an error says why there is
  // none, its path said by the caller.
  async function outputOf(f, setting, positions) {
    if (setting.clickPasses > 0 && !positions) throw new Error("the positions of its clicks are still being worked out, or there is no click rule; press again in a moment");
    if (f.large) return largeOutput(f, setting, positions);
    const read = await inputsOf(f);
    if ("words" in read) throw new Error(read.words);
    engine ??= await instantiate(/** @type {WebAssembly.Module} */ (page.module));
    if (!engine.load(read.inputs)) throw new Error("no room in the browser's memory");
    const { runs, mend } = settingAnswers(setting);
    const clickMend = positions && { passes: setting.clickPasses, rule: positions.rule };
    const message = filterRuns(engine, runs, null, mend, clickMend);
    if (message) throw new Error(message);
    const { head, tail } = bytesAround(read.sound);
    return soundOutput(head, () => engine.filtered(), tail);
  }

  // A large file's output, filtered by a worker of its own a window at a
  // time as its pieces are written; the worker ends with its last piece,
  // and its turn among the large files' jobs lasts until then.
  function largeOutput(f, setting, positions) {
    return new Promise((given, failed) => {
      inLargeTurn(async () => {
        const { worker, words } = await openLarge(f);
        if (!worker) throw new Error(words);
        const { runs, mend } = settingAnswers(setting);
        const clickMend = positions && { passes: setting.clickPasses, rule: positions.rule };
        const filtered = await worker.filter(1, runs, null, mend, clickMend);
        if ("lost" in filtered || filtered.message) {
          worker.end();
          throw new Error("lost" in filtered ? filtered.lost : filtered.message);
        }
        await new Promise((ended) => {
          const done = () => {
            worker.end();
            ended(undefined);
          };
          given(piecesOutput(worker.pieces(1), f.file.size, done));
        });
      }).catch(failed);
    });
  }

  // The arrows, Home and End move the selection; Enter selects.
  ui.filesRows.addEventListener("keydown", (/** @type {KeyboardEvent} */ e) => {
    const rows = shown();
    const at = rows.findIndex((f) => f.row.contains(/** @type {Node} */ (e.target)));
    if (at < 0) return;
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: rows.length - 1, PageDown: at + 10, PageUp: at - 10, Enter: at }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    select(rows[Math.max(0, Math.min(rows.length - 1, to))]);
  });
  ui.findEveryFile.addEventListener("click", findForEvery);
  ui.useForEveryFile.addEventListener("click", useForEvery);
  ui.cancelEveryFile.addEventListener("click", () => cancel("Cancel was pressed"));
  for (const field of [ui.levelWanted, ui.clickHeight]) field.addEventListener("input", () => cancel(`the ${field.id.replaceAll("-", " ")} changed`));
  // "Find a setting" takes the pool's workers.
  ui.find.addEventListener("click", () => cancel("Find a setting was pressed"), true);

  // Whether there is a list: two files or more taken at once.
  const listed = () => files.length > 1;

  // The paths of the files refused, in the list's order, which the
  // downloads of every file leave out.
  const refusedPaths = () =>
    shown()
      .filter((f) => f.refused)
      .map((f) => f.path);

  return { take, clear, keepSetting, figuresShown, rateChanged, fileEntries, refusedPaths, cancel, listed, unended: () => unended };
}
