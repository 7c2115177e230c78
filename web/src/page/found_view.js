// "Find a setting", as the page shows it: the level wanted read from its
// field, the search started on the pool's workers (which hold slices of
// every file's sound, a large one's too), its progress in words, the
// best setting put in the fields and the best three in the table "Settings
// found", each with a "Use" button; every setting searched where "Search
// every setting" is checked. Its Cancel, shown while it runs, or a change
// of file or of a setting's field cancels a search under way, nothing set. The progress shows as it comes, but its live
// region is told of it at most once every few seconds, and of the result
// once; at its end the search's controls, status and table are brought
// into view.
import { createSearch } from "./search.js";
import { COLUMNS, figureTexts } from "../common/figure_table.js";
import { handFocus } from "./handed_focus.js";

export const MIN_WANTED = 1;
export const MAX_WANTED = 400;
// The least time between two steps of the progress told to the live region.
const TOLD_EVERY_MS = 3000;

// The level wanted, as a fraction, or null where the field holds no
// number from 1 to 400.
export function readWanted(text) {
  const t = text.trim().replace(/%$/, "").trim();
  if (!/^\d+(\.\d*)?$|^\.\d+$/.test(t)) return null;
  const v = Number(t);
  return v >= MIN_WANTED && v <= MAX_WANTED ? v / 100 : null;
}

// A setting found, in words: its runs, the mend (`mendChanges` false
// where the search found that the mend changes no byte of it), and the
// mend of clicks' passes where it has them.
/** @param {{ runs: string[], mend: boolean, mendChanges?: boolean, clickPasses?: number }} setting */
export function describeSetting({ runs, mend, mendChanges = true, clickPasses = 0 }) {
  const run = (answers) => {
    const [factor, limit] = answers.split(" ");
    return `${factor} at ${limit}`;
  };
  const words = runs.length === 1 ? `one run, ${run(runs[0])}` : `two runs, ${run(runs[0])} then ${run(runs[1])}`;
  const clicks = clickPasses > 0 ? `, clicks mended, ${clickPasses} ${clickPasses === 1 ? "pass" : "passes"}` : "";
  if (mend) return `${words}, block ends mended${clicks}`;
  return mendChanges ? `${words}${clicks}` : `${words}, block-end mend changes nothing${clicks}`;
}

