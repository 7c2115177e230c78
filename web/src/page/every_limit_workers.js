// The sweep's workers: several (as many as the machine has cores, and as
// the memory for their copies of the sound allows), each holding the sound
// and taking the next task as it finishes one. The figures at every limit
// 0–255 are one use of them, known by what they depend on, so that moving
// the swept limit alone keeps the rows worked out; the search for a
// setting (search.js) is another.

export const LIMITS = 256;
// The copies the workers hold of a sound: its input, and in each module the
// sound and its filtered copy.
const MEMORY_FOR_WORKERS = 1 << 30;
const MAX_WORKERS = 16;
// Tasks handed to a worker ahead of its answers, so that it never waits.
const AHEAD = 2;

// A text the program reads back as the factor `f` exactly: nine significant
// digits tell every single-precision number apart.
export const factorAnswer = (f) => (Number.isFinite(f) ? f.toPrecision(9) : String(f));

// What a sweep depends on, as one text.
const keyOf = ({ before, factor, height, mend }) => `${before}\n${factorAnswer(factor)}\n${height}\n${mend}`;

export function workerCount(bytes, cores) {
  const byMemory = Math.floor(MEMORY_FOR_WORKERS / Math.max(1, 3 * bytes));
  return Math.max(1, Math.min(cores, MAX_WORKERS, byMemory));
}

// `source` the sweep worker's script, `module` the compiled filter;
// onRow(limit, row) for each limit worked out, onDone(ms) at the end.
export function createSweep({ source, module, onRow, onDone }) {
  let workers = [];
  let sound = null;
  let key = null;
  let id = 0;
  let queue = [];
  let current = null;
  const given = new Map();

  function stop() {
    id++;
    queue = [];
    key = null;
    current = null;
  }

  function setSound(inputs) {
    stop();
    for (const w of workers) w.terminate();
    workers = [];
    given.clear();
    sound = inputs;
    if (!inputs) return;
    const bytes = inputs.reduce((sum, s) => sum + s.length, 0);
    const count = workerCount(bytes, navigator.hardwareConcurrency || 2);
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    for (let k = 0; k < count; k++) {
      const w = new Worker(url);
      w.onmessage = ({ data }) => answered(w, data);
      w.postMessage({ type: "load", module, inputs });
      workers.push(w);
      given.set(w, 0);
    }
    URL.revokeObjectURL(url);
  }

  function handOut(w) {
    while (queue.length > 0 && given.get(w) < AHEAD) {
      given.set(w, given.get(w) + 1);
      w.postMessage({ type: "task", id, task: queue.shift() });
    }
  }

  function answered(w, data) {
    given.set(w, Math.max(0, given.get(w) - 1));
    if (data.id !== id || !current) return;
    const run = current;
    run.left--;
    run.answer(data.task, data.row);
    if (current !== run) return;
    handOut(w);
    if (run.left === 0) {
      current = null;
      run.done(performance.now() - run.started);
    }
  }

  // Runs `tasks` on the workers, each told `job` first; answer(task, row)
  // for each task's answer, done(ms) after the last. Ends whatever ran.
  function run(job, tasks, answer, done) {
    stop();
    queue = tasks.slice();
    current = { answer, done, left: tasks.length, started: performance.now() };
    for (const w of workers) {
      given.set(w, 0);
      w.postMessage({ ...job, type: "job", id });
      handOut(w);
    }
  }

  // More tasks for the run under way, taken after those already queued, or
  // before them where `first`.
  function add(tasks, first = false) {
    if (!current) return;
    queue = first ? [...tasks, ...queue] : [...queue, ...tasks];
    current.left += tasks.length;
    for (const w of workers) handOut(w);
  }

  // Sweeps the limits of the last run: `before` the first run's answers
  // where the swept run is the second (else ""), `factor` the swept run's
  // factor as read, `height` the click height, `mend` whether the blocks'
  // last bytes are mended after it. Returns false where the rows of this
  // very sweep are already there.
  function start({ before, factor, height, mend }) {
    const next = keyOf({ before, factor, height, mend });
    if (next === key) return false;
    const limits = Array.from({ length: LIMITS }, (_, limit) => ({ kind: "limit", limit }));
    run({ before, factor: factorAnswer(factor), height, mend }, limits, (task, row) => onRow(task.limit, row), onDone);
    key = next;
    return true;
  }

  // Whether `plan` is the sweep under way or done.
  const holds = (plan) => key !== null && keyOf(plan) === key;

  return { setSound, start, stop, holds, run, add, sound: () => sound, workers: () => workers.length };
}
