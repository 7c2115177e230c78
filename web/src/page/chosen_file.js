// The file shown: the one chosen or dropped taken (the last one chosen is
// the one taken), its sound used, held here or by its worker; a file let
// go, refused with the reason, or lost where its worker fails; and a raw
// file's rate changed.
import { openFile, tooLarge } from "./file.js";
import { holdHere, heldByWorker, nextRequest } from "./held_sound.js";

// The controls of the file shown, usable or not; a control about to be
// disabled hands the focus to the file button, where the next file is
// chosen.
function enableViewing(ui, finder, on) {
  const controls = [
    ui.play,
    ui.fromStart,
    ui.switch,
    ui.zoomIn,
    ui.zoomOut,
    ui.panLeft,
    ui.panRight,
    ui.whole,
    ui.channel,
    ui.previousClick,
    ui.nextClick,
    ui.goTo,
    ui.go,
    ui.listenAround,
  ];
  if (!on && controls.includes(document.activeElement)) ui.file.focus();
  for (const b of controls) b.disabled = !on;
  if (!on) finder.reset();
}

// The channel list of `sound`.
function showChannels(ui, sound) {
  ui.channel.innerHTML = "";
  const names = sound.channels === 2 ? ["left", "right"] : ["mono"];
  names.forEach((name, c) => ui.channel.add(new Option(name, String(c))));
}

// What the page knew of the file shown, forgotten: the sound held (and
// whatever its worker was still doing), its filtering, figures, view and
// what is played; `sound` and `held` are the next one's, or none.
/**
 * @param {any} page
 * @param {import("../common/wav.js").Sound | null} [sound]
 * @param {import("./held_sound.js").HeldSound | null} [held]
 */
function forgetSound(page, sound = null, held = null) {
  page.held?.end();
  page.held = held;
  page.sound = sound;
  page.frames = sound ? sound.dataSize / sound.channels : 0;
  page.filtering = null;
  page.queued = null;
  page.filtered = null;
  page.prepared = null;
  page.figures = null;
  page.channel = 0;
  page.around = null;
  page.view = { from: 0, to: page.frames };
  for (const index of page.clicks) index.cancel();
  page.clicks = [];
  nextRequest(page);
}

// `startLargeFileWorker(handlers)` starts a worker for a large file
// (large_file_client.js); `readSettings()`, `refresh()`, `showProgress()`,
// `draw()` and `clearView()` are those of run_fields.js, filtering.js and
// view.js.
// The file shown as it comes and goes: used, let go, refused, lost.
function createShownFile(ui, page, deps) {
  const { fileStatus, player, plot, finder, downloads, everyLimit, figures, found } = deps;

  // Lets go of the file held, and of whatever the worker was still doing.
  function drop() {
    found.reset();
    forgetSound(page);
    player.stop();
    finder.reset();
    everyLimit.setSound(null);
    ui.progressLine.hidden = true;
    plot.clear();
    downloads.reset();
    figures.clear("");
    ui.download.disabled = true;
    enableViewing(ui, finder, false);
    deps.clearView();
  }

  // A file not taken is not held by the file button either, so that choosing
  // it again (mended, or after a failure) is a new choice the browser reports.
  function refuse(sentence) {
    drop();
    ui.file.value = "";
    fileStatus.refused(sentence);
    deps.readSettings();
  }

  // The large file's worker holding the file shown failed: the file goes,
  // and the page says why, instead of waiting for answers that will never
  // come.
  function lose(client, reason) {
    if (!page.held?.holds(client)) return;
    refuse(`${page.sound.name}: the page stopped working on this file (${reason}); nothing was saved. Choose it again, or filter it with plim itself.`);
  }

  // The sound opened, held here or by its worker (`largeFileWorker`, the
  // worker's client).
  /** @param {{ sound: import("../common/wav.js").Sound, largeFileWorker?: import("./large_file_client.js").LargeFileClient }} opened */
  function useSound({ sound, largeFileWorker: client }) {
    const held = client ? heldByWorker(client, sound) : holdHere(page.engine, sound);
    if (!held) {
      // Only a sound held here finds no room, and it comes with its bytes.
      refuse(tooLarge(sound.name, /** @type {Uint8Array} */ (sound.bytes).length));
      return;
    }
    forgetSound(page, sound, held);
    player.stop();
    finder.reset();
    showChannels(ui, sound);
    fileStatus.held(page);
    enableViewing(ui, finder, true);
    // The pool's workers take slices of the samples, from here or
    // from the large file's worker.
    everyLimit.setSound(page.frames > 0 ? held.source() : null);
    deps.refresh();
  }

  return { drop, refuse, lose, useSound };
}

export function createChosenFile(ui, page, deps) {
  const { fileStatus, rateField, player, figures } = deps;
  const { drop, refuse, lose, useSound } = createShownFile(ui, page, deps);

  // The last file chosen is the one taken: one chosen before it and still
  // being read is let go when its reading ends.
  async function take(file) {
    if (!file) return;
    const chosen = ++page.chosen;
    drop();
    fileStatus.reading(file.name);
    const startLargeFileWorker = () => {
      const started = deps.startLargeFileWorker({
        progress: deps.showProgress,
        figures: figures.fromLargeFileWorker,
        lost: (reason) => lose(started, reason),
      });
      return started;
    };
    const opened = await openFile(file, rateField.rate(), startLargeFileWorker);
    if (chosen !== page.chosen) {
      if (opened.largeFileWorker) opened.largeFileWorker.end();
      return;
    }
    if (opened.refused) refuse(opened.refused);
    // Every answer but a refusal holds the sound.
    else useSound(/** @type {Parameters<typeof useSound>[0]} */ (opened));
  }

  // The file button's choice.
  function chosen() {
    ui.fileName.textContent = "";
    take(ui.file.files[0]);
  }

  // The files dropped on the page: the first is taken, and the file button
  // then names it, as if it had been chosen.
  function dropped(files) {
    const file = files[0];
    if (!file) return;
    ui.file.files = files;
    ui.fileName.textContent = `Dropped: ${file.name}`;
    take(file);
  }

  // A raw file is heard and timed at the rate its field gives.
  function rateChanged() {
    const rate = rateField.rate();
    if (page.sound && page.sound.kind === "raw" && rate !== page.sound.rate) {
      player.stop();
      page.sound.rate = rate;
      fileStatus.held(page);
      deps.draw();
    }
  }

  return { chosen, dropped, rateChanged, take };
}
