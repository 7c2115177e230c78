// The page's side of the worker that holds a large file (worker.js): each
// call is a message and a promise of its answer, and the file's progress
// and figures come as they are worked out. Ending it ends whatever it was
// still doing: its answers after that are never taken. A worker that fails
// (an error thrown outside any call, or by a call other than opening the
// file, which tells its own) is lost with all it held: every call waiting,
// and every later one, is answered { lost } with the reason, and `on.lost`
// is told once.
export function startBackground(module, owner, source, on) {
  const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
  const waiting = new Map();
  let calls = 0;
  let lost = null;

  function lose(reason) {
    if (lost) return;
    lost = reason;
    worker.terminate();
    for (const { done } of waiting.values()) done({ lost });
    waiting.clear();
    on.lost(reason);
  }

  worker.onmessage = ({ data }) => {
    if (data.type === "progress") on.progress(data);
    else if (data.type === "figures") on.figures(data);
    else {
      const entry = waiting.get(data.call);
      waiting.delete(data.call);
      if (!entry) return;
      if (data.error && entry.type !== "open") lose(data.error);
      else entry.done(data);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    lose(event.message || "the worker failed");
  };
  worker.onmessageerror = () => lose("a message from the worker could not be read");

  function call(type, message = {}) {
    if (lost) return Promise.resolve({ lost });
    const id = ++calls;
    return new Promise((done) => {
      waiting.set(id, { type, done });
      worker.postMessage({ ...message, type, call: id, ...(type === "open" ? { module, owner } : {}) });
    });
  }
  function end() {
    worker.terminate();
    // Those still waiting are told nothing: the file they asked about is gone.
    waiting.clear();
  }
  return {
    open: (file, rawRate) => call("open", { file, rawRate }),
    filter: (id, runs, height, mend) => call("filter", { id, runs, height, mend }),
    view: (request) => call("view", request),
    stretch: (id, from, to) => call("stretch", { id, from, to }),
    file: (id) => call("file", { id }),
    end,
  };
}
