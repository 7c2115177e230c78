// Draws docs/page-many-files.png, the picture of the page with a folder
// taken in docs/page.md: the built page (build-web/plim.html) in headless
// Chromium in a laptop's window, 1366×768, a folder of 24 recordings (raw
// files and mono and stereo WAV files at two rates) taken, a setting found
// for every file, and the third file selected.
//   node docs/make-many-files-picture.mjs
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import * as h from "../web/tests/browser/harness.mjs";
import { root } from "../web/tests/builds.mjs";
import { toneWithClicks, wav } from "../web/tests/sounds.mjs";

// The folder: side A and side B of twelve records, in a subfolder each.
function makeFolder() {
  const dir = mkdtempSync(join(tmpdir(), "plim-picture-"));
  const folder = join(dir, "records");
  for (const side of ["side A", "side B"]) {
    mkdirSync(join(folder, side), { recursive: true });
    for (let k = 0; k < 12; k++) {
      const rate = k % 2 ? 11025 : 8000;
      const tone = toneWithClicks(rate * (1 + (k % 4)), rate, 220 + 30 * k);
      const name = join(
        folder,
        side,
        `track ${String(k + 1).padStart(2, "0")}`,
      );
      if (k % 3 === 0) writeFileSync(`${name}.u8`, tone);
      else
        writeFileSync(
          `${name}.wav`,
          wav({
            rate,
            channels: 1 + (k % 3 === 2),
            samples:
              k % 3 === 2
                ? toneWithClicks(2 * tone.length, rate, 200 + 20 * k)
                : tone,
          }),
        );
    }
  }
  return { dir, folder };
}

const { dir, folder } = makeFolder();
const browser = await h.launch();
try {
  const { page } = await h.openPage(browser, h.fileUrl());
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.setInputFiles("#folder", folder);
  await h.statusReads(page, "#files-status", /^\d+ files listed/);
  await page.click("#find-every-file");
  await h.statusReads(
    page,
    "#files-status",
    /^A setting was searched for in/,
    undefined,
    120000,
  );
  await page.locator("#files-rows tr").nth(2).click();
  await page.waitForFunction(
    () =>
      document.getElementById("figures-status").textContent === "" &&
      document.getElementById("every-limit-status").textContent === "",
  );
  await page.mouse.move(0, 0);
  await page.screenshot({ path: join(root, "docs/page-many-files.png") });
} finally {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
}
