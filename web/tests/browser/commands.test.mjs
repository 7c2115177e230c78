// The command lines the page shows, run as shown: copied into bash in the
// folder of the user's file (whatever its name holds), they write the
// download's name with the download's bytes; for a WAV file SoX reads, its
// SoX lines give the download's samples; for one it cannot read, the lines
// that cut the data chunk out and put it back give the download itself.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import * as h from "./harness.mjs";
import { plimPath, scratch, runPlim } from "../builds.mjs";
import { toneWithClicks } from "../sounds.mjs";
import { readSound } from "../../src/common/wav.js";
import { filteredName } from "../../src/common/commands.js";

const env = h.useBrowser();

// A folder on PATH whose plim is the program under test.
const bin = join(scratch, "bin");
mkdirSync(bin, { recursive: true });
symlinkSync(plimPath, join(bin, "plim"));
const PATH = `${bin}:${process.env.PATH}`;

// A new folder holding the user's file under its own name.
function folderWith(name, bytes) {
  const dir = mkdtempSync(join(scratch, "folder-"));
  writeFileSync(join(dir, name), bytes);
  return dir;
}

const runLines = (lines, dir) => spawnSync("bash", ["-euo", "pipefail", "-c", lines], { cwd: dir, env: { ...process.env, PATH }, encoding: "utf8" });

// Loads the file, sets the answers, runs the lines shown in the file's
// folder; the download (null where the page gives none) and what the lines
// wrote under the download's name (the browser may save it under another,
// "_" for a quote, but the page names it so). Where the page gives no file,
// the lines stop.
async function shownAndRun(page, name, bytes, factor, limit) {
  const dir = folderWith(name, bytes);
  await h.load(page, join(dir, name));
  await h.putAnswers(page, factor, limit);
  const lines = await page.locator("#command").textContent();
  const got = await h.download(page);
  const run = runLines(lines, dir);
  if (!got) {
    assert.notEqual(run.status, 0, `${name}: the page gives no file, the lines go through:\n${lines}`);
    return { lines, got };
  }
  assert.equal(run.status, 0, `${name}: the lines fail:\n${lines}\n${run.stderr}`);
  return { lines, got, written: readFileSync(join(dir, filteredName(name))) };
}

const tone = toneWithClicks(30001);

const RAW_NAMES = [`it's my "clicky" -1.u8`, "-", "-n.u8", "--help.u8", "--version", "ünïcødé clicky.u8", "$HOME `date` \\ *.u8", "noextension", ".hidden"];

test("for a raw file of any name, the lines write the download's bytes under its name", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const name of RAW_NAMES) {
    const { lines, got, written } = await shownAndRun(page, name, tone, "0.5", "10");
    assert.ok(Buffer.compare(written, got) === 0, `${name}: the lines wrote other bytes:\n${lines}`);
    assert.ok(Buffer.compare(got, runPlim(tone, "0.5 10 0").bytes) === 0, `${name}: the download is plim's`);
    assert.ok(!lines.includes("in.u8") && !lines.includes("out.u8"), `${name}: no made-up names:\n${lines}`);
  }
  assert.deepEqual(problems, []);
});

// Answers whose text holds what a shell or printf would change.
const ANSWERS = [
  ["a NUL", "0.5\0", "10"],
  ["a NUL in the limit", "0.5", "1\u00000"],
  ["two NULs and a digit after one", "0.5\u00001", "\u00002"],
  ["a tab and a newline", "\t0.5\n", "\n10\t"],
  ["an escape and a carriage return", "2\r", "\x1b40"],
  ["quotes, a percent and a backslash", "0.5'%s\\n", '10"'],
  ["a leading minus", "-1.5", "10"],
];

test("control characters in a field are shown as the shell passes them, so the lines give the page's file", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const [k, [what, factor, limit]] of ANSWERS.entries()) {
    const { lines, got, written } = await shownAndRun(page, `clicky-${k}.u8`, tone, factor, limit);
    assert.ok(!/[\x00-\x1f\x7f]/.test(lines), `${what}: one line, without a raw control character: ${JSON.stringify(lines)}`);
    const program = runPlim(tone, `${factor} ${limit} 0`);
    assert.equal(Boolean(got), Boolean(program.bytes), `${what}: the page gives a file where the program writes one`);
    if (!got) continue;
    assert.ok(Buffer.compare(written, got) === 0, `${what}: the line wrote other bytes:\n${lines}`);
    assert.ok(Buffer.compare(got, program.bytes) === 0, `${what}: the page's bytes are plim's`);
  }
  assert.deepEqual(problems, []);
});

