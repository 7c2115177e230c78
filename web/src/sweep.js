// The figures at every limit 0–255, worked out in the background by several
// workers (as many as the machine has cores, and as the memory for their
// copies of the sound allows), each taking the next limit as it finishes
// one. A sweep is known by what it depends on, so that moving the swept
// limit alone keeps the rows worked out.

export const LIMITS = 256;
// The copies the workers hold of a sound: its input, and in each module the
// sound and its filtered copy.
const MEMORY_FOR_WORKERS = 1 << 30;
const MAX_WORKERS = 16;
// Limits handed to a worker ahead of its answers, so that it never waits.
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
  let key = null;
  let id = 0;
  let queue = [];
  let left = 0;
  let started = 0;
  const rows = new Array(LIMITS).fill(null);

  function stop() {
    id++;
    queue = [];
    key = null;
  }

  function setSound(inputs) {
    stop();
    for (const w of workers) w.terminate();
    workers = [];
    if (!inputs) return;
    const bytes = inputs.reduce((sum, s) => sum + s.length, 0);
    const count = workerCount(bytes, navigator.hardwareConcurrency || 2);
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    for (let k = 0; k < count; k++) {
      const w = new Worker(url);
      w.onmessage = ({ data }) => answered(w, data);
      w.postMessage({ type: "load", module, inputs });
      workers.push(w);
    }
    URL.revokeObjectURL(url);
  }

  function handOut(w) {
    if (queue.length > 0) w.postMessage({ type: "limit", id, limit: queue.shift() });
  }

  function answered(w, data) {
    if (data.id !== id) return;
    rows[data.limit] = data.row;
    onRow(data.limit, data.row);
    handOut(w);
    if (--left === 0) onDone(performance.now() - started);
  }

  // Sweeps the limits of the last run: `before` the first run's answers
  // where the swept run is the second (else ""), `factor` the swept run's
  // factor as read, `height` the click height, `mend` whether the blocks'
  // last bytes are mended after it. Returns false where the rows of this
  // very sweep are already there.
  function start({ before, factor, height, mend }) {
    const next = keyOf({ before, factor, height, mend });
    if (next === key) return false;
    stop();
    key = next;
    rows.fill(null);
    queue = Array.from({ length: LIMITS }, (_, limit) => limit);
    left = LIMITS;
    started = performance.now();
    for (const w of workers) {
      w.postMessage({ type: "job", id, before, factor: factorAnswer(factor), height, mend });
      for (let k = 0; k < AHEAD; k++) handOut(w);
    }
    return true;
  }

  // Whether `plan` is the sweep under way or done.
  const holds = (plan) => key !== null && keyOf(plan) === key;

  return { setSound, start, stop, holds, workers: () => workers.length };
}
