// "Find a setting": the settings searched for the level wanted, on the
// sweep's workers: one run at every limit 0–255, each at the factor whose
// level kept is within half a point of the level wanted; the README's two
// runs, that factor at limit 255 and then factor 1 at every second limit
// 0–255; and each of them again with the blocks' last bytes mended. The
// best are those of the highest estimated SNR among the settings whose
// level kept is within half a point of the level wanted.
import { LEVEL_CLOSE } from "../common/figures.js";
import { LIMITS } from "./every_limit_workers.js";

export const BEST = 3;

// One run at limit 255 first: its factor is the two runs' first.
const firstTasks = () => [255, ...Array.from({ length: LIMITS - 1 }, (_, l) => l)].map((limit) => ({ kind: "one", limit }));
const secondTasks = (first) => Array.from({ length: LIMITS }, (_, limit) => ({ kind: "two", first, limit }));

// The settings found, the best first: an estimated SNR that cannot be
// formed comes last, one without error first.
export function bestOf(found, wanted, count = BEST) {
  const score = (s) => (s.figures.snr === null ? -Infinity : s.figures.snr);
  return found
    .filter((s) => s.figures && !s.figures.message && s.figures.level !== null && Math.abs(s.figures.level - wanted) <= LEVEL_CLOSE)
    .sort((a, b) => score(b) - score(a))
    .slice(0, count);
}

// A search on `pool` (the sweep's workers, holding the sound).
export function createSearch(pool) {
  let running = false;

  // Searches for the level `wanted` (a fraction) at click height `height`;
  // progress(done, total) as the steps come in, done({ best, count, ms,
  // tried }), `tried` every setting tried with its level kept.
  function start({ wanted, height }, { progress, done }) {
    const found = [];
    let total = LIMITS;
    let answered = 0;
    running = true;
    pool.run({ wanted, height }, firstTasks(), (task, row) => {
      answered++;
      if (row.runs) {
        found.push({ runs: row.runs, mend: false, figures: row.plain }, { runs: row.runs, mend: true, figures: row.mended });
        if (task.kind === "one" && task.limit === LIMITS - 1) {
          total += LIMITS;
          pool.add(secondTasks(row.runs[0]), true);
        }
      }
      progress(answered, total);
    }, (ms) => {
      running = false;
      const tried = found.map(({ runs, mend, figures }) => ({ runs, mend, level: figures.message ? null : figures.level }));
      done({ best: bestOf(found, wanted), count: found.length, ms, tried });
    });
  }

  function cancel() {
    if (!running) return false;
    running = false;
    pool.stop();
    return true;
  }

  return { start, cancel, running: () => running };
}
