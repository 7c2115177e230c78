// A folder of recordings for the tests of the page's layouts with a list of
// files: raw files and mono and stereo WAV files, short, with clicks, one
// of them under a long path, so that the list is as long and as wide as a
// user's; and the page taking it by the folder button.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { scratch } from "../builds.mjs";
import { toneWithClicks, wav } from "../sounds.mjs";
import { statusReads } from "./harness.mjs";

export const FOLDER_FILES = 40;

let made = null;
// The folder's path, made once for the test file.
export function folder() {
  if (made) return made;
  made = join(scratch, "recordings");
  const long = join(made, "a rather long name for the side of a record");
  mkdirSync(long, { recursive: true });
  for (let k = 0; k < FOLDER_FILES; k++) {
    const name = join(k % 10 === 9 ? long : made, `take ${String(k).padStart(2, "0")}`);
    const tone = toneWithClicks(4000 + 100 * k, 8000, 300 + 15 * k);
    if (k % 3 === 0) writeFileSync(`${name}.u8`, tone);
    else writeFileSync(`${name}.wav`, wav({ channels: 1 + (k % 3 === 2), samples: k % 3 === 2 ? toneWithClicks(2 * tone.length, 8000, 250) : tone }));
  }
  return made;
}

// Takes the folder and waits until every file is listed and the first one,
// selected, is shown with its figures.
export async function takeFolder(page) {
  await page.setInputFiles("#folder", folder());
  await statusReads(page, "#files-status", `${FOLDER_FILES} files listed, 0 of them refused.`, undefined, 60000);
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "" && !document.getElementById("download").disabled);
}
