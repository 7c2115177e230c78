// Every limit, as the page runs it: the sweep and its chart and table, told
// of the settings as they are read, started once the figures of a setting
// are shown, and only where what it depends on (the factor, the first run,
// the click height) has changed, so that moving the swept limit keeps the
// rows; rows of another setting are cleared as soon as it changes.
import { createSweep } from "./every_limit_workers.js";
import { createSweepView } from "./every_limit_view.js";

const SWEEP_DELAY_MS = 100;
const WORKING = "Working out every limit…";

// `status` the sweep's line; pick(limit) is told of a limit chosen on the chart.
export function createEveryLimit({ chart, tbody, status, pick }) {
  const view = createSweepView({ chart, tbody, pick });
  let sweep = null;
  let plan = null;
  let sound = false;
  let timer = 0;
  let last = null;
  // While the search for a setting has the workers, no sweep starts.
  let paused = false;
  // The times the figures shown were followed by the choice of whether to
  // sweep (`made`), and of those that started one.
  const choices = { made: 0, started: 0 };

  function done(ms) {
    last = { ms, at: performance.now() };
    view.finish();
    status.textContent = "";
  }

  function stop() {
    clearTimeout(timer);
    if (!paused) sweep?.stop();
    view.reset();
    status.textContent = "";
  }

  // The compiled filter and the sweep worker's script, once loaded; the
  // page's address may ask for the sound cut into N slices (?slices=N).
  function useModule(module, source) {
    const asked = Number(new URLSearchParams(location.search).get("slices"));
    const slices = Number.isInteger(asked) && asked > 0 ? asked : null;
    sweep = createSweep({ source, module, onRow: view.row, onDone: done, slices });
  }

  // The sound as the workers take their slices of it (held_sound.js's
  // source()), or null for none (an empty sound counts as none: it has no
  // limit to sweep).
  function setSound(source) {
    stop();
    sound = source !== null;
    sweep?.setSound(source);
  }

  // The settings as read: `next` ({ before, factor, height }) or null where
  // they do not filter, `limit` the swept limit to mark, or null.
  function settle(next, limit) {
    plan = next;
    view.mark(limit);
    if (plan && !paused && sweep?.holds(plan)) return;
    stop();
    if (plan && sound) status.textContent = WORKING;
  }

  // The figures of the setting are shown: the sweep may start.
  function later() {
    clearTimeout(timer);
    timer = setTimeout(() => {
      choices.made++;
      if (!(sweep && plan && sound && !paused && sweep.start(plan))) return;
      choices.started++;
      status.textContent = WORKING;
    }, SWEEP_DELAY_MS);
  }

  // The search takes the workers (`on`), or gives them back.
  function pause(on) {
    paused = on;
  }

  return {
    useModule, setSound, settle, later, stop, pause, last: () => last, workers: () => sweep?.workers() ?? 0,
    pool: () => sweep, choices: () => ({ ...choices }), owed: () => sweep?.owed() ?? 0,
  };
}
