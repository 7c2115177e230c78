// The page's side of the worker that holds a large file (large_file_worker.js): each
// call is a message and a promise of its answer, and the file's progress
// and figures come as they are worked out. Ending it ends whatever it was
// still doing: its answers after that are never taken. A worker that fails
// (an error thrown outside any call, or by a call other than opening the
// file, which tells its own) is lost with all it held: every call waiting,
// and every later one, is answered { lost } with the reason, and `on.lost`
// is told once.
import { BACKGROUND, LARGE_FILE_WORKER, startWorker } from "../common/worker_messages.js";

// The workers started and not yet ended or lost: none once the files they
// held are let go.
let running = 0;
export const backgroundWorkers = () => running;

export function startBackground(module, owner, source, on) {
  const worker = startWorker(source, LARGE_FILE_WORKER);
  running++;
  let ended = false;
  function stopWorker() {
    if (!ended) running--;
    ended = true;
    worker.terminate();
  }
  const waiting = new Map();
  let calls = 0;
  let lost = null;

  function lose(reason) {
    if (lost) return;
    lost = reason;
    stopWorker();
    for (const { done } of waiting.values()) done({ lost });
    waiting.clear();
    on.lost(reason);
  }

  worker.onmessage = ({ data }) => {
    if (data.type === BACKGROUND.progress) on.progress(data);
    else if (data.type === BACKGROUND.figures) on.figures(data);
    else {
      const entry = waiting.get(data.call);
      waiting.delete(data.call);
      if (!entry) return;
      if (data.error && entry.type !== BACKGROUND.open) lose(data.error);
      else entry.done(data);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    lose(event.message || "the worker failed");
  };
  worker.onmessageerror = () => lose("a message from the worker could not be read");

  function call(type, message = {}, transfer = []) {
    if (lost) return Promise.resolve({ lost });
    const id = ++calls;
    return new Promise((done) => {
      waiting.set(id, { type, done });
      worker.postMessage({ ...message, type, call: id, ...(type === BACKGROUND.open ? { module, owner } : {}) }, transfer);
    });
  }
  function end() {
    stopWorker();
    // Those still waiting are told nothing: the file they asked about is gone.
    waiting.clear();
  }
  // The sound held, `frames` frames of `channels`, as the sweep's workers
  // take it (every_limit_workers.js): a slice is a call; a worker lost
  // gives empty ones.
  const soundSource = (frames, channels) => ({
    frames,
    bytes: frames * channels,
    split: true,
    slice: async (from, to, spare = null) => (await call(BACKGROUND.slice, { from, to, spare }, spare?.map((s) => s.buffer) ?? [])).inputs ?? [],
  });
  return {
    open: (file, rawRate) => call(BACKGROUND.open, { file, rawRate }),
    filter: (id, runs, height, mend) => call(BACKGROUND.filter, { id, runs, height, mend }),
    view: (request) => call(BACKGROUND.view, request),
    stretch: (id, from, to) => call(BACKGROUND.stretch, { id, from, to }),
    file: (id) => call(BACKGROUND.file, { id }),
    source: soundSource,
    end,
  };
}
