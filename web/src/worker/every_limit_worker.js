// One of the sweep's workers: it holds the sound in its own module and, for
// each task it is given, filters it there and measures the output with the
// figures the page itself uses, so that a setting's figures are the same
// wherever they are worked out. A task is a limit of the every-limit sweep,
// or a step of the search for a setting (search.js): one run at a limit,
// its factor found for the level wanted, or two runs at a second limit.
// With a second run, the sound it filters is the first run's output, made
// here once for each first run.
import { instantiate } from "../common/engine.js";
import { prepare, measurePrepared, levelKept, LEVEL_CLOSE } from "../common/figures.js";
import { mendBlockEnds } from "../common/filter_runs.js";

// The filterings a factor's search may take.
const FACTOR_STEPS = 16;

let engine = null;
let inputs = null;
// The run the held sound went through first ("" for none), and the job.
let heldBefore = null;
let job = null;
let prepared = null;
// Whether the module holds a copy of the input for the cross sums.
let reference = false;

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

const measured = () => {
  const cross = reference ? engine.filteredCross(true) : null;
  const { found, left, level, treble, snr } = measurePrepared(prepared, inputs, engine.filtered(), engine.filteredSums(), cross);
  return { found, left, level, treble, snr };
};

// Filters the held sound with `answers`: null, or the program's words.
function filterWith(answers) {
  const read = engine.readAnswers(answers);
  if (!read.ok) return read.message;
  return engine.filterLoaded();
}

function figuresAt(limit) {
  const message = filterWith(`${job.factor} ${limit} 0`) ?? (job.mend ? mendBlockEnds(engine, `1 ${limit} 0`) : null);
  return message ? { message } : measured();
}

// The figures of the held sound filtered with `answers`, and then with the
// blocks' last bytes mended at `limit`: { plain, mended }.
function bothWays(answers, limit) {
  const message = filterWith(answers);
  if (message) return { message };
  const plain = measured();
  const mendMessage = mendBlockEnds(engine, `1 ${limit} 0`);
  return mendMessage ? { plain, mended: { message: mendMessage } } : { plain, mended: measured() };
}

// The level kept of one run at `factor` (a text) and `limit`, or null.
function levelAt(factor, limit) {
  if (filterWith(`${factor} ${limit} 0`)) return null;
  return levelKept(prepared, engine.filtered(), engine.filteredSums());
}

// A factor as a text of five significant digits.
const factorText = (f) => String(Number(f.toPrecision(5)));

// The next factor to try after `f` (level `l`) for the level `wanted`,
// given the nearest factors tried below and above it, `low` and `high`
// ({ f, l }, or null): the straight line between them where both are known,
// kept off their ends, else scaled by the level still wanted, by at least
// 2%.
function nextFactor(f, l, wanted, low, high) {
  if (low && high) {
    const width = high.f - low.f;
    const between = low.f + ((wanted - low.l) * width) / (high.l - low.l);
    return between > low.f + width / 10 && between < high.f - width / 10 ? between : low.f + width / 2;
  }
  if (!high) return Math.max(l > 0 ? (f * wanted) / l : 2 * f, 1.02 * f);
  return Math.min((f * wanted) / l, 0.98 * f);
}

// The factor whose level kept at `limit` is within half a point of
// `wanted`, from the factor `wanted` itself (a change of volume alone
// keeps about the level its factor gives): scaled until the level wanted
// lies between two factors tried, then searched between them, since the
// level of a sound of few distinct samples is a staircase in the factor.
// Null where none is found, as where the limit caps the level below what
// is wanted (a factor 10% larger that gains no level says so).
function factorFor(limit, wanted) {
  let low = null;
  let high = null;
  let f = Number(factorText(wanted));
  for (let step = 0; step < FACTOR_STEPS; step++) {
    const text = factorText(f);
    const l = levelAt(text, limit);
    if (l === null) return null;
    if (Math.abs(l - wanted) <= LEVEL_CLOSE) return text;
    const tried = { f: Number(text), l };
    if (l < wanted) {
      if (low && !high && tried.f > 1.1 * low.f && l - low.l < LEVEL_CLOSE / 5) return null;
      if (!low || tried.f > low.f) low = tried;
    } else if (!high || tried.f < high.f) high = tried;
    const next = Number(factorText(nextFactor(tried.f, l, wanted, low, high)));
    if (!(next > 0) || next > 1000 || next === tried.f) return null;
    f = next;
  }
  return null;
}

// A step of the search: { kind: "one", limit } finds the factor of one
// run at that limit; { kind: "two", first, limit } runs factor 1 at that
// second limit over the first run `first`. Each answers with its runs and
// their figures with and without the blocks' last bytes mended.
function searchStep(task) {
  if (task.kind === "one") {
    if (!hold("")) return { message: "no room for the sound in this worker" };
    const factor = factorFor(task.limit, job.wanted);
    if (factor === null) return { runs: null };
    return { runs: [`${factor} ${task.limit} 0`], ...bothWays(`${factor} ${task.limit} 0`, task.limit) };
  }
  if (!hold(task.first)) return { message: "no room for the sound in this worker" };
  return { runs: [task.first, `1 ${task.limit} 0`], ...bothWays(`1 ${task.limit} 0`, task.limit) };
}

async function handle(data) {
  if (data.type === "load") {
    engine ??= await instantiate(data.module);
    inputs = data.inputs;
    heldBefore = null;
    prepared = null;
    reference = engine.setReference(inputs);
    return;
  }
  if (data.type === "job") {
    if (prepared?.height !== data.height) prepared = prepare(inputs, data.height);
    job = { ...data, held: data.wanted === undefined ? hold(data.before) : true };
    return;
  }
  if (!job || data.id !== job.id) return;
  const { task } = data;
  let row;
  if (task.kind === "limit") row = job.held ? figuresAt(task.limit) : { message: "no room for the sound in this worker" };
  else row = searchStep(task);
  self.postMessage({ id: data.id, task, row });
}

// Each message waits for the one before it, the module's start included.
let ready = Promise.resolve();
self.onmessage = ({ data }) => {
  ready = ready.then(() => handle(data));
};
