// One of the pool's workers: it holds a slice of whole blocks of the sound
// (with a margin either side) in its own module and, for each task it is
// given, filters the slice a window at a time (windows.js) through a second
// module that only ever holds one window, and works out its part of the
// figures (slice_figures.js), the windows' parts added into the one it
// answers; the page adds it with the other workers' parts, so that the
// workers together hold one copy of the sound and none a filtered copy of
// their slice. A task is a limit of every limit, or a step of the
// search for a setting (search.js): the level kept at a factor and limit,
// or the figures of one or two runs with and without the blocks' last bytes
// mended. With two runs, each window goes through the first, then the
// second over its output.
import { instantiate } from "../common/engine.js";
import { prepareSlice, slicePart, levelPart } from "../common/slice_figures.js";
import { addedParts } from "../common/figure_table.js";
import { filterRuns, mendBlockEnds } from "../common/filter_runs.js";
import { mendPositions, mendStream } from "../common/click_mend.js";
import { windowsOver, windowOf } from "../common/windows.js";
import { POOL } from "../common/worker_messages.js";
import { BLOCK_SIZE } from "../common/blocks.js";
/** @typedef {import("../common/worker_messages.js").JobMessage} JobMessage */
/** @typedef {import("../common/worker_messages.js").TaskPart} TaskPart */
import { ruleKey, isRule, NO_RULE } from "../common/click_rule.js";

// The module holding the slice's input, and the one a window is filtered in.
let store = null;
let work = null;
// The slice's windows, or null where there was no room for it.
let windows = null;
/** @type {JobMessage | null} */
let job = null;
// What the figures need of each window's input under the job's click rule.
let prepared = null;
// The answer to every task of a job that came without a rule, else null.
let refused = null;

/** @type {import("../common/worker_messages.js").Stopped} */
const NO_ROOM = { message: "no room for the sound in this worker" };

// Window k's input put in the working module; false where there is no room.
const loadWindow = (k) => work.load(windowOf(store.inputs(), windows[k]));

// Filters the window held through `runs` (answers, the second over the
// first one's output), its core's sums worked out as it is filtered where
// there is one run: { sums } (null where not worked out) or { message }.
function filterWindow(runs, core) {
  if (runs.length > 1) {
    const message = filterRuns(work, runs);
    return message ? { message } : { sums: null };
  }
  const read = work.readAnswers(runs[0]);
  if (!read.ok) return { message: read.message };
  return work.filterSummed(core.from, core.to);
}

// The part of window k filtered as it stands in the working module.
const partOf = (k, sums = null) => slicePart(prepared[k], work, work.inputs(), sums);

// The windows of `share`: its stretch of the slice's windows, in order.
function windowsOfShare({ k, of }) {
  const count = windows.length;
  return { first: Math.floor((k * count) / of), end: Math.floor(((k + 1) * count) / of) };
}

// The `count` parts of the windows of `share`, `partsOfWindow(k)` giving
// window k's (held in the working module) as a list, each added over the
// windows with `add`: the share's parts, each the first window's words
// where one stops there; only the first, where the runs themselves stop.
function overWindows(share, count, partsOfWindow, add) {
  /** @type {TaskPart[][]} */
  const all = Array.from({ length: count }, () => []);
  const { first, end } = windowsOfShare(share);
  for (let k = first; k < end; k++) {
    if (!loadWindow(k)) return [NO_ROOM];
    const parts = partsOfWindow(k);
    if (parts[0].message) return [parts[0]];
    parts.forEach((p, n) => all[n].push(p));
  }
  return all.map((parts) => parts.find((p) => p.message) ?? add(parts));
}

// A task is taken only once its job has come.
const addParts = (parts) => addedParts(parts, /** @type {JobMessage} */ (job).rule);

// The bytes at the blocks' ends in window k's core, as filtered so far:
// the only bytes a mend may change that count in the figures. The core
// starts at a block's start.
function coreEnds(k) {
  const { from, to, at } = windows[k];
  const ends = [];
  for (const stream of work.filtered()) for (let i = from - at + BLOCK_SIZE - 1; i < to - at; i += BLOCK_SIZE) ends.push(stream[i]);
  return ends;
}

// Window k's part after `runs`, and where `mend` (the mend's limit) also
// its part with the blocks' last bytes mended after them: [plain, mended?].
// `changed()` is called where the mend changed a byte of the core.
function runParts(k, runs, mend, changed = () => {}) {
  const filtered = filterWindow(runs, prepared[k]);
  if (filtered.message) return [filtered];
  const plain = partOf(k, filtered.sums);
  if (mend === null) return [plain];
  const before = coreEnds(k);
  const message = mendBlockEnds(work, `1 ${mend} 0`);
  if (message) return [plain, { message }];
  if (coreEnds(k).some((v, i) => v !== before[i])) changed();
  return [plain, partOf(k)];
}

// The samples the mend of clicks takes in window k, each channel's, worked
// out once for a rule (prepareWindows lets them go with the rule).
function windowPositions(k) {
  prepared[k].positions ??= work.inputs().map((x) => mendPositions(x, prepared.rule));
  return prepared[k].positions;
}

// Window k's part after `runs`, the blocks' last bytes mended where `mend`
// (the mend's limit) is not null, then its clicks mended in `passes` passes.
function clicksMendedPart(k, runs, mend, passes) {
  const filtered = filterWindow(runs, prepared[k]);
  if (filtered.message) return [filtered];
  const message = mend === null ? null : mendBlockEnds(work, `1 ${mend} 0`);
  if (message) return [{ message }];
  const positions = windowPositions(k);
  work.filtered().forEach((y, c) => mendStream(y, positions[c], passes));
  return [partOf(k)];
}

