// ffmpeg's adeclick at its defaults over 8 kHz mono bytes, ffmpeg run as a
// user runs it, its output brought back to 8 bits at the volume asked: the
// declicker the mend of clicks is measured against, by bench/declick.mjs
// and by the test of the search with the mend in it.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// Whether ffmpeg is on PATH.
export const hasFfmpeg = () => spawnSync("ffmpeg", ["-version"], { stdio: "ignore" }).status === 0;

// adeclick's output for `clicked`, scaled by `volume` before it is brought
// to 8 bits, so that it is rounded as a setting at that level is.
export function adeclick(clicked, volume = 1) {
  const dir = mkdtempSync(join(tmpdir(), "adeclick-"));
  try {
    const input = join(dir, "in.u8");
    const output = join(dir, "out.u8");
    writeFileSync(input, clicked);
    const filters = volume === 1 ? "adeclick" : `adeclick,volume=${volume}`;
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "u8", "-ar", "8000", "-ac", "1", "-i", input, "-af", filters, "-f", "u8", output]);
    return readFileSync(output);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
