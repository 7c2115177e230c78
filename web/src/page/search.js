// "Find a setting": the settings searched for the level wanted, on the
// pool's workers, each step's parts added from every worker's slice: one
// run at every limit 0–255, each at the factor whose level kept is within
// half a point of the level wanted; the README's two runs, that factor at
// limit 255 and then factor 1 at every second limit 0–255; and each of
// them again with the blocks' last bytes mended. The best are those of the
// highest estimated SNR among the settings whose level kept is within half
// a point of the level wanted.
import { LEVEL_CLOSE } from "../common/figures.js";
import { joined } from "./worker_pool.js";
import { LIMITS } from "./every_limit_work.js";
import { figuresOf, levelOf } from "../common/slice_figures.js";

const BEST = 3;
// The ways each run is tried: plain, and with the blocks' last bytes mended.
const WAYS = 2;
// The filterings a factor's search may take.
const FACTOR_STEPS = 16;

// A factor as a text of five significant digits.
const factorText = (f) => String(Number(f.toPrecision(5)));

// The next factor to try after `f` (level `l`) for the level `wanted`,
// given the nearest factors tried below and above it, `low` and `high`
// ({ f, l }, or null): the straight line between them where both are known,
// kept off their ends, else scaled by the level still wanted, by at least
// 2%.
function nextFactor(f, l, wanted, low, high) {
  if (low && high) {
    const width = high.f - low.f;
    const between = low.f + ((wanted - low.l) * width) / (high.l - low.l);
    return between > low.f + width / 10 && between < high.f - width / 10 ? between : low.f + width / 2;
  }
  if (!high) return Math.max(l > 0 ? (f * wanted) / l : 2 * f, 1.02 * f);
  return Math.min((f * wanted) / l, 0.98 * f);
}

// The search of the factor whose level kept at one limit is within half a
// point of `wanted`, from the factor `wanted` itself (a change of volume
// alone keeps about the level its factor gives): scaled until the level
// wanted lies between two factors tried, then searched between them, since
// the level of a sound of few distinct samples is a staircase in the
// factor. Each call of step(l) takes the level kept at the factor last
// asked (null where that run stops) and gives { found } (a factor as a
// text, or null where none is found, as where the limit caps the level
// below what is wanted: a factor 10% larger that gains no level says so)
// or { next }, the factor to try next.
function factorSearch(wanted) {
  let low = null;
  let high = null;
  let steps = 0;
  let text = factorText(wanted);
  function step(l) {
    if (l === null) return { found: null };
    if (Math.abs(l - wanted) <= LEVEL_CLOSE) return { found: text };
    const tried = { f: Number(text), l };
    if (l < wanted) {
      if (low && !high && tried.f > 1.1 * low.f && l - low.l < LEVEL_CLOSE / 5) return { found: null };
      if (!low || tried.f > low.f) low = tried;
    } else if (!high || tried.f < high.f) high = tried;
    const next = Number(factorText(nextFactor(tried.f, l, wanted, low, high)));
    if (!(next > 0) || next > 1000 || next === tried.f || ++steps >= FACTOR_STEPS) return { found: null };
    text = factorText(next);
    return { next: text };
  }
  return { first: text, step };
}

// The settings found, the best first: an estimated SNR that cannot be
// formed comes last, one without error first.
function bestOf(found, wanted, count = BEST) {
  const score = (s) => (s.figures.snr === null ? -Infinity : s.figures.snr);
  return found
    .filter((s) => s.figures && !s.figures.message && s.figures.level !== null && Math.abs(s.figures.level - wanted) <= LEVEL_CLOSE)
    .sort((a, b) => score(b) - score(a))
    .slice(0, count);
}

// One run at limit 255 first: its factor is the two runs' first.
const firstLimits = () => [255, ...Array.from({ length: LIMITS - 1 }, (_, l) => l)];

// The figures of both ways of a "runs" task from its parts.
function bothWays(parts) {
  const whole = joined(parts, () => null);
  if (whole) return { plain: whole, mended: whole };
  return {
    plain: joined(
      parts.map((p) => p.plain),
      figuresOf,
    ),
    mended: joined(
      parts.map((p) => p.mended),
      figuresOf,
    ),
  };
}

// A search on `pool` (worker_pool.js, its workers holding the sound).
/** @param {ReturnType<typeof import("./worker_pool.js").createPool>} pool */
export function createSearch(pool) {
  let running = false;

  // Searches for the level `wanted` (a fraction) under the click rule `rule`;
  // progress(done, total) as the settings come in, done({ best, count,
  // ms, tried }), `tried` every setting tried with its level kept. Both
  // count settings as the result does, each run tried plain and mended:
  // `total` starts at every limit's, one run and two, and drops as a
  // limit's factor search finds none (the two runs go with the one at 255,
  // whose factor they take), so that it meets `done` at the end.
  function start({ wanted, rule }, { progress, done }) {
    const found = [];
    const searches = new Map();
    let total = 2 * WAYS * LIMITS;
    running = true;
    /** @type {(limit: number, factor: string) => import("../common/worker_messages.js").LevelTask} */
    const levelTask = (limit, factor) => ({ kind: "level", limit, factor });
    /** @type {(runs: string[], limit: number) => import("../common/worker_messages.js").RunsTask} */
    const runsTask = (runs, limit) => ({ kind: "runs", runs, limit });

    function onLevel(task, parts) {
      const row = joined(parts, levelOf);
      const next = searches.get(task.limit).step(typeof row === "number" ? row : null);
      if (next.next) return pool.add([levelTask(task.limit, next.next)]);
      if (next.found !== null) return pool.add([runsTask([`${next.found} ${task.limit} 0`], task.limit)]);
      total -= WAYS * (task.limit === LIMITS - 1 ? LIMITS + 1 : 1);
      progress(found.length, total);
    }

    function onRuns(task, parts) {
      const { plain, mended } = bothWays(parts);
      found.push({ runs: task.runs, mend: false, figures: plain }, { runs: task.runs, mend: true, figures: mended });
      if (task.runs.length === 1 && task.limit === LIMITS - 1) {
        pool.add(
          Array.from({ length: LIMITS }, (_, l) => runsTask([task.runs[0], `1 ${l} 0`], l)),
          true,
        );
      }
      progress(found.length, total);
    }

    const tasks = firstLimits().map((limit) => {
      const search = factorSearch(wanted);
      searches.set(limit, search);
      return levelTask(limit, search.first);
    });
    pool.startJob(
      { rule },
      tasks,
      (task, parts) => (task.kind === "level" ? onLevel(task, parts) : onRuns(task, parts)),
      (ms) => {
        running = false;
        const tried = found.map(({ runs, mend, figures }) => ({ runs, mend, level: figures?.message ? null : (figures?.level ?? null) }));
        done({ best: bestOf(found, wanted), count: found.length, ms, tried });
      },
    );
  }

  function cancel() {
    if (!running) return false;
    running = false;
    pool.stop();
    return true;
  }

  return { start, cancel, running: () => running };
}
