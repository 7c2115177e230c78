// Every limit as a job of the pool of workers (worker_pool.js): a task for
// each limit 0–255 of the last run, known by what it depends on, so that
// moving the limit alone keeps the rows worked out; any other job started
// on the pool (the search) ends it.
import { figuresOf } from "../common/slice_figures.js";
import { joined } from "./worker_pool.js";
import { ruleKey } from "../common/click_rule.js";

export const LIMITS = 256;

// A text the program reads back as the factor `f` exactly: nine significant
// digits tell every single-precision number apart.
const factorAnswer = (f) => (Number.isFinite(f) ? f.toPrecision(9) : String(f));

// What every limit depends on, as one text.
const keyOf = ({ before, factor, rule, mend, passes }) => `${before}\n${factorAnswer(factor)}\n${ruleKey(rule)}\n${mend}\n${passes}`;

// Every limit on `pool`: onRow(limit, row) for each limit worked out,
// onDone(ms) at the end.
export function createEveryLimitWork(pool, { onRow, onDone }) {
  let key = null;
  // The pool's number of the job of `key`: once the pool has another, the
  // rows of `key` are no longer being worked out.
  let job = null;

  function stop() {
    key = null;
    pool.stop();
  }

  // Whether every limit of `plan` is under way or done.
  const holds = (plan) => key !== null && pool.job() === job && keyOf(plan) === key;

  // Works out every limit of the last run: `before` the first run's answers
  // where the last run is the second (else ""), `factor` the last run's
  // factor as read, `rule` the click rule, `mend` whether the blocks'
  // last bytes are mended after it, `passes` the passes of the mend of
  // clicks after that (0 for none). Returns false where the rows of these
  // very settings are already there.
  function start(plan) {
    if (holds(plan)) return false;
    const { before, factor, rule, mend, passes } = plan;
    const limits = Array.from({ length: LIMITS }, (_, limit) => ({ kind: "limit", limit }));
    const shared = { before, factor: factorAnswer(factor), rule, mend, passes };
    job = pool.startJob(shared, limits, (task, parts) => onRow(task.limit, joined(parts, figuresOf)), onDone);
    key = keyOf(plan);
    return true;
  }

  function setSound(given) {
    key = null;
    return pool.setSound(given);
  }

  return { setSound, start, stop, holds };
}