// An 8-bit WAV file: its chunks in the order given.
function riff(chunks) {
  const chunk = ([id, body]) => {
    const head = Buffer.alloc(8);
    head.write(id, 0, "latin1");
    head.writeUInt32LE(body.length, 4);
    return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
  };
  const body = Buffer.concat([Buffer.from("WAVE"), ...chunks.map(chunk)]);
  const head = Buffer.alloc(8);
  head.write("RIFF", 0, "latin1");
  head.writeUInt32LE(body.length, 4);
  return Buffer.concat([head, body]);
}

function fmt(channels, { tag = 1, extra = Buffer.alloc(0) } = {}) {
  const f = Buffer.alloc(16);
  f.writeUInt16LE(tag, 0);
  f.writeUInt16LE(channels, 2);
  f.writeUInt32LE(8000, 4);
  f.writeUInt32LE(8000 * channels, 8);
  f.writeUInt16LE(channels, 12);
  f.writeUInt16LE(8, 14);
  return Buffer.concat([f, extra]);
}

// WAVE_FORMAT_EXTENSIBLE's tail: `valid` bits of the 8, PCM.
function extensible(valid) {
  const tail = Buffer.alloc(24);
  tail.writeUInt16LE(22, 0);
  tail.writeUInt16LE(valid, 2);
  tail.writeUInt32LE(4, 4);
  Buffer.from("0100000000001000800000aa00389b71", "hex").copy(tail, 8);
  return tail;
}

const mono = Buffer.from(toneWithClicks(20001));
const stereo = Buffer.from(Uint8Array.from({ length: 2 * 20001 }, (_, i) => (i % 2 ? 255 - mono[i >> 1] : mono[i >> 1])));
const odd = Buffer.from(toneWithClicks(20000, 8000, 300)).subarray(0, 19999);

// SoX reads these: its lines give the download's samples.
const SOX_READS = [
  [
    "mono",
    'it\'s my "clicky" -1.wav',
    riff([
      ["fmt ", fmt(1)],
      ["data", mono],
    ]),
  ],
  [
    "stereo with a LIST chunk",
    "-n.wav",
    riff([
      ["fmt ", fmt(2)],
      ["LIST", Buffer.from("INFOISFT\x05\x00\x00\x00plim\x00\x00")],
      ["data", stereo],
    ]),
  ],
  [
    "mono, odd length",
    "--help.wav",
    riff([
      ["fmt ", fmt(1)],
      ["data", odd],
    ]),
  ],
  [
    "EXTENSIBLE with all 8 bits",
    "-",
    riff([
      ["fmt ", fmt(1, { tag: 0xfffe, extra: extensible(8) })],
      ["data", mono],
    ]),
  ],
];

// SoX cannot read these: the page's lines cut the data chunk out and put
// it back, and give the download itself.
const SOX_FAILS = [
  [
    "mono, fmt after data",
    'it\'s my "clicky" -1.wav',
    riff([
      ["data", mono],
      ["fmt ", fmt(1)],
    ]),
  ],
  [
    "stereo, fmt after data",
    "-n.wav",
    riff([
      ["data", stereo],
      ["fmt ", fmt(2)],
    ]),
  ],
  [
    "mono, an odd-sized fmt with its pad byte",
    "odd fmt.wav",
    riff([
      ["fmt ", fmt(1, { extra: Buffer.from([0]) })],
      ["data", odd],
    ]),
  ],
  [
    "stereo, an odd-sized fmt with its pad byte",
    "--help.wav",
    riff([
      ["fmt ", fmt(2, { extra: Buffer.from([0]) })],
      ["data", stereo],
    ]),
  ],
  [
    "EXTENSIBLE with 7 valid bits",
    "-",
    riff([
      ["fmt ", fmt(1, { tag: 0xfffe, extra: extensible(7) })],
      ["data", mono],
    ]),
  ],
  [
    "mono, a LIST chunk whose id holds a NUL",
    "damaged list.wav",
    riff([
      ["fmt ", fmt(1)],
      ["LI\0T", Buffer.from("INFO")],
      ["data", mono],
    ]),
  ],
  [
    "stereo, a chunk whose id starts with a line feed",
    "-n.wav",
    riff([
      ["fmt ", fmt(2)],
      ["\nIST", Buffer.from("INFOx")],
      ["data", stereo],
    ]),
  ],
  [
    "mono, an id of four NULs before the format",
    "nul.wav",
    riff([
      ["\0\0\0\0", Buffer.alloc(2)],
      ["fmt ", fmt(1)],
      ["data", odd],
    ]),
  ],
];

