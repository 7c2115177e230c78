// Every limit, as the page runs it: its work on the pool, its chart and table, told
// of the settings as they are read, started once the figures of a setting
// are shown, and only where what it depends on (the factor, the first run,
// the click rule) has changed, so that moving the limit keeps the
// rows; rows of another setting are cleared as soon as it changes.
import { createEveryLimitWork } from "./every_limit_work.js";
import { createEveryLimitView } from "./every_limit_view.js";

const EVERY_LIMIT_DELAY_MS = 100;
const WORKING = "Working out every limit…";

// `status` every limit's line; pick(limit) is told of a limit chosen on the chart.
export function createEveryLimit({ pool, chart, tbody, status, pick }) {
  const view = createEveryLimitView({ chart, tbody, pick });
  let plan = null;
  let sound = false;
  let timer = 0;
  let last = null;
  // While the search for a setting has the workers, every limit waits.
  let paused = false;
  // While "Find a setting for every file" has the workers, the file shown's
  // sound waits for them too (`given`, the last one given).
  let lent = false;
  let given = null;
  // The times the figures shown were followed by the choice of whether to
  // work (`made`), and of those that started one.
  const choices = { made: 0, started: 0 };

  function done(ms) {
    last = { ms, at: performance.now() };
    view.finish();
    status.textContent = "";
  }
  const work = createEveryLimitWork(pool, { onRow: view.row, onDone: done });

  function stop() {
    clearTimeout(timer);
    if (!paused) work.stop();
    view.reset();
    status.textContent = "";
  }

  // The sound as the workers take their slices of it (held_sound.js's
  // source()), or null for none (an empty sound counts as none: it has no
  // limit to work out).
  function setSound(source) {
    stop();
    sound = source !== null;
    given = source;
    if (!lent) work.setSound(source);
  }

  // The settings as read: `next` ({ before, factor, rule, mend, passes }) or null where
  // they do not filter, `limit` the limit to mark, or null.
  function takeSettings(next, limit) {
    plan = next;
    view.mark(limit);
    if (plan && !paused && work.holds(plan)) return;
    stop();
    if (plan && sound) status.textContent = WORKING;
  }

  // The figures of the setting are shown: the work may start.
  function later() {
    clearTimeout(timer);
    timer = setTimeout(() => {
      choices.made++;
      if (!(pool.loaded() && plan && sound && !paused && work.start(plan))) return;
      choices.started++;
      status.textContent = WORKING;
    }, EVERY_LIMIT_DELAY_MS);
  }

  // The search takes the workers (`on`), or gives them back.
  function pause(on) {
    paused = on;
  }

  // "Find a setting for every file" takes the workers' cores (`on`: the
  // workers end), or gives them back to the file shown, whose every limit
  // then starts.
  function lend(on) {
    if (lent === on) return;
    lent = on;
    paused = on;
    stop();
    work.setSound(on ? null : given);
    if (!on) later();
  }

  return {
    setSound,
    lend,
    takeSettings,
    later,
    stop,
    pause,
    last: () => last,
    choices: () => ({ ...choices }),
  };
}
