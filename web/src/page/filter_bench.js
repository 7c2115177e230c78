// The page's filter timed, for the speed benchmark: random samples filtered
// as the page filters a file it holds.

// Filters `size` bytes of random samples `runs` times with the answers; the
// milliseconds of each run, after a second of runs unmeasured, in which the
// browser moves each setting's code from its quick first compiler to its
// optimizing one. The file held, if any, is copied out of the module and
// loaded again after, since the module holds its only copy.
export function timeFilter(page, answers, size, runs) {
  const kept = page.inputs?.map((s) => s.slice());
  const input = new Uint8Array(size);
  let x = 12345;
  for (let i = 0; i < size; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    input[i] = x >>> 24;
  }
  if (!page.engine.readAnswers(answers).ok) throw new Error(`answers ${answers}`);
  if (!page.engine.load([input])) throw new Error("no room");
  const warm = performance.now() + 1000;
  while (performance.now() < warm) page.engine.filterLoaded();
  const times = [];
  for (let r = 0; r < runs; r++) {
    const t0 = performance.now();
    page.engine.filterLoaded();
    times.push(performance.now() - t0);
  }
  if (kept) page.engine.load(kept);
  return times;
}