// Every limit's part at `limit` over the windows of `share`, over the
// job's first run, mended where asked.
function figuresAt(limit, share) {
  const { before, factor, mend: mended, passes = 0 } = /** @type {JobMessage} */ (job);
  const runs = [...(before ? [before] : []), `${factor} ${limit} 0`];
  const mend = mended ? limit : null;
  if (passes > 0) return overWindows(share, 1, (k) => clicksMendedPart(k, runs, mend, passes), addParts)[0];
  return overWindows(share, mend === null ? 1 : 2, (k) => runParts(k, runs, mend), addParts).at(-1);
}

// Window k's parts after `runs`, the blocks' last bytes mended at `mend`
// where it is not null, then its clicks mended: one part after each count
// of passes of `passes` (rising), each count's passes going on from the
// last one's output, so that the window is filtered once for them all.
function clicksMendedParts(k, runs, mend, passes) {
  const filtered = filterWindow(runs, prepared[k]);
  if (filtered.message) return [filtered];
  const message = mend === null ? null : mendBlockEnds(work, `1 ${mend} 0`);
  if (message) return [{ message }];
  const positions = windowPositions(k);
  let done = 0;
  return passes.map((count) => {
    work.filtered().forEach((y, c) => mendStream(y, positions[c], count - done));
    done = count;
    return partOf(k);
  });
}

// A step of the search over the windows of `share`: { kind: "level", runs }
// the level's part after those runs; { kind: "runs", runs, limit } the
// parts of those runs both ways (the last over the output of the one
// before it, where there are two); { kind: "clicks", ... } the parts of a
// setting with its clicks mended at each count of passes asked.
/**
 * @param {import("../common/worker_messages.js").LevelTask | import("../common/worker_messages.js").RunsTask | import("../common/worker_messages.js").ClicksTask} task
 * @param {import("../common/worker_messages.js").Share} share
 * @returns {TaskPart}
 */
function searchStep(task, share) {
  if (task.kind === "level") {
    return overWindows(
      share,
      1,
      (k) => {
        const filtered = filterWindow(task.runs, prepared[k]);
        return [filtered.message ? filtered : levelPart(prepared[k], work, filtered.sums)];
      },
      addParts,
    )[0];
  }
  if (task.kind === "clicks") {
    const mend = task.mend ? task.limit : null;
    const parts = overWindows(share, task.passes.length, (k) => clicksMendedParts(k, task.runs, mend, task.passes), addParts);
    return parts.length === task.passes.length ? { byPasses: parts } : parts[0];
  }
  let mendChanges = false;
  const parts = overWindows(
    share,
    2,
    (k) =>
      runParts(k, task.runs, task.limit, () => {
        mendChanges = true;
      }),
    addParts,
  );
  if (parts.length === 1) return parts[0];
  return { plain: parts[0], mended: parts[1], mendChanges };
}

// Room for the slice: `frames` frames of `channels` channels, its core
// [from, to), cut into windows of `blocks` blocks.
/** @param {import("../common/worker_messages.js").LoadMessage} message */
async function hold({ module, frames, channels, from, to, blocks }) {
  store ??= await instantiate(module);
  work ??= await instantiate(module);
  prepared = null;
  windows = store.holdFrames(frames, channels) ? windowsOver(frames, from, to, blocks) : null;
}

// A piece of the slice, one stream per channel, from frame `at` on.
/** @param {import("../common/worker_messages.js").PieceMessage} message */
function take({ at, inputs }) {
  if (!windows) return;
  const streams = store.inputs();
  if (inputs.length !== streams.length) {
    windows = null;
    return;
  }
  inputs.forEach((piece, c) => streams[c].set(piece, at));
}

// What the figures need of each window's input under `rule`, worked out
// once for a rule.
function prepareWindows(rule) {
  if (ruleKey(prepared?.rule) === ruleKey(rule)) return;
  const inputs = store.inputs();
  const each = windows.map((w) => prepareSlice(windowOf(inputs, w), rule, w.from - w.at, w.to - w.at));
  prepared = Object.assign(each, { rule });
}

/** @param {import("../common/worker_messages.js").ToPoolWorker} data */
async function handle(data) {
  if (data.type === POOL.load) return hold(data);
  if (data.type === POOL.piece) {
    take(data);
    self.postMessage(
      /** @satisfies {import("../common/worker_messages.js").TakenMessage} */ ({ type: POOL.taken, inputs: data.inputs }),
      data.inputs.map((s) => s.buffer),
    );
    return;
  }
  if (data.type === POOL.job) {
    refused = isRule(data.rule) ? null : { message: NO_RULE };
    if (windows && !refused) prepareWindows(data.rule);
    job = data;
    return;
  }
  if (!job || data.id !== job.id) return;
  const { task, share } = data;
  /** @type {TaskPart} */
  let row = refused ?? NO_ROOM;
  if (windows && !refused) row = task.kind === "limit" ? figuresAt(task.limit, share) : searchStep(task, share);
  self.postMessage(/** @satisfies {import("../common/worker_messages.js").TaskAnswer} */ ({ id: data.id, at: data.at, share: share.k, row }));
}

// Each message waits for the one before it, the modules' start included.
let ready = Promise.resolve();
/** @param {MessageEvent<import("../common/worker_messages.js").ToPoolWorker>} event */
self.onmessage = ({ data }) => {
  ready = ready.then(() => handle(data));
};
