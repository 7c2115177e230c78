// The page's side of the worker that holds a large file (large_file_worker.js): each
// call is a message and a promise of its answer, and the file's progress
// and figures come as they are worked out. Ending it ends whatever it was
// still doing: its answers after that are never taken. A worker that fails
// (an error thrown outside any call, or by a call other than opening the
// file, which tells its own) is lost with all it held: every call waiting,
// and every later one, is answered { lost } with the reason, and `on.lost`
// is told once.
import { LARGE_FILE, LARGE_FILE_WORKER, startWorker } from "../common/worker_messages.js";

// The workers started and not yet ended or lost: none once the files they
// held are let go.
let running = 0;
export const largeFileWorkers = () => running;

/** @typedef {ReturnType<typeof startLargeFileWorker>} LargeFileClient */

// The file to download of request `id`'s setting, a piece at a time as the
// worker filters it, each asked for once the one before is taken; it stops
// with an error where the worker is lost or the setting held changed.
async function* outputPieces(call, id) {
  for (let at = 0; ; at++) {
    const answer = await call(LARGE_FILE.piece, { id, at });
    if ("lost" in answer) throw new Error(`the page stopped working on this file (${answer.lost})`);
    if (!("piece" in answer) || answer.piece === null) throw new Error("another setting was filtered meanwhile");
    yield answer.piece;
    if (answer.last) return;
  }
}

/**
 * @param {WebAssembly.Module} module
 * @param {string} owner
 * @param {string} source
 * @param {{ progress: (message: import("../common/worker_messages.js").ProgressMessage) => void, figures: (message: import("../common/worker_messages.js").FiguresMessage) => void, lost: (reason: string) => void }} on
 */
export function startLargeFileWorker(module, owner, source, on) {
  const worker = startWorker(source, LARGE_FILE_WORKER);
  running++;
  let ended = false;
  function stopWorker() {
    if (!ended) running--;
    ended = true;
    worker.terminate();
  }
  // Each call waiting, `done` given the answer of its own type (call's).
  /** @type {Map<number, { type: import("../common/worker_messages.js").ToLargeFileWorker["type"], done: (answer: any) => void }>} */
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

  /** @param {MessageEvent<import("../common/worker_messages.js").FromLargeFileWorker>} event */
  worker.onmessage = ({ data }) => {
    if (data.type === LARGE_FILE.progress) on.progress(data);
    else if (data.type === LARGE_FILE.figures) on.figures(data);
    else {
      const entry = waiting.get(data.call);
      waiting.delete(data.call);
      if (!entry) return;
      if (data.error && entry.type !== LARGE_FILE.open) lose(data.error);
      else entry.done(data);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    lose(event.message || "the worker failed");
  };
  worker.onmessageerror = () => lose("a message from the worker could not be read");

  /**
   * @template {import("../common/worker_messages.js").ToLargeFileWorker["type"]} T
   * @param {T} type
   * @param {Omit<Extract<import("../common/worker_messages.js").ToLargeFileWorker, { type: T }>, "type" | "call" | "module" | "owner">} message
   * @param {Transferable[]} [transfer]
   * @returns {Promise<import("../common/worker_messages.js").AnyOf<import("../common/worker_messages.js").Answers[T] | import("../common/worker_messages.js").Lost | (T extends "open" ? import("../common/worker_messages.js").CallError : never)>>}
   */
  function call(type, message, transfer = []) {
    if (lost) return Promise.resolve({ lost });
    const id = ++calls;
    return new Promise((done) => {
      waiting.set(id, { type, done });
      worker.postMessage({ ...message, type, call: id, ...(type === LARGE_FILE.open ? { module, owner } : {}) }, transfer);
    });
  }
  function end() {
    stopWorker();
    // Those still waiting are told nothing: the file they asked about is gone.
    waiting.clear();
  }
  // The sound held, `frames` frames of `channels`, as the pool's workers
  // take it (worker_pool.js): a slice is a call; a worker lost
  // gives empty ones.
  const soundSource = (frames, channels) => ({
    frames,
    bytes: frames * channels,
    split: true,
    /** @type {(from: number, to: number, spare?: Uint8Array[] | null) => Promise<Uint8Array[]>} */
    slice: async (from, to, spare = null) =>
      /** @type {Partial<import("../common/worker_messages.js").Slice>} */ (await call(LARGE_FILE.slice, { from, to, spare }, spare?.map((s) => s.buffer) ?? [])).inputs ?? [],
  });
  return {
    open: (file, rawRate) => call(LARGE_FILE.open, { file, rawRate }),
    filter: (id, runs, rule, mend, clickMend) => call(LARGE_FILE.filter, { id, runs, rule, mend, clickMend }),
    view: (request) => call(LARGE_FILE.view, request),
    stretch: (id, from, to) => call(LARGE_FILE.stretch, { id, from, to }),
    file: (id) => call(LARGE_FILE.file, { id }),
    pieces: (id) => outputPieces(call, id),
    positions: (rule) => call(LARGE_FILE.positions, { rule }),
    source: soundSource,
    end,
  };
}
