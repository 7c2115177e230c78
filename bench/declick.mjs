// The table of bench/declick.sh: each sound of clean_sounds.mjs with clicks
// one, two and three samples wide, and the true SNR of the mend of clicks
// (the page's command lines run in bash), of plim's best setting without
// it, of the setting the page's "Find a setting" sets at the level wanted
// 100%, the mend of clicks in its search (its download), and of ffmpeg's
// adeclick at its defaults.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, mkdirSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { cleanSounds, nativeOutput } from "../web/tests/clean_sounds.mjs";
import { trueSnr, PAGE_RULE } from "../web/tests/figures_reference.mjs";
import { commandLines } from "../web/src/common/commands.js";
import { mendPositions, positionsText } from "../web/src/common/click_mend.js";
import { adeclick } from "../web/tests/adeclick.mjs";
import * as h from "../web/tests/browser/harness.mjs";

const work = mkdtempSync(join(tmpdir(), "declick-"));
const bin = join(work, "bin");
mkdirSync(bin);
symlinkSync(process.env.PLIM_BINARY, join(bin, "plim"));
symlinkSync(process.env.PLIM_SPLICE, join(bin, "plim-splice"));
const env = { ...process.env, PATH: `${bin}:${process.env.PATH}` };

// The sound with each placed click made `width` samples wide.
function widened({ clean, placed }, width) {
  const clicked = clean.slice();
  for (const at of placed) for (let k = 0; k < width && at + k < clean.length - 1; k++) clicked[at + k] = clean[at] < 128 ? 250 : 5;
  return clicked;
}

// The mend of clicks as the page's command lines write it, in bash.
function mendedByLines(clicked, passes) {
  const dir = mkdtempSync(join(work, "lines-"));
  writeFileSync(join(dir, "in.u8"), clicked);
  writeFileSync(join(dir, "in-clicks.txt"), positionsText([mendPositions(clicked, PAGE_RULE)]));
  execFileSync("bash", ["-euo", "pipefail", "-c", commandLines(null, "1 255 0", null, passes).join("\n")], { cwd: dir, env, stdio: ["ignore", "ignore", "inherit"] });
  return readFileSync(join(dir, "in-filtered.u8"));
}

function bestWithout(clean, clicked) {
  let best = { snr: -Infinity, name: "" };
  for (const factor of ["1", "0.5"])
    for (const limit of [0, 5, 10, 15, 20, 30, 40, 60, 80, 127, 255])
      for (const mend of [false, true]) {
        const snr = trueSnr([clean], [nativeOutput(clicked, { runs: [[factor, String(limit)]], mend })]);
        if (snr > best.snr) best = { snr, name: `${factor}/${limit}${mend ? ", block ends mended" : ""}` };
      }
  return best;
}

// The words of a setting found, as "Settings found" has them.
const described = ({ runs, mend, clickPasses }) =>
  `${runs.map((r) => r.split(" ").slice(0, 2).join("/")).join(" then ")}${mend ? ", block ends mended" : ""}${clickPasses > 0 ? `, ${clickPasses} ${clickPasses === 1 ? "pass" : "passes"}` : ""}`;

// The setting "Find a setting" sets at the level wanted 100% on `clicked`,
// and its download.
async function found(page, clicked) {
  const path = join(work, `search-${Math.random().toString(36).slice(2)}.u8`);
  writeFileSync(path, clicked);
  await h.load(page, path);
  await page.fill("#level-wanted", "100");
  const before = await page.evaluate(() => window.plim.lastSearch()?.ended ?? 0);
  await page.click("#find");
  await page.waitForFunction((b) => (window.plim.lastSearch()?.ended ?? 0) !== b, before, { timeout: 600000 });
  const { best } = await page.evaluate(() => window.plim.lastSearch());
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  return { setting: best[0], bytes: await h.download(page) };
}

const f = (x) => x.toFixed(1);
const browser = await h.launch();
const server = await h.serve();
try {
  const { page } = await h.openPage(browser, server.url);
  console.log("| sound | click width | mend of clicks (passes) | best setting without it | found, mend in the search | adeclick |");
  console.log("| --- | --- | --- | --- | --- | --- |");
  for (const sound of cleanSounds()) {
    for (const width of [1, 2, 3]) {
      const clicked = widened(sound, width);
      const passes = width === 1 ? 1 : 12;
      const mended = trueSnr([sound.clean], [mendedByLines(clicked, passes)]);
      const best = bestWithout(sound.clean, clicked);
      const search = await found(page, clicked);
      const searched = trueSnr([sound.clean], [search.bytes]);
      const declicked = trueSnr([sound.clean], [adeclick(clicked)]);
      console.log(
        `| ${sound.name} | ${width} | ${f(mended)} dB (${passes}) | ${f(best.snr)} dB (${best.name}) | ${f(searched)} dB (${described(search.setting)}) | ${f(declicked)} dB |`,
      );
    }
  }
} finally {
  await browser.close();
  await server.close();
}
