// "Find a setting": the settings searched for the level wanted, on the
// pool's workers, each step's parts added from every worker's slice. Two
// families of settings: one run at a limit, at the factor whose level kept
// is within half a point of the level wanted; and the README's two runs, a
// factor at limit 255 and then factor 1 at a second limit, the first run's
// factor tuned for each second limit so that the level kept after both
// runs is within half a point of it. Each setting is tried plain and with
// the blocks' last bytes mended. Searching every setting tries each family
// at every limit 0–255; the quicker search tries each family at a coarse
// grid of limits and then closes in about its best, halving the step,
// since the estimated SNR over the limits is smooth. Either then tries, at
// each family's best limit, a few more factors across the half point,
// since within it the estimate is a staircase in the factor, not a slope.
// Once both families are over, the best few settings, each family's best
// and its best at limit 255 are tried again with their clicks mended
// (click_mend.js) at 1, 2, 4, 8 and 16 passes, each filtered once for all
// five on the workers, the counts kept as far as each doubling changes a
// figure; then a few more factors across the half point of the best of
// them, with the clicks mended, and once more about the best of those.
// The best are those of the highest estimated SNR among the settings whose
// level kept is within half a point of the level wanted (so that a mend of
// clicks that moves the level off it drops out); a setting whose mend
// changes no byte is one setting, the plain one.
import { LEVEL_CLOSE } from "../common/figures.js";
import { joined } from "./worker_pool.js";
import { LIMITS } from "./every_limit_work.js";
import { figuresOf, levelOf } from "../common/slice_figures.js";

