// filter-all.sh run in bash over a folder of originals with awkward names
// (blanks, quotes, a leading "-", letters outside ASCII, a newline, in
// subfolders, a WAV file beside a raw file its steps would overwrite, a
// WAV file SoX cannot read),
// with the real plim and SoX: every output it writes beside its original
// holds the bytes that file's single command lines write for it alone (and
// plim's own for a raw file), run one after another and with GNU parallel.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { plimPath, scratch, runPlim } from "../builds.mjs";
import { toneWithClicks, noise, wav, fmtBody } from "../sounds.mjs";
import { commandLines } from "../../src/common/commands.js";
import { filterAllScript, outputPath, SCRIPT_NAME } from "../../src/common/filter_all_script.js";

const bin = join(scratch, "bin");
mkdirSync(bin, { recursive: true });
symlinkSync(plimPath, join(bin, "plim"));
const env = { ...process.env, PATH: `${bin}:${process.env.PATH}` };

const tone = toneWithClicks(45001);
const stereoSamples = Uint8Array.from({ length: 2 * 30001 }, (_, i) => (i % 2 ? noise(30001)[i >> 1] : tone[i >> 1]));
const monoWav = wav({ samples: tone.subarray(0, 25000) });
const stereoWav = wav({ channels: 2, samples: stereoSamples });

// A WAV file SoX cannot read, its "fmt " after its data: its lines cut the
// data out by offset and length, and put it back into a copy of the file.
function dataFirst(samples) {
  const chunk = (id, body) => Buffer.concat([Buffer.from(id, "latin1"), Buffer.from(new Uint32Array([body.length]).buffer), body]);
  const body = Buffer.concat([Buffer.from("WAVE"), chunk("data", Buffer.from(samples)), chunk("fmt ", fmtBody())]);
  return Buffer.concat([chunk("RIFF", body)]);
}
const soxFails = dataFirst(tone.subarray(0, 24000));

const raw = { kind: "raw", rate: 8000, channels: 1 };
const monoSound = { kind: "wav", rate: 8000, channels: 1, dataAt: 44, dataSize: 25000, soxReads: true };
const stereoSound = { kind: "wav", rate: 8000, channels: 2, dataAt: 44, dataSize: stereoSamples.length, soxReads: true };
const ONE = ["0.5 10 0"];

// [path, bytes, sound, runs, mend]
const FILES = [
  ["plain.u8", tone, raw, ONE, null],
  ["a blank.u8", tone, raw, ["0.8 255 0", "1 20 0"], null],
  [`it's "quoted".wav`, monoWav, monoSound, ONE, null],
  ["-leading.u8", tone, raw, ONE, "1 10 0"],
  ["ünïcødé/stéréo.wav", stereoWav, stereoSound, ["0.7 30 0"], "1 30 0"],
  ["new\nline.u8", tone, raw, ["1.5 40 0"], null],
  ["-fmt last.wav", soxFails, { kind: "wav", rate: 8000, channels: 1, dataAt: 20, dataSize: 24000, soxReads: false }, ONE, null],
  ["sub dir/-deeper/$HOME `x` \\.wav", monoWav, monoSound, ["0.9 5 0"], null],
  // a.wav's steps write a.u8 and a-filtered.u8, the names of the raw
  // file beside it and of its output.
  ["pair/a.wav", monoWav, monoSound, ONE, null],
  ["pair/a.u8", noise(30000, 3), raw, ["0.6 12 0"], null],
];

const entries = FILES.map(([path, bytes, sound, runs, mend]) => ({ path, bytes, sound: { ...sound, name: path.split("/").pop() }, runs, mend }));

function folderOfOriginals() {
  const dir = mkdtempSync(join(scratch, "originals-"));
  for (const { path, bytes } of entries) {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), bytes);
  }
  writeFileSync(join(dir, SCRIPT_NAME), filterAllScript(entries));
  return dir;
}

const bash = (args, cwd) => spawnSync("bash", args, { cwd, env, encoding: "utf8" });

// What the single file's command lines write, run in a folder holding only it.
function singleFileOutput({ path, bytes, sound, runs, mend }) {
  const dir = mkdtempSync(join(scratch, "single-"));
  writeFileSync(join(dir, sound.name), bytes);
  const run = bash(["-euo", "pipefail", "-c", commandLines(sound, runs, mend).join("\n")], dir);
  assert.equal(run.status, 0, `${path}: the single lines fail: ${run.stderr}`);
  return readFileSync(join(dir, outputPath(sound.name)));
}

const expected = new Map(entries.map((entry) => [entry.path, singleFileOutput(entry)]));

test("the single lines write plim's bytes: a raw file's at one run, the data of a WAV file SoX cannot read", () => {
  for (const entry of entries.filter((e) => e.sound.kind === "raw" && e.runs.length === 1 && !e.mend)) {
    assert.ok(expected.get(entry.path).equals(runPlim(entry.bytes, entry.runs[0]).bytes), entry.path);
  }
  const written = expected.get("-fmt last.wav");
  assert.ok(written.subarray(20, 24020).equals(runPlim(tone.subarray(0, 24000), ONE[0]).bytes), "the data filtered");
  assert.ok(Buffer.concat([written.subarray(0, 20), written.subarray(24020)]).equals(Buffer.concat([soxFails.subarray(0, 20), soxFails.subarray(24020)])), "the rest kept");
});

const WAYS = [
  ["one after another", []],
  ["with GNU parallel", ["--parallel"]],
];

for (const [way, args] of WAYS) {
  test(`${SCRIPT_NAME} ${way} writes each output beside its original, and leaves the originals and nothing else`, () => {
    const dir = folderOfOriginals();
    const copy = mkdtempSync(join(scratch, "before-"));
    cpSync(dir, copy, { recursive: true });
    const run = bash([SCRIPT_NAME, ...args], dir);
    assert.equal(run.status, 0, `the script fails: ${run.stderr}`);
    for (const entry of entries) {
      const written = readFileSync(join(dir, outputPath(entry.path)));
      assert.ok(written.equals(expected.get(entry.path)), `${JSON.stringify(entry.path)}: other bytes`);
      assert.ok(readFileSync(join(dir, entry.path)).equals(Buffer.from(entry.bytes)), `${JSON.stringify(entry.path)}: the original changed`);
    }
    const wanted = [SCRIPT_NAME, ...entries.flatMap((e) => [e.path, outputPath(e.path)])].sort();
    assert.deepEqual(filesUnder(dir).sort(), wanted, "no step's file left behind");
  });
}

// Every file under `dir`, as a "/"-separated path.
function filesUnder(dir, prefix = "") {
  return readdirSync(join(dir, prefix), { withFileTypes: true }).flatMap((d) => (d.isDirectory() ? filesUnder(dir, `${prefix}${d.name}/`) : [`${prefix}${d.name}`]));
}

test(`${SCRIPT_NAME} stops where an original is missing, both ways`, () => {
  for (const [way, args] of WAYS) {
    const dir = mkdtempSync(join(scratch, "missing-"));
    writeFileSync(join(dir, SCRIPT_NAME), filterAllScript(entries));
    const run = bash([SCRIPT_NAME, ...args], dir);
    assert.notEqual(run.status, 0, `${way}: the script goes through`);
    assert.deepEqual(filesUnder(dir), [SCRIPT_NAME], `${way}: something written`);
  }
});

test(`${SCRIPT_NAME} refuses an option it does not know`, () => {
  const run = bash([join(folderOfOriginals(), SCRIPT_NAME), "--paralel"], scratch);
  assert.equal(run.status, 2);
  assert.match(run.stderr, /usage: bash .* \[--parallel\]/);
});
