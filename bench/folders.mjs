// The folders of files the page benchmarks take: 8-bit WAV files of tones
// with clicks, each file k at its own rate and length, made in a new
// temporary folder.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { toneWithClicks, wav } from "../web/tests/sounds.mjs";

const RATES = [8000, 11025, 16000, 22050];

// The folder of the targets for many files: 500 files of 0.5–4 s at
// 8000–22050 samples a second.
export const SHORT_FILES = { name: "500 files of 0.5–4 s", count: 500, rate: (k) => RATES[k % RATES.length], frames: (k, rate) => Math.round((0.5 + (3.5 * ((k * 37) % 500)) / 500) * rate) };

// The folders of the memory aim: many small files, and a few of the
// largest the page holds itself.
export const SMALL_FILES = { name: "2000 files of 100 KiB", count: 2000, rate: () => 22050, frames: () => 100 * 1024 - 44, largest: 100 * 1024 };
export const LARGE_FILES = { name: "20 files of 30 MiB", count: 20, rate: () => 22050, frames: () => 30 * 1024 * 1024 - 44, largest: 30 * 1024 * 1024 };

// The folder's path.
export function makeFolder({ count, rate, frames }) {
  const dir = mkdtempSync(join(tmpdir(), "plim-page-files-"));
  for (let k = 0; k < count; k++) {
    const r = rate(k);
    writeFileSync(join(dir, `take ${String(k).padStart(4, "0")}.wav`), wav({ rate: r, samples: toneWithClicks(frames(k, r), r, 200 + (k % 50) * 10) }));
  }
  return dir;
}