// A search's time: in milliseconds below a second, else in seconds.
export const searchTime = (ms) => (ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(1)} s`);

// Whether the fields' runs, mend (the mend's answers, or null) and mend of
// clicks (or null) are the setting's.
const isSetting = (setting, runs, mend, clickMend) =>
  runs.join("|") === setting.runs.join("|") && (mend !== null) === setting.mend && (clickMend?.passes ?? 0) === (setting.clickPasses ?? 0);

// Whether any of `element` shows in the window.
function onScreen(element) {
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.bottom > 0 && box.right > 0 && box.top < innerHeight && box.left < innerWidth;
}

// `pool` the pool of workers the search runs on (worker_pool.js),
// `everyLimit` paused while it does; use(setting) puts a setting in the
// fields and filters with it.
export function createFoundView(ui, page, { pool, everyLimit, use }) {
  let search = null;
  // Searches ended so far: what a search's end is known by, since two
  // searches may well take the same time.
  let searchesEnded = 0;
  // The setting the status says is now set, while it says so.
  let set = null;
  // When the live region was last told of the progress.
  let toldAt = -Infinity;

  // Words shown and told to the live region at once.
  function say(text) {
    set = null;
    ui.findStatus.textContent = text;
    ui.findSaid.textContent = text;
    toldAt = performance.now();
  }

  // The progress, shown each time, told only where the last was long ago.
  function progressed(done, total) {
    const text = `Searching: ${done} of ${total} settings tried…`;
    ui.findStatus.textContent = text;
    if (performance.now() - toldAt < TOLD_EVERY_MS) return;
    ui.findSaid.textContent = text;
    toldAt = performance.now();
  }

  // The search's end in view; the focus, where it was on a control now off
  // screen, on the best's Use button, else on the status.
  function showEnd() {
    ui.findResult.scrollIntoView({ block: "nearest" });
    const focused = document.activeElement;
    if (!focused || focused === document.body || onScreen(focused)) return;
    /** @type {HTMLElement} */ (ui.foundRows.querySelector("button") ?? ui.findStatus).focus();
  }

  function fill(best) {
    const body = document.createDocumentFragment();
    best.forEach((setting, k) => {
      const tr = document.createElement("tr");
      const t = figureTexts(setting.figures);
      for (const text of [describeSetting(setting), ...COLUMNS.map((f) => t[f.key])]) {
        const td = document.createElement("td");
        td.textContent = text;
        tr.append(td);
      }
      const td = document.createElement("td");
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = "Use";
      button.setAttribute("aria-label", `Use setting ${k + 1}: ${describeSetting(setting)}`);
      button.addEventListener("click", () => use(setting));
      td.append(button);
      tr.append(td);
      body.append(tr);
    });
    ui.foundRows.replaceChildren(body);
    ui.foundTable.hidden = best.length === 0;
  }

  async function start() {
    cancel("");
    const wanted = readWanted(ui.levelWanted.value);
    if (wanted === null) return say(`The level wanted "${ui.levelWanted.value}" is not a number from ${MIN_WANTED} to ${MAX_WANTED}.`);
    const { rule } = page;
    if (rule === null) return say(page.ruleRefused);
    if (!page.sound || !pool.loaded() || page.frames === 0) return say("Choose a file first: the search filters its sound.");
    everyLimit.pause(true);
    everyLimit.stop();
    search = createSearch(pool);
    ui.cancelFind.hidden = false;
    say("Searching…");
    search.start(
      { wanted, rule, every: ui.searchEvery.checked },
      {
        progress: progressed,
        done: ({ best, count, ms, tried }) => {
          over();
          page.lastSearch = { ended: ++searchesEnded, ms, count, best, tried };
          fill(best);
          if (best.length === 0) {
            say(`No setting tried keeps the level within half a point of ${ui.levelWanted.value.trim()}%.`);
            // The settings stay: their every-limit rows are worked out again.
            everyLimit.later();
            showEnd();
            return;
          }
          say(`The best of ${count} settings tried (${searchTime(ms)}), now set: ${describeSetting(best[0])}, estimated SNR ${figureTexts(best[0].figures).snr}.`);
          set = best[0];
          use(best[0]);
          showEnd();
        },
      },
    );
  }

  // The search no longer under way: its Cancel goes, the focus handed on.
  function over() {
    search = null;
    everyLimit.pause(false);
    handFocus(ui.cancelFind, ui.find, "The search is over.", ui.keyStatus);
    ui.cancelFind.hidden = true;
  }

  // Ends a search under way, saying why (`reason`), where it is not "".
  function cancel(reason) {
    if (!search) return;
    search.cancel();
    over();
    if (reason) say(`The search was cancelled: ${reason}.`);
  }

  // Words that no longer hold taken away, from the live region too.
  function clear() {
    say("");
  }

  // A new file: the settings found, and the words said, were of the file
  // before (or of none), but for a search it cancelled.
  function reset() {
    if (search) cancel("another file was chosen");
    else clear();
    fill([]);
  }

  // The fields read as `runs`, `mend` (its answers, or null) and
  // `clickMend` (or null): the status that says the best is now set no
  // longer holds once they differ.
  function fieldsRead(runs, mend, clickMend = null) {
    if (set && !isSetting(set, runs, mend, clickMend)) clear();
  }

  ui.find.addEventListener("click", start);
  // Nothing is set: the fields keep the setting they held before it.
  ui.cancelFind.addEventListener("click", () => cancel("Cancel was pressed; the setting is as it was"));
  return { cancel, reset, fieldsRead, searching: () => search !== null };
}
