// The runs a setting makes: one, or two where the second run goes over the
// first one's output, as the README's recipe for quieter and fewer clicks
// does with a file in between. Each run's answers are read as plim reads
// them; the engine filters the sound it holds with each in turn.

// The answers of the runs as a list: the first, then the second if on.
export const runAnswers = (first, second) => (second === null ? [first] : [first, second]);

// Filters the sound the engine holds through every run: the first over the
// input, the next over the first one's output, in place. `progress(done,
// total)` counts both runs' bytes. Returns null, or the program's words
// where a run would stop.
export function filterRuns(engine, runs, progress) {
  const tell = (k) => progress && ((done, total) => progress(k * total + done, runs.length * total));
  for (let k = 0; k < runs.length; k++) {
    const read = engine.readAnswers(runs[k]);
    if (!read.ok) return read.message;
    const message = k === 0 ? engine.filterLoaded(tell(0)) : filterAgain(engine, tell(k));
    if (message) return message;
  }
  return null;
}

// The run over the output held, each stream from a run's start, as a file
// given to plim again.
function filterAgain(engine, progress) {
  const streams = engine.filtered();
  const total = streams.reduce((sum, s) => sum + s.length, 0);
  let done = 0;
  for (let c = 0; c < streams.length; c++) {
    const stream = engine.filtered()[c];
    const message = engine.filterStream(stream, stream);
    if (message) return message;
    done += stream.length;
    if (progress) progress(done, total);
  }
  return null;
}

// The README's recipe for the setting F/L: F at limit 255, then 1 at L.
export const splitRun = (factor, limit) => ({ first: { factor, limit: "255" }, second: { factor: "1", limit } });
