// Filters a large file away from the page's own thread, so that the page
// answers its user while it works: the sound is sent once, then each setting
// is filtered with progress told as it goes, and the figures after it.
import { instantiate } from "./engine.js";
import { levelKept, clickLeft, withClicks } from "./figures.js";

let engine = null;
let inputs = [];
let clickedInputs = [];

function filterAll(streams, answers, progress) {
  const read = engine.readAnswers(answers);
  if (!read.ok) return { message: read.message };
  const total = streams.reduce((sum, s) => sum + s.length, 0);
  let before = 0;
  const outputs = [];
  for (const stream of streams) {
    const output = new Uint8Array(stream.length);
    const message = engine.filterStream(stream, output, (done) => progress?.(before + done, total));
    if (message) return { message };
    before += stream.length;
    outputs.push(output);
  }
  return { outputs };
}

self.onmessage = async ({ data }) => {
  if (data.type === "load") {
    engine = await instantiate(data.module);
    inputs = data.channels;
    clickedInputs = [];
    self.postMessage({ type: "loaded" });
    return;
  }
  const { id, answers } = data;
  let last = 0;
  const result = filterAll(inputs, answers, (done, total) => {
    const now = performance.now();
    if (now - last > 50) {
      last = now;
      self.postMessage({ type: "progress", id, done, total });
    }
  });
  if (!result.outputs) {
    self.postMessage({ type: "filtered", id, message: result.message });
    return;
  }
  const level = levelKept(inputs, result.outputs);
  // Copied, not handed over: the figures still need them here.
  self.postMessage({ type: "filtered", id, outputs: result.outputs });
  if (clickedInputs.length === 0) clickedInputs = inputs.map(withClicks);
  const clicked = filterAll(clickedInputs, answers);
  const click = clicked.outputs ? clickLeft(inputs, result.outputs, clicked.outputs) : null;
  self.postMessage({ type: "figures", id, level, click });
};
