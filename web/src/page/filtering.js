// Filtering the setting shown as the settings change, by the sound held
// (held_sound.js): at once, for a file held here, or by the large file's
// worker, one setting at a time with its progress; then its result applied
// (the Download let go or held back, the plot drawn again, playback moved
// over to it) and its figures asked for.
import { settle, filteredShown, nextRequest } from "./held_sound.js";

// `readSettings()` reads the fields (run_fields.js); `draw()` draws the
// view and `replay()` plays on from where the player is.
// `clickPositions.shown()` shows its button where the clicks are mended.
export function createFiltering(ui, page, { readSettings, figures, everyLimit, downloads, clickPositions, player, draw, replay }) {
  // The result of request `id`, the one shown: filtered, or the program's
  // words where it stops.
  function applyResult(result, id) {
    page.filtered = result.message ? null : id;
    if (result.message) {
      everyLimit.stop();
      ui.reading.textContent = result.message;
      ui.reading.className = "stopped";
      figures.stopped();
    }
    ui.download.disabled = !filteredShown(page);
    downloads.shown(filteredShown(page));
    draw();
    if (player.playing()) replay();
    downloads.filtered(id);
  }

  function refresh() {
    if (!page.engine) return;
    const { runs, mend, clickMend, read } = readSettings();
    if (!page.sound) return;
    const id = nextRequest(page);
    page.runs = runs;
    page.mend = mend;
    page.clickMend = clickMend;
    clickPositions.shown();
    downloads.changed(id);
    if (!read.ok) {
      applyResult({ message: read.message }, id);
      return;
    }
    // The Download stays open: a click waits for this filtering.
    ui.download.disabled = false;
    if (page.filtering === null) filter(id);
    else page.queued = id;
  }

  // One setting at a time; settings that come meanwhile are filtered, the
  // last of them only, when it is done.
  function filter(id) {
    const held = page.held;
    page.filtering = id;
    ui.progressLine.hidden = false;
    ui.progress.removeAttribute("value");
    const rule = figures.expect();
    settle(held.filter(id, page.runs, rule, page.mend, page.clickMend), (result) => {
      if (held !== page.held) return;
      page.filtering = null;
      ui.progressLine.hidden = true;
      if (page.queued !== null) {
        page.queued = null;
        filter(page.request);
        return;
      }
      if (result.id !== page.request) return;
      applyResult(result, result.id);
      // Held here, the figures are worked out here; the worker sends its own.
      if (result.outputs) figures.work(result.id);
    });
  }

  // The worker's progress through request `data.id`, shown while it is the
  // one shown.
  function showProgress(data) {
    if (data.id !== page.request) return;
    ui.progress.max = data.total;
    ui.progress.value = data.done;
  }

  return { refresh, showProgress };
}
