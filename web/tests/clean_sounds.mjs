// Sounds whose clean copy is known, made here, each with clicks at known
// places (one on the first block's last byte): speech from espeak-ng, quiet
// and loud, a mix of tones, and a loud noise burst dying away; for the
// search of a setting also bells struck over an alarm's beeps, whose level
// kept drifts with a smoothing limit, and music of a few voices; and the
// program's output for a setting, its runs and the blocks' last bytes
// mended as the README's recipe mends them and its clicks mended as the
// page's command lines mend them, made with build/plim.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { writeScratch, runPlim } from "./builds.mjs";
import { noise } from "./sounds.mjs";
import { PAGE_RULE } from "./figures_reference.mjs";
import { mendPositions } from "../src/common/click_mend.js";

const RATE = 8000;
const WORDS =
  "The quick brown fox jumps over the lazy dog. Spikes and clicks are gone, and the voice is still clear. " +
  "Choose the limit from what the material needs, then listen again before you write the file.";
// One click about every 500 samples, at places that do not fall on a
// regular grid, and one on the first block's last byte.
const EVERY = 500;

function speech(gainDb) {
  const wav = writeScratch("speech.wav", "");
  const raw = `${wav}.u8`;
  execFileSync("espeak-ng", ["-w", wav, WORDS], { stdio: "ignore" });
  execFileSync("sox", ["-D", wav, "-t", "u8", "-r", String(RATE), "-c", "1", raw, "norm", String(gainDb)]);
  return new Uint8Array(readFileSync(raw));
}

function toneMix(length) {
  return Uint8Array.from({ length }, (_, i) => {
    const t = (2 * Math.PI * i) / RATE;
    return Math.round(128 + 45 * Math.sin(220 * t) + 25 * Math.sin(700 * t + 1) + 12 * Math.sin(1900 * t + 2));
  });
}

// Noise from the harness's generator, loud at first and dying away.
function burst(length) {
  const raw = noise(length, 11);
  return Uint8Array.from(raw, (v, i) => Math.round(128 + (v - 128) * 0.95 * Math.exp(-i / (0.6 * RATE))));
}

// Bells struck every 0.7 s or so, each of inharmonic partials up to the
// treble that die away, over an alarm beeping between two high tones: much
// of its level is in steep steps, which a smoothing limit takes away.
function bellsAndAlarms(length) {
  const partials = [0.5, 1, 1.19, 1.5, 2, 2.5, 2.66, 3.01, 4.2];
  const strikes = [];
  for (let at = 0, k = 0; at < length; at += Math.round(0.7 * RATE) + ((k * 911) % 1500), k++) strikes.push({ at, hz: [523, 659, 784, 440][k % 4] });
  return Uint8Array.from({ length }, (_, i) => {
    let v = 0;
    for (const { at, hz } of strikes) {
      if (i < at) continue;
      const t = (i - at) / RATE;
      partials.forEach((p, n) => (v += (Math.exp(-t * (1.5 + n)) * Math.sin(2 * Math.PI * hz * p * t)) / (1 + 0.3 * n)));
    }
    const beep = Math.floor(i / (0.25 * RATE)) % 2 === 0 ? 2000 : 1600;
    const alarm = Math.sign(Math.sin((2 * Math.PI * beep * i) / RATE));
    return Math.max(0, Math.min(255, Math.round(128 + 28 * v + 14 * alarm)));
  });
}

// Music of three voices: a tune of notes with a few harmonics each, a
// chord held under it, and a bass, each note rising and dying away.
function music(length) {
  const tune = [0, 4, 7, 12, 11, 7, 4, 2, 0, 5, 9, 12];
  const note = Math.round(0.3 * RATE);
  const hz = (semitones) => 330 * 2 ** (semitones / 12);
  return Uint8Array.from({ length }, (_, i) => {
    const k = Math.floor(i / note);
    const t = (i % note) / RATE;
    const envelope = Math.min(1, t * 200) * Math.exp(-t * 4);
    const s = (2 * Math.PI * i) / RATE;
    let v = 0;
    for (const [h, a] of [
      [1, 1],
      [2, 0.5],
      [3, 0.25],
      [4, 0.12],
    ])
      v += a * envelope * Math.sin(h * hz(tune[k % tune.length]) * s);
    v += 0.3 * (Math.sin(hz(-5) * s) + Math.sin(hz(-1) * s + 1) + Math.sin(hz(2) * s + 2));
    v += 0.6 * Math.sin(hz(-17 + 5 * (Math.floor(k / 4) % 2)) * s);
    return Math.round(128 + 38 * v);
  });
}

