// The page's side of the worker that holds a large file (worker.js): each
// call is a message and a promise of its answer, and the file's progress
// and figures come as they are worked out. Ending it ends whatever it was
// still doing: its answers after that are never taken.
export function startBackground(module, owner, source, onProgress, onFigures) {
  const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
  const waiting = new Map();
  let calls = 0;
  worker.onmessage = ({ data }) => {
    if (data.type === "progress") onProgress(data);
    else if (data.type === "figures") onFigures(data);
    else {
      const done = waiting.get(data.call);
      waiting.delete(data.call);
      if (done) done(data);
    }
  };
  function call(type, message = {}) {
    const id = ++calls;
    return new Promise((done) => {
      waiting.set(id, done);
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
    filter: (id, runs, height) => call("filter", { id, runs, height }),
    view: (request) => call("view", request),
    stretch: (id, from, to) => call("stretch", { id, from, to }),
    file: (id) => call("file", { id }),
    end,
  };
}
