// Listening: the player, its button, switch and position; playing the
// stretch chosen beside the Play button (the whole file or the view), or
// the one about a click, and playing on from where it was once the
// filtered copy changes. A large file's stretch comes from its worker.
import { createPlayer, MAX_FRAMES } from "./audio.js";
import { formatTime } from "./time.js";
import { outputsOf } from "./held.js";

export function createListening(ui, page) {
  const player = createPlayer(showPlayer);

  function showPlayer() {
    const playing = player.playing();
    ui.play.textContent = playing ? "Stop" : "Play";
    ui.switch.setAttribute("aria-pressed", String(player.state().hearingFiltered));
    if (playing) requestAnimationFrame(showPosition);
  }

  function showPosition() {
    const at = player.position();
    if (at === null || !page.sound) {
      ui.position.textContent = "";
      return;
    }
    ui.position.textContent = `at ${formatTime(at / page.sound.rate)}`;
    requestAnimationFrame(showPosition);
  }

  async function replay() {
    const at = player.position();
    await startPlaying(at);
  }

  // Plays the stretch chosen beside the Play button, or the one about a
  // click where "Listen around it" chose it (always looped), from frame `at`
  // where that is inside it.
  async function startPlaying(at) {
    if (!page.sound || page.frames === 0) return;
    const whole = ui.stretch.value === "file";
    const { from, to } = page.around ?? (whole ? { from: 0, to: page.frames } : page.view);
    const start = at !== null && at !== undefined && at >= from && at < to ? Math.floor(at) : from;
    const loop = page.around ? true : undefined;
    let inputs = page.inputs;
    let streams = outputsOf(page) ?? page.inputs;
    let offset = 0;
    if (page.background) {
      // The worker gives the stretch the player can hold, and no more.
      const background = page.background;
      const got = await background.stretch(page.request, from, Math.min(to, from + MAX_FRAMES));
      if (background !== page.background) return;
      inputs = got.inputs;
      streams = got.outputs ?? got.inputs;
      offset = from;
    }
    const played = await player.play(inputs, streams, from, to, page.sound.rate, start, loop, offset);
    ui.position.title = played.to < to ? "Only the first part of this stretch is played: zoom in to hear another part." : "";
  }

  function listenAround(from, to) {
    page.around = { from, to };
    startPlaying(null);
  }

  function togglePlay() {
    if (ui.play.disabled) return;
    page.around = null;
    if (player.playing()) player.stop();
    else startPlaying(null);
  }

  // Another stretch chosen beside the Play button: it plays at once where
  // the player was playing.
  function stretchChosen() {
    page.around = null;
    if (player.playing()) startPlaying(null);
  }

  return { player, replay, listenAround, togglePlay, stretchChosen };
}
