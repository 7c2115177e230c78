// The file shown as write_all.js's one entry, while the page takes one
// file: its setting's answers and its output at the request shown when
// the entries were asked for, made a piece at a time from the filtered
// copy where the page's thread holds it, else the copy the Download
// button saves.
import { fileOf } from "./held_sound.js";
import { knownPositions } from "./click_positions.js";
import { blobOutput } from "../common/filtered_file.js";

// Why there is no output to write, in the words of the status line.
function noOutput({ room, lost }) {
  if (lost) return `the page stopped working on this file (${lost})`;
  if (room === false) return "the browser has no room for a file this large";
  return "the setting changed, is still being filtered, or makes the program stop; press again once its figures are shown";
}

/** @returns {import("./write_all.js").Entry[]} */
export function shownEntries(page) {
  const sound = page.sound;
  if (!sound) return [];
  const id = page.request;
  // The mend of clicks' passes and positions file, where the clicks are
  // mended; their text not yet known counts as a setting still filtered.
  const clicks = page.clickMend && { passes: page.clickMend.passes, positions: knownPositions(page, page.clickMend.rule) };
  const output = async () => {
    const held = page.request === id && page.filtered === id && clicks?.positions !== null ? page.held.output(id) : null;
    if (held) return held;
    const answer = await fileOf(page, id);
    if (!answer.blob || page.request !== id || clicks?.positions === null) throw new Error(noOutput(answer));
    return blobOutput(answer.blob);
  };
  return [{ path: sound.name, sound, runs: page.runs, mend: page.mend, clicks, output }];
}
