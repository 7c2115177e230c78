// One of the sweep's workers: it holds a slice of whole blocks of the sound
// (with a margin either side) in its own module and, for each task it is
// given, filters the slice there and works out its part of the figures
// (slice_figures.js), which the page adds with the other workers' parts, so
// that the workers together hold one copy of the sound. A task is a limit
// of the every-limit sweep, or a step of the search for a setting
// (search.js): the level kept at a factor and limit, or the figures of one
// or two runs with and without the blocks' last bytes mended. With two
// runs, the sound filtered by the second is the first run's output, made
// here once for each first run.
import { instantiate } from "../common/engine.js";
import { prepareSlice, slicePart, levelPart } from "../common/slice_figures.js";
import { mendBlockEnds } from "../common/filter_runs.js";
import { SWEEP } from "../common/worker_messages.js";

let engine = null;
// The slice's core frames, and the run its sound went through first ("":
// the sound held is the input).
let core = null;
let heldBefore = "";
let job = null;
let prepared = null;
// Whether the module holds a copy of the input, taken for a first run.
let reference = false;

const NO_ROOM = { message: "no room for the sound in this worker" };

const inputs = () => (heldBefore === "" ? engine.inputs() : engine.references());

// The sound held made the input filtered by `before` ("" for none).
function hold(before) {
  if (heldBefore === before) return true;
  if (heldBefore !== "") {
    if (!engine.restoreReference()) return false;
    heldBefore = "";
  }
  if (before === "") return true;
  reference ||= engine.setReference();
  if (!reference || !engine.readAnswers(before).ok || engine.filterLoaded()) return false;
  engine.keepFiltered();
  heldBefore = before;
  return true;
}

// The part of the figures of the held sound filtered, `sums` the core's
// sums where they were worked out as it was filtered.
const measured = (sums = null) => slicePart(prepared, engine, inputs(), heldBefore !== "", sums);

// Filters the held sound with `answers`: null, or the program's words.
function filterWith(answers) {
  const read = engine.readAnswers(answers);
  if (!read.ok) return read.message;
  return engine.filterLoaded();
}

// Filters the held sound with `answers`, the core's sums worked out on the
// way: { sums } or { message }.
function filterSummed(answers) {
  const read = engine.readAnswers(answers);
  if (!read.ok) return { message: read.message };
  return engine.filterSummed(core.from, core.to, heldBefore !== "");
}

// The sweep's part at `limit`, over the job's first run, mended where asked
// (the mend changes the output after its sums are taken as it is filtered).
function figuresAt(limit) {
  if (!hold(job.before)) return NO_ROOM;
  if (!job.mend) {
    const filtered = filterSummed(`${job.factor} ${limit} 0`);
    return filtered.message ? filtered : measured(filtered.sums);
  }
  const message = filterWith(`${job.factor} ${limit} 0`) ?? mendBlockEnds(engine, `1 ${limit} 0`);
  return message ? { message } : measured();
}

// The parts of the held sound filtered with `answers`, and then with the
// blocks' last bytes mended at `limit`: { plain, mended }.
function bothWays(answers, limit) {
  const filtered = filterSummed(answers);
  if (filtered.message) return filtered;
  const plain = measured(filtered.sums);
  const mendMessage = mendBlockEnds(engine, `1 ${limit} 0`);
  return { plain, mended: mendMessage ? { message: mendMessage } : measured() };
}

// A step of the search: { kind: "level", factor, limit } the level's part
// of one run; { kind: "runs", runs, limit } the parts of those runs (the
// last over the output of the one before it, where there are two) both ways.
function searchStep(task) {
  if (task.kind === "level") {
    if (!hold("")) return NO_ROOM;
    const filtered = filterSummed(`${task.factor} ${task.limit} 0`);
    return filtered.message ? filtered : levelPart(prepared, engine, filtered.sums);
  }
  const first = task.runs.length === 2 ? task.runs[0] : "";
  if (!hold(first)) return NO_ROOM;
  return bothWays(task.runs[task.runs.length - 1], task.limit);
}

function load({ inputs: slice, from, to }) {
  heldBefore = "";
  reference = false;
  prepared = null;
  core = engine.load(slice) ? { from, to } : null;
}

async function handle(data) {
  if (data.type === SWEEP.load) {
    engine ??= await instantiate(data.module);
    load(data);
    return;
  }
  if (data.type === SWEEP.job) {
    if (core && prepared?.height !== data.height) prepared = prepareSlice(inputs(), data.height, core.from, core.to);
    job = data;
    return;
  }
  if (!job || data.id !== job.id) return;
  const { task } = data;
  let row = NO_ROOM;
  if (core) row = task.kind === "limit" ? figuresAt(task.limit) : searchStep(task);
  self.postMessage({ id: data.id, at: data.at, row });
}

// Each message waits for the one before it, the module's start included.
let ready = Promise.resolve();
self.onmessage = ({ data }) => {
  ready = ready.then(() => handle(data));
};