const dataOf = (bytes) => {
  const sound = readSound(new Uint8Array(bytes), "x.wav", 8000);
  return Buffer.from(bytes.subarray(sound.dataAt, sound.dataAt + sound.dataSize));
};

test("for a WAV file SoX reads, the SoX lines on the real file give the download's samples", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const [what, name, file] of SOX_READS) {
    const { lines, got, written } = await shownAndRun(page, name, file, "0.5", "10");
    assert.match(lines, /^sox |^rate=\$\(soxi /, `${what}: SoX lines`);
    assert.ok(Buffer.compare(dataOf(written), dataOf(got)) === 0, `${what}: the samples differ:\n${lines}`);
    assert.ok(Buffer.compare(got.subarray(0, readSound(new Uint8Array(file), name, 8000).dataAt), file.subarray(0, readSound(new Uint8Array(file), name, 8000).dataAt)) === 0);
  }
  assert.deepEqual(problems, []);
});

test("for a WAV file SoX cannot read, the lines cut its data out, filter it and put it back: the download itself", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const [what, name, file] of SOX_FAILS) {
    const dir = folderWith("plain.wav", file);
    const sox = spawnSync("sox", ["plain.wav", "-t", "u8", "samples.u8"], { cwd: dir, encoding: "utf8" });
    const soxSamples = sox.status === 0 ? readFileSync(join(dir, "samples.u8")) : null;
    assert.ok(!soxSamples || Buffer.compare(soxSamples, dataOf(file)) !== 0, `${what}: SoX reads this file after all`);
    const { lines, got, written } = await shownAndRun(page, name, file, "0.5", "10");
    assert.match(lines, /^tail -c \+\d+ .* \| head -c \d+ > /, `${what}: the data chunk cut out:\n${lines}`);
    assert.ok(Buffer.compare(written, got) === 0, `${what}: the lines wrote other bytes:\n${lines}`);
  }
  assert.deepEqual(problems, []);
});

test("the SoX lines of a refusal name the real file, and run", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const name of ['it\'s my "clicky" -1.wav', "-n.wav", "-"]) {
    const slow = riff([
      ["fmt ", Buffer.from(fmt(1).map((b, i) => (i === 4 ? 0xd0 : i === 5 ? 0x07 : b)))],
      ["data", mono],
    ]);
    const dir = folderWith(name, slow);
    await h.load(page, join(dir, name));
    const status = await page.locator("#file-status").textContent();
    const [, line] = status.match(/Convert it with: (.*)$/);
    assert.ok(!line.includes("in.wav"), line);
    const run = runLines(line, dir);
    assert.equal(run.status, 0, `${name}: ${line}\n${run.stderr}`);
    const out = execFileSync("ls", [dir], { encoding: "utf8" })
      .split("\n")
      .filter((f) => f.endsWith("-8000.wav"));
    assert.equal(out.length, 1, `${name}: the line writes a file beside it`);
    assert.equal(execFileSync("soxi", ["-r", join(dir, out[0])], { encoding: "utf8" }).trim(), "8000");
  }
  assert.deepEqual(problems, []);
});

test("with a second run, the lines for a raw file and for a WAV file SoX cannot read still give the download", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const cases = [
    ['it\'s my "clicky" -1.u8', Buffer.from(tone)],
    [
      "-n.wav",
      riff([
        ["data", stereo],
        ["fmt ", fmt(2)],
      ]),
    ],
    [
      "odd fmt.wav",
      riff([
        ["fmt ", fmt(1, { extra: Buffer.from([0]) })],
        ["data", odd],
      ]),
    ],
  ];
  for (const [name, file] of cases) {
    const dir = folderWith(name, file);
    await h.load(page, join(dir, name));
    await h.setAnswers(page, "0.5", "255");
    if (!(await page.isChecked("#second-run"))) await page.check("#second-run");
    await page.fill("#second-factor", "1");
    await page.fill("#second-limit", "20");
    const lines = await h.statusReads(page, "#command", /1 20 0/);
    assert.equal(lines.split("\n").filter((l) => l.includes("| plim ")).length, name.endsWith(".wav") && file.readUInt16LE(file.indexOf("fmt ") + 10) === 2 ? 4 : 2, lines);
    const got = await h.download(page);
    const run = runLines(lines, dir);
    assert.equal(run.status, 0, `${name}:\n${lines}\n${run.stderr}`);
    assert.ok(Buffer.compare(readFileSync(join(dir, filteredName(name))), got) === 0, `${name}: the lines wrote other bytes:\n${lines}`);
  }
  assert.deepEqual(problems, []);
});
