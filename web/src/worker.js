// Filters a large file away from the page's own thread, so that the page
// answers its user while it works: the sound is taken once, then each
// setting is filtered with progress told as it goes, and the figures after.
import { instantiate } from "./engine.js";
import { prepare, measurePrepared } from "./figures.js";
import { filterRuns } from "./runs.js";

let engine = null;
let inputs = [];
let prepared = null;

self.onmessage = async ({ data }) => {
  if (data.type === "load") {
    engine = await instantiate(data.module);
    inputs = data.channels;
    prepared = null;
    self.postMessage({ type: "loaded", ok: engine.load(inputs) });
    return;
  }
  const { id, runs, height } = data;
  let last = 0;
  const message = filterRuns(engine, runs, (done, total) => {
    const now = performance.now();
    if (now - last > 50) {
      last = now;
      self.postMessage({ type: "progress", id, done, total });
    }
  });
  if (message) {
    self.postMessage({ type: "filtered", id, message });
    return;
  }
  const outputs = engine.filtered().map((view) => view.slice());
  // Copied, not handed over: the figures still need them here.
  self.postMessage({ type: "filtered", id, outputs });
  if (height === null) return;
  if (prepared?.height !== height) prepared = prepare(inputs, height);
  self.postMessage({ type: "figures", id, figures: measurePrepared(prepared, outputs) });
};
