// Prints the tables of the page's figures in docs/limits.md (clicks found,
// level kept, treble kept, clicks left, estimated SNR, and beside it the
// true SNR against the material without its clicks), worked out by the
// page's own module (web/src/common/figures.js) on build/plim's output: the
// README's recipes of "What plim does to your sound" and the limits of
// "Choosing the spike limit", on tones and on espeak-ng's speech, each with
// a full-scale one-sample click at sample 200 and every 401 samples after
// it, at the default click height. Needs build/plim, and espeak-ng and sox
// for the speech:
//   node docs/page-figures.mjs
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { DEFAULT_CLICK_HEIGHT, DEFAULT_ROUGHNESS, measure } from "../web/src/common/figures.js";

const root = resolve(fileURLToPath(new URL("..", import.meta.url)));
const plimPath = process.env.PLIM_BINARY ?? join(root, "build/plim");
const work = mkdtempSync(join(tmpdir(), "plim-figures-"));
const RATE = 8000;
const SPEECH = "Spikes and clicks are gone, and the voice is still clear. Choose the limit from what the material needs.";

const tone = (hz, amplitude) =>
  Uint8Array.from({ length: 2 * RATE }, (_, i) => 128 + Math.round(amplitude * Math.sin((2 * Math.PI * hz * i) / RATE)));

function speech(gainDb) {
  const found = spawnSync("sh", ["-c", "command -v espeak-ng && command -v sox"]);
  if (found.status !== 0) return null;
  const wav = join(work, "speech.wav");
  const raw = join(work, "speech.u8");
  execFileSync("espeak-ng", ["-w", wav, SPEECH], { stdio: "ignore" });
  execFileSync("sox", ["-D", wav, "-t", "u8", "-r", String(RATE), "-c", "1", raw, "norm", String(gainDb)]);
  return new Uint8Array(readFileSync(raw));
}

function withClicks(clean) {
  const clicked = clean.slice();
  for (let i = 200; i < clicked.length; i += 401) clicked[i] = 255;
  clicked.clean = clean;
  return clicked;
}

// The SNR of `output` against the clean material, the clean scaled by its
// least-squares fit to the output, in dB.
function trueSnr(clean, output) {
  let cy = 0;
  let cc = 0;
  for (let i = 0; i < clean.length; i++) {
    cy += (clean[i] - 128) * (output[i] - 128);
    cc += (clean[i] - 128) ** 2;
  }
  const g = cy / cc;
  let error = 0;
  for (let i = 0; i < clean.length; i++) error += (output[i] - 128 - g * (clean[i] - 128)) ** 2;
  return 10 * Math.log10((g * g * cc) / error);
}

function plim(bytes, factor, limit) {
  const from = join(work, "in.u8");
  const to = join(work, "out.u8");
  writeFileSync(from, bytes);
  execFileSync(plimPath, [from, to], { input: `${factor} ${limit} 0`, stdio: ["pipe", "ignore", "inherit"] });
  return new Uint8Array(readFileSync(to));
}

const runs = (bytes, list) => list.reduce((b, [factor, limit]) => plim(b, factor, limit), bytes);
const pct = (x) => (x === null ? "—" : `${(100 * x).toFixed(1)}%`);

const db = (x) => (x === null ? "—" : Number.isFinite(x) ? `${x.toFixed(1)} dB` : "no error");

function figures(input, output) {
  const f = measure([input], [output], { height: DEFAULT_CLICK_HEIGHT, roughness: DEFAULT_ROUGHNESS });
  return { level: pct(f.level), treble: pct(f.treble), left: `${f.left} of ${f.found}`, snr: db(f.snr), truth: db(trueSnr(input.clean, output)) };
}

const RECIPES = [
  ["volume alone: 0.5 at limit 255", [[0.5, 255]]],
  ["spikes alone: 1 at limit 10", [[1, 10]]],
  ["both, two runs: 0.5 at 255, then 1 at 10", [[0.5, 255], [1, 10]]],
  ["both, two runs: 0.5 at 255, then 1 at 20", [[0.5, 255], [1, 20]]],
  ["both in one run: 0.5 at limit 10", [[0.5, 10]]],
  ["both in one run: 0.5 at limit 20", [[0.5, 20]]],
];

const quiet = [["1000 Hz", withClicks(tone(1000, 50))]];
const quietSpeech = speech(-8);
if (quietSpeech) quiet.push(["speech", withClicks(quietSpeech)]);
console.log("The recipes, by the page's figures (tone of amplitude 50 at phase 0, speech at -8 dB):");
console.log(`| recipe | ${quiet.map(([m]) => `${m}: level kept | treble kept | clicks left | estimated SNR (true)`).join(" | ")} |`);
console.log(`| --- | ${quiet.map(() => "--- | --- | --- | ---").join(" | ")} |`);
for (const [name, list] of RECIPES) {
  const cells = quiet.map(([, input]) => {
    const f = figures(input, runs(input, list));
    return `${f.level} | ${f.treble} | ${f.left} | ${f.snr} (${f.truth})`;
  });
  console.log(`| ${name} | ${cells.join(" | ")} |`);
}

const loud = [250, 500, 1000, 2000].map((hz) => [`tone ${hz} Hz`, withClicks(tone(hz, 100))]);
const loudSpeech = speech(-2);
if (loudSpeech) loud.push(["speech", withClicks(loudSpeech)]);
const LIMITS = [0, 10, 20, 30, 60, 127, 255];
console.log("\nFactor 1 at each limit, by the page's figures (tones of amplitude 100 at phase 0, speech at -2 dB): level kept / treble kept / clicks left / estimated SNR (true SNR)");
console.log(`| material | ${LIMITS.map((l) => `limit ${l}`).join(" | ")} |`);
console.log(`| --- | ${LIMITS.map(() => "---").join(" | ")} |`);
for (const [name, input] of loud) {
  const cells = LIMITS.map((limit) => {
    const f = figures(input, plim(input, 1, limit));
    return `${f.level} / ${f.treble} / ${f.left} / ${f.snr} (${f.truth})`;
  });
  console.log(`| ${name} | ${cells.join(" | ")} |`);
}