// The clean sound with a click every EVERY samples or so (the far side of
// 128, near full scale), and on byte 19999.
function withClicks(clean) {
  const clicked = clean.slice();
  const placed = [];
  for (let i = 301; i < clean.length - 3; i += EVERY + ((i * 7) % 97)) placed.push(i);
  if (!placed.includes(19999)) placed.push(19999);
  placed.sort((a, b) => a - b);
  for (const i of placed) clicked[i] = clean[i] < 128 ? 250 : 5;
  return { clicked, placed };
}

export function cleanSounds() {
  return [
    ["quiet speech", speech(-12)],
    ["loud speech", speech(-1)],
    ["tone mix", toneMix(5 * RATE)],
    ["noise burst", burst(4 * RATE)],
  ].map(([name, clean]) => ({ name, clean, ...withClicks(clean) }));
}

// The sounds of the kinds "Find a setting" is tried on: bells and alarms,
// speech, a noise burst and music.
export function searchSounds() {
  return [
    ["bells and alarms", bellsAndAlarms(5 * RATE)],
    ["loud speech", speech(-1)],
    ["noise burst", burst(4 * RATE)],
    ["music", music(5 * RATE)],
  ].map(([name, clean]) => ({ name, clean, ...withClicks(clean) }));
}

// The settings the figures are held to: the volume alone, one run, and the
// README's two runs, each also with the blocks' last bytes mended.
const FACTOR = "0.5";
const PLAIN = [
  ["volume alone", [[FACTOR, "255"]]],
  ...["10", "20", "30"].map((l) => [`one run at ${FACTOR}/${l}`, [[FACTOR, l]]]),
  ...["0", "10", "20", "30"].map((l) => [
    `two runs, ${FACTOR}/255 then 1/${l}`,
    [
      [FACTOR, "255"],
      ["1", l],
    ],
  ]),
];
export const SETTINGS = PLAIN.flatMap(([name, runs]) => [
  { name, runs, mend: false },
  { name: `${name}, block ends mended`, runs, mend: true },
]);

// build/plim's output for the answers; where it stops instead, the test
// fails with its words.
function outputOf(input, answers) {
  const run = runPlim(input, answers);
  if (!run.bytes) throw new Error(`plim stopped: ${run.message}`);
  return run.bytes;
}

// The README's mend: the last run at factor 1 over the output with one
// byte put in front, the bytes at the blocks' ends taken from it.
export function mended(output, limit) {
  const shifted = outputOf(Buffer.concat([Buffer.of(128), output]), `1 ${limit} 0`);
  const out = Buffer.from(output);
  for (let at = 19999; at <= out.length - 2; at += 20000) out[at] = shifted[at + 1];
  return out;
}

// The mend of clicks as the page's command lines write it: each pass, the
// samples at `positions` taken from build/plim at factor 1 and limit 0
// over the output, a block's last byte from that run with one byte put in
// front.
export function clicksMended(output, positions, passes) {
  let out = Buffer.from(output);
  for (let pass = 0; pass < passes; pass++) {
    const run = outputOf(out, "1 0 0");
    const shifted = outputOf(Buffer.concat([Buffer.of(128), out]), "1 0 0");
    const next = Buffer.from(out);
    for (const p of positions) next[p] = p % 20000 === 19999 ? shifted[p + 1] : run[p];
    out = next;
  }
  return out;
}

// build/plim's output for a setting; its clicks, where it mends them, found
// in `original` (the input, unless `input` is an earlier run's output).
export function nativeOutput(input, { runs, mend, clickPasses = 0 }, original = input) {
  let out = Buffer.from(input);
  for (const [factor, limit] of runs) out = outputOf(out, `${factor} ${limit} 0`);
  if (mend) out = mended(out, runs[runs.length - 1][1]);
  return clickPasses > 0 ? clicksMended(out, mendPositions(original, PAGE_RULE), clickPasses) : out;
}

// build/plim's outputs of the settings the search tried (search.js's words,
// "factor limit 0" for each run), the first runs shared.
export function nativeOutputs(input, tried) {
  const firsts = new Map();
  const asRun = (answers) => answers.split(" ").slice(0, 2);
  return tried.map((s) => {
    if (s.runs.length === 1) return nativeOutput(input, { runs: [asRun(s.runs[0])], mend: s.mend, clickPasses: s.clickPasses });
    if (!firsts.has(s.runs[0])) firsts.set(s.runs[0], outputOf(input, s.runs[0]));
    return nativeOutput(firsts.get(s.runs[0]), { runs: [asRun(s.runs[1])], mend: s.mend, clickPasses: s.clickPasses }, input);
  });
}
