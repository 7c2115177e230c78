// The file's status line, written here alone: what the page says of the
// file shown (being read, refused, or described as it is held) stays as
// it was said until the file, its rate or its fate changes, so that a file
// held in the background keeps saying so, and a screen reader, for which
// the line is a live region, hears it once.
import { describeSound } from "./file.js";

// `line` is the status element.
export function createFileStatus(line) {
  function say(text, refused) {
    const className = refused ? "refused" : "";
    if (line.textContent === text && line.className === className) return;
    line.textContent = text;
    line.className = className;
  }

  return {
    reading(name) {
      say(`Reading ${name}…`, false);
    },
    // Why the page has no sound: the file refused or lost, or the filter
    // that could not be loaded.
    refused(sentence) {
      say(sentence, true);
    },
    // The sound shown, as it is held: a large file's worker holds it in
    // the background.
    held(page) {
      const described = describeSound(page.sound, page.unit);
      say(page.held.inWorker ? described.replace(/\.$/, ", in the background.") : described, false);
    },
  };
}