const BEST = 3;
// The ways each run is tried: plain, and with the blocks' last bytes mended.
const WAYS = 2;
// The passes the mend of clicks is tried at, each twice the one before.
const CLICK_PASSES = [1, 2, 4, 8, 16];
// The last limits at which each family's best is also tried with its
// clicks mended: with the clicks mended, a limit that takes less of the
// sound may do better than the best without.
const CLICK_LIMITS = [LIMITS - 1];
// The levels kept at which the factors tried across the half point of the
// best setting with its clicks mended aim, finer than ACROSS: with the
// clicks mended the estimate's steps in the factor are finer.
const CLICK_ACROSS = [-0.4375, -0.3125, -0.1875, -0.0625, 0.0625, 0.1875, 0.3125, 0.4375];
// The rounds of factors across the half point of the best setting with its
// clicks mended, each about the best so far.
const CLICK_ROUNDS = 2;
// The settings whose clicks are mended at most: the best few, and each
// family's best and its best at each of CLICK_LIMITS.
const CLICK_TRIES = BEST + 2 * (1 + CLICK_LIMITS.length);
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
// factor (`start`, where given, is a better first guess). Each call of step(l) takes the level kept at the factor last
// asked (null where that run stops) and gives { found } (a factor as a
// text, or null where none is found, as where the limit caps the level
// below what is wanted: a factor 10% larger that gains no level says so)
// or { next }, the factor to try next.
function factorSearch(wanted, start = wanted) {
  let low = null;
  let high = null;
  let steps = 0;
  let text = factorText(start);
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
// formed comes last, one without error first; of equal estimates, the
// first in the order of their words, so that the order in which the
// workers answered, which their number changes, never picks between them.
function bestOf(found, wanted, count = BEST) {
  const score = (s) => (s.figures.snr === null ? -Infinity : s.figures.snr);
  const words = (s) => `${s.runs.join(" ")} ${s.mend} ${String(s.clickPasses).padStart(2, "0")}`;
  const sorted = found
    .filter((s) => !(s.mend && !s.mendChanges))
    .filter((s) => s.figures && !s.figures.message && s.figures.level !== null && Math.abs(s.figures.level - wanted) <= LEVEL_CLOSE)
    .sort((a, b) => score(b) - score(a) || (words(a) < words(b) ? -1 : words(a) > words(b) ? 1 : 0));
  // Both families reach the one-run setting at limit 255: one row.
  const seen = new Set();
  return sorted.filter((s) => !seen.has(words(s)) && seen.add(words(s))).slice(0, count);
}

// The figures of both ways of a "runs" task from its parts, and whether
// the mend changed a byte of any slice.
function bothWays(parts) {
  const whole = joined(parts, () => null);
  if (whole) return { plain: whole, mended: whole, mendChanges: true };
  return {
    mendChanges: parts.some((p) => p.mendChanges),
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

// The settings of a "clicks" task from its parts, one for each count of
// passes asked, as far as each doubling changes a figure of those before
// (`unmended` the setting without the mend of clicks, whose word on the
// mend of the blocks' last bytes they keep); none where the mend stops.
function clicksMended(task, parts, unmended) {
  const settings = [];
  let last = JSON.stringify(unmended.figures);
  for (let n = 0; n < task.passes.length; n++) {
    const figures = joined(
      parts.map((p) => (p.message ? p : p.byPasses[n])),
      figuresOf,
    );
    const seen = JSON.stringify(figures);
    if (figures.message || seen === last) break;
    last = seen;
    const { runs, mend, family, limit } = task;
    settings.push({ runs, mend, figures, family, limit, mendChanges: unmended.mendChanges, clickPasses: task.passes[n] });
  }
  return settings;
}

// The two families of settings: the runs of each at a factor and a limit.
// The two runs' first factor is the one tuned, so that the level kept
// after both runs is the one wanted at every second limit. A second run at
// factor 1 and limit 255 leaves every byte as it is (its window about the
// neighbours' average takes every value), so that the two runs at second
// limit 255 are the first run alone: the one-run setting, named as it.
const FAMILIES = [
  (factor, limit) => [`${factor} ${limit} 0`],
  (factor, limit) => (limit === LIMITS - 1 ? [`${factor} ${limit} 0`] : [`${factor} ${LIMITS - 1} 0`, `1 ${limit} 0`]),
];

// The quicker search's coarse grid of limits, and the steps by which it
// then closes in about the best limit of each family: each round tries the
// best so far either side by each of its steps, the steps halving, two to
// a round so that fewer rounds wait one on another.
const COARSE = [0, 32, 64, 96, 128, 160, 192, 224, 255];
const STEPS = [[16, 8], [4, 2], [1]];
// The limits the steps may ask for at most.
const STEPPED = (steps) => 2 * steps.reduce((sum, s) => sum + s.length, 0);

// The levels kept, in points about the level wanted, at which the factors
// tried across the half point at a family's best limit aim.
const ACROSS = [-0.375, -0.125, 0.125, 0.375];

// The factors across the half point about `factor`, whose level kept is
// `level`, for the level `wanted`: a level kept goes nearly as the factor.
const factorsAcross = (factor, level, wanted, across = ACROSS) => [
  ...new Set(across.map((d) => factorText((Number(factor) * (wanted + d / 100)) / level)).filter((f) => f !== factor)),
];

// The score of a limit tried: the higher estimated SNR of its settings
// (plain and mended) that keep the level, or -Infinity where none does.
const scoreOf = (settings, wanted) => {
  const best = bestOf(settings, wanted, 1)[0];
  return best ? (best.figures.snr ?? -Infinity) : -Infinity;
};

// The limits a family's search tries, told by tried(limit, score) each
// limit's score once tried. `every`: each limit 0–255 at once; else the coarse
// grid, then the steps about the best limit so far. next() gives the
// limits to try now (none once it is over), planned() the most limits it
// may still ask for after those.
function limitPlan(every) {
  const scores = new Map();
  // The step next taken, -1 before the first limits are asked for.
  let step = -1;
  const inRange = (l) => l >= 0 && l < LIMITS;
  function best() {
    let top = null;
    // Of equal scores the lowest limit, whatever order they came in.
    for (const [limit, score] of scores) if (score > -Infinity && (top === null || score > scores.get(top) || (score === scores.get(top) && limit < top))) top = limit;
    return top;
  }
  function next() {
    if (step === -1) {
      step = every ? STEPS.length : 0;
      return every ? Array.from({ length: LIMITS }, (_, l) => l) : COARSE;
    }
    const top = best();
    while (step < STEPS.length && top !== null) {
      const limits = STEPS[step++].flatMap((d) => [top - d, top + d]).filter((l) => inRange(l) && !scores.has(l));
      if (limits.length > 0) return limits;
    }
    step = STEPS.length;
    return [];
  }
  return {
    next,
    planned: () => (step === -1 ? (every ? LIMITS : COARSE.length + STEPPED(STEPS)) : STEPPED(STEPS.slice(step))),
    tried: (limit, score) => scores.set(limit, score),
  };
}

// A search on `pool` (worker_pool.js, its workers holding the sound).
/** @param {ReturnType<typeof import("./worker_pool.js").createPool>} pool */
export function createSearch(pool) {
  let running = false;

  // Searches for the level `wanted` (a fraction) under the click rule
  // `rule`, every setting where `every`; progress(done, total) as the
  // settings come in, done({ best, count, ms, tried }), `tried` every
  // setting tried with its level kept. Both count settings as the result
  // does, each limit tried plain and mended: `total` is those tried and
  // those the search may still try, so that it never falls below `done`
  // and meets it at the end.
  function start({ wanted, rule, every = false }, { progress, done }) {
    const found = [];
    running = true;
    // Each family's plan of limits, its limits and factors under way, and
    // whether the factors across the half point are still to be tried.
    const families = FAMILIES.map(() => ({ plan: limitPlan(every), busy: 0, across: true }));
    // The factor searches of each family's limits under way, by task.
    const searches = new Map();
    const planned = (f) => f.busy + f.plan.planned() + (f.across ? ACROSS.length : 0);
    // The settings whose clicks are still to be mended: CLICK_TRIES before
    // they are asked for, then those whose answers are still to come.
    let clicksOwed = null;
    // The rounds of factors across the half point of the best with its
    // clicks mended still to be tried.
    let clicksRounds = CLICK_ROUNDS;
    // The settings whose clicks are mended, by their words.
    const unmended = new Map();
    const clickKey = (s) => `${s.runs.join(" ")} ${s.mend}`;
    const clicksPlanned = () => (clicksOwed ?? CLICK_TRIES) + clicksRounds * CLICK_ACROSS.length;
    const total = () => found.length + WAYS * families.reduce((sum, f) => sum + planned(f), 0) + CLICK_PASSES.length * clicksPlanned();
    /** @type {(family: number, limit: number, factor: string) => import("../common/worker_messages.js").LevelTask} */
    const levelTask = (family, limit, factor) => ({ kind: "level", family, limit, runs: FAMILIES[family](factor, limit) });
    /** @type {(family: number, limit: number, runs: string[]) => import("../common/worker_messages.js").RunsTask} */
    const runsTask = (family, limit, runs) => ({ kind: "runs", family, runs, limit });

    // The settings tried with their clicks mended, once both families are
    // over: the best few, each family's best and its best at each of
    // CLICK_LIMITS, each once.
    /** @type {() => import("../common/worker_messages.js").ClicksTask[]} */
    function clicksTasks() {
      // The best of family `k` among its settings that `keep` keeps.
      const ofFamily = (k, keep = (_) => true) =>
        bestOf(
          found.filter((s) => s.family === k && keep(s)),
          wanted,
          1,
        );
      const atLimits = (k) => CLICK_LIMITS.flatMap((limit) => ofFamily(k, (s) => s.limit === limit));
      const chosen = [...bestOf(found, wanted), ...FAMILIES.flatMap((_, k) => [...ofFamily(k), ...atLimits(k)])];
      for (const s of chosen) unmended.set(clickKey(s), s);
      const settings = [...new Map(chosen.map((s) => [clickKey(s), s])).values()];
      clicksOwed = settings.length;
      return settings.map(({ family, runs, limit, mend }) => ({ kind: "clicks", family, runs, limit, mend, passes: CLICK_PASSES }));
    }

    // The factors across the half point of the best setting with its clicks
    // mended so far, tried with them mended: its factor was tuned without
    // them, and within the half point the estimate is a staircase in the
    // factor. None once they have all been tried.
    /** @type {() => import("../common/worker_messages.js").ClicksTask[]} */
    function clicksAcrossBest() {
      clicksRounds--;
      const best = bestOf(
        found.filter((s) => s.clickPasses > 0),
        wanted,
        1,
      )[0];
      if (!best) return [];
      const { family, limit, mend, mendChanges } = best;
      const tasks = factorsAcross(best.runs[0].split(" ")[0], best.figures.level, wanted, CLICK_ACROSS)
        .map((factor) => ({ kind: /** @type {const} */ ("clicks"), family, runs: FAMILIES[family](factor, limit), limit, mend, passes: CLICK_PASSES }))
        .filter((task) => !unmended.has(clickKey(task)));
      for (const task of tasks) unmended.set(clickKey(task), { figures: null, mendChanges });
      return tasks;
    }

    // The factors across the half point at family `k`'s best limit so far.
    function acrossBest(k) {
      const family = families[k];
      family.across = false;
      const best = bestOf(
        found.filter((s) => s.family === k),
        wanted,
        1,
      )[0];
      if (!best) return [];
      const factors = factorsAcross(best.runs[0].split(" ")[0], best.figures.level, wanted).filter(
        (f) => !found.some((s) => s.family === k && s.runs[0].split(" ")[0] === f && s.limit === best.limit),
      );
      family.busy += factors.length;
      return factors.map((factor) => runsTask(k, best.limit, FAMILIES[k](factor, best.limit)));
    }

    // The first factor to try at `limit` of family `k`: that of the
    // nearest limit found, scaled by the level still wanted, since the
    // level kept changes little from a limit to the next; else the level
    // wanted itself.
    function startAt(k, limit) {
      let near = null;
      for (const s of found) {
        if (s.family !== k || s.mend || !s.figures || s.figures.message || !(s.figures.level > 0)) continue;
        const [d, e] = [Math.abs(s.limit - limit), near && Math.abs(near.limit - limit)];
        if (!near || d < e || (d === e && s.limit < near.limit)) near = s;
      }
      return near ? (Number(near.runs[0].split(" ")[0]) * wanted) / near.figures.level : null;
    }

    // The limits family `k` tries next, each with its factor's search, and
    // once they are over the factors across the half point.
    /** @type {(k: number) => import("../common/worker_messages.js").Task[]} */
    function tryNext(k) {
      const family = families[k];
      const limits = family.plan.next();
      if (limits.length === 0) return family.across ? acrossBest(k) : [];
      family.busy += limits.length;
      // Where a limit nearby is known, its factor is tried whole: mostly it
      // keeps the level wanted here too, and one step is spared.
      return limits.map((limit) => {
        const start = startAt(k, limit);
        const search = factorSearch(wanted, start ?? wanted);
        searches.set(`${k} ${limit}`, search);
        return start === null ? levelTask(k, limit, search.first) : runsTask(k, limit, FAMILIES[k](search.first, limit));
      });
    }

    // A limit or factor of family `k` at `limit` is over; the limit's score
    // is the best of its settings so far.
    function ended(k, limit) {
      const family = families[k];
      family.busy--;
      family.plan.tried(
        limit,
        scoreOf(
          found.filter((s) => s.family === k && s.limit === limit),
          wanted,
        ),
      );
      if (family.busy === 0) pool.add(tryNext(k), true);
      if (clicksOwed === null && families.every((f) => f.busy === 0)) pool.add(clicksTasks(), true);
      progress(found.length, total());
    }

    // A setting's figures with its clicks mended at each count of passes.
    function onClicks(task, parts) {
      found.push(...clicksMended(task, parts, unmended.get(clickKey(task))));
      clicksOwed--;
      if (clicksOwed === 0 && clicksRounds > 0) {
        const tasks = clicksAcrossBest();
        if (tasks.length === 0) clicksRounds = 0;
        clicksOwed = tasks.length;
        pool.add(tasks, true);
      }
      progress(found.length, total());
    }

    // The level kept at the factor last tried at a limit, for its factor's
    // search: the next factor, the setting found, or the limit's end.
    function onLevel(task, level) {
      const key = `${task.family} ${task.limit}`;
      const next = searches.get(key).step(level);
      if (next.next) return pool.add([levelTask(task.family, task.limit, next.next)], true);
      searches.delete(key);
      if (next.found !== null) return pool.add([runsTask(task.family, task.limit, FAMILIES[task.family](next.found, task.limit))], true);
      ended(task.family, task.limit);
    }

    // A setting's figures; where its limit's factor is still searched for
    // and its level kept is not the one wanted, a step of that search.
    function onRuns(task, parts) {
      const { plain, mended, mendChanges } = bothWays(parts);
      const { family, limit, runs } = task;
      const key = `${family} ${limit}`;
      if (searches.has(key)) {
        const level = plain && !plain.message ? plain.level : null;
        if (level === null || Math.abs(level - wanted) > LEVEL_CLOSE) return onLevel(task, level);
        searches.delete(key);
      }
      const settings = [
        { runs, mend: false, figures: plain, family, limit, mendChanges, clickPasses: 0 },
        { runs, mend: true, figures: mended, family, limit, mendChanges, clickPasses: 0 },
      ];
      found.push(...settings);
      ended(family, limit);
    }

    pool.startJob(
      { rule },
      families.flatMap((_, k) => tryNext(k)),
      (task, parts) => {
        if (task.kind === "runs") return onRuns(task, parts);
        if (task.kind === "clicks") return onClicks(task, parts);
        const row = joined(parts, levelOf);
        onLevel(task, typeof row === "number" ? row : null);
      },
      (ms) => {
        running = false;
        const tried = found.map(({ runs, mend, clickPasses, figures }) => ({ runs, mend, clickPasses, level: figures?.message ? null : (figures?.level ?? null) }));
        done({ best: bestOf(found, wanted), count: found.length, ms, tried });
      },
      true,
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
