// The table of bench/declick.sh: each sound of clean_sounds.mjs with clicks
// one, two and three samples wide, and the true SNR of the mend of clicks
// (the page's command lines run in bash), of plim's best setting without
// it, and of ffmpeg's adeclick at its defaults.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, mkdirSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { cleanSounds, nativeOutput } from "../web/tests/clean_sounds.mjs";
import { trueSnr, PAGE_RULE } from "../web/tests/figures_reference.mjs";
import { commandLines } from "../web/src/common/commands.js";
import { mendPositions, positionsText } from "../web/src/common/click_mend.js";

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

function adeclick(clicked) {
  const input = join(work, "ffmpeg-in.u8");
  const output = join(work, "ffmpeg-out.u8");
  writeFileSync(input, clicked);
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "u8", "-ar", "8000", "-ac", "1", "-i", input, "-af", "adeclick", "-f", "u8", output]);
  return readFileSync(output);
}

const f = (x) => x.toFixed(1);
console.log("| sound | click width | mend of clicks (passes) | best setting without it | adeclick |");
console.log("| --- | --- | --- | --- | --- |");
for (const sound of cleanSounds()) {
  for (const width of [1, 2, 3]) {
    const clicked = widened(sound, width);
    const passes = width === 1 ? 1 : 12;
    const mended = trueSnr([sound.clean], [mendedByLines(clicked, passes)]);
    const best = bestWithout(sound.clean, clicked);
    const declicked = trueSnr([sound.clean], [adeclick(clicked)]);
    console.log(`| ${sound.name} | ${width} | ${f(mended)} dB (${passes}) | ${f(best.snr)} dB (${best.name}) | ${f(declicked)} dB |`);
  }
}
