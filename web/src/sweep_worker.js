// One of the workers that work out the figures at every limit: it holds the
// sound in its own module and, for each limit it is given, filters it there
// and measures the output with the figures the page itself uses, so that a
// limit's figures are the same wherever they are worked out. With a second
// run, the sound it sweeps is the first run's output, made here once.
import { instantiate } from "./engine.js";
import { prepare, measurePrepared } from "./figures.js";
import { mendBlockEnds } from "./runs.js";

let engine = null;
let inputs = null;
// The run the held sound went through first ("" for none), and the job.
let heldBefore = null;
let job = null;
let prepared = null;

function hold(before) {
  if (heldBefore === before) return true;
  heldBefore = null;
  if (!engine.load(inputs)) return false;
  if (before !== "") {
    if (!engine.readAnswers(before).ok || engine.filterLoaded()) return false;
    const first = engine.filtered().map((view) => view.slice());
    if (!engine.load(first)) return false;
  }
  heldBefore = before;
  return true;
}

function figuresAt(limit) {
  const read = engine.readAnswers(`${job.factor} ${limit} 0`);
  if (!read.ok) return { message: read.message };
  const message = engine.filterLoaded() ?? (job.mend ? mendBlockEnds(engine, `1 ${limit} 0`) : null);
  if (message) return { message };
  const { found, left, level, treble, snr } = measurePrepared(prepared, inputs, engine.filtered(), engine.filteredSums());
  return { found, left, level, treble, snr };
}

async function handle(data) {
  if (data.type === "load") {
    engine ??= await instantiate(data.module);
    inputs = data.inputs;
    heldBefore = null;
    prepared = null;
    return;
  }
  if (data.type === "job") {
    if (prepared?.height !== data.height) prepared = prepare(inputs, data.height);
    job = { id: data.id, factor: data.factor, mend: data.mend, held: hold(data.before) };
    return;
  }
  if (!job || data.id !== job.id) return;
  const row = job.held ? figuresAt(data.limit) : { message: "no room for the sound in this worker" };
  self.postMessage({ id: data.id, limit: data.limit, row });
}

// Each message waits for the one before it, the module's start included.
let ready = Promise.resolve();
self.onmessage = ({ data }) => {
  ready = ready.then(() => handle(data));
};
