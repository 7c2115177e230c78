// The page's WAV reader (the page's own module, in Node) on damaged and odd
// files, from a seeded generator, for a bounded time: each file is either
// taken, its samples then exactly its first data chunk's bytes and every
// other byte back unchanged in the download, or refused with one sentence
// (and the line that converts it); never an exception or a hang. The seed
// and the time are PLIM_FUZZ_SEED and PLIM_FUZZ_SECONDS; the count of cases
// run is printed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readSound, splitChannels, FileRefused } from "../../src/common/wav.js";
import { soundBlob, bytesAround } from "../../src/common/filtered_file.js";
import { fmtBody } from "../sounds.mjs";

const SEED = Number(process.env.PLIM_FUZZ_SEED ?? 20261224);
const SECONDS = Number(process.env.PLIM_FUZZ_SECONDS ?? 20);

function generator(seed) {
  let x = seed >>> 0 || 1;
  const next = () => {
    // xorshift32
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x;
  };
  const below = (n) => next() % n;
  const pick = (list) => list[below(list.length)];
  const bytes = (n) => Uint8Array.from({ length: n }, () => below(256));
  return { next, below, pick, bytes };
}

const u32 = (n) => {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(n >>> 0);
  return b;
};

function chunk(id, body, pad = true) {
  return Buffer.concat([Buffer.from(id, "latin1"), u32(body.length), body, Buffer.alloc(pad ? body.length & 1 : 0)]);
}

// A RIFF file of the chunks, its size word `riffSize` where given.
function riff(chunks, riffSize) {
  const body = Buffer.concat([Buffer.from("WAVE"), ...chunks]);
  return new Uint8Array(Buffer.concat([Buffer.from("RIFF"), u32(riffSize ?? body.length), body]));
}

// Each kind makes a file and says what must become of it: "take" (with
// the data chunk's body where the generator knows it), "refuse", or
// "either" (then only the invariants are checked).
const KINDS = {
  "random bytes": (g) => {
    const head = g.pick([[], [..."RIFF"], [..."RIFF\x10\0\0\0WAVE"], [..."fLaC"], [..."RIFX"]]);
    return { file: Uint8Array.from([...head.map((c) => c.charCodeAt?.(0) ?? c), ...g.bytes(g.below(200))]), want: "either" };
  },
  truncation: (g) => {
    const samples = g.bytes(g.below(60));
    const whole = riff([chunk("fmt ", fmtBody()), chunk("LIST", g.bytes(g.below(9))), chunk("data", samples)]);
    const cut = g.below(whole.length + 1);
    return { file: whole.subarray(0, cut), want: cut === whole.length ? "take" : cut < 12 ? "either" : "refuse", data: cut === whole.length ? samples : null };
  },
  "header mutation": (g) => {
    const file = riff([chunk("fmt ", fmtBody({ channels: g.pick([1, 2]) })), chunk("data", g.bytes(2 * g.below(40)))]);
    for (let k = 1 + g.below(4); k > 0; k--) file[g.below(Math.min(file.length, 52))] = g.below(256);
    return { file, want: "either" };
  },
  "chunk size past the end": (g) => {
    const samples = g.bytes(1 + g.below(50));
    const file = riff([chunk("fmt ", fmtBody()), chunk("data", samples)]);
    new DataView(file.buffer).setUint32(40, samples.length + 1 + g.below(1000), true);
    return { file, want: "refuse" };
  },
  "odd sizes, with and without the pad byte": (g) => {
    const samples = g.bytes(2 * g.below(30) + 1);
    const pad = g.below(2) === 1;
    const list = chunk("LIST", g.bytes(2 * g.below(5) + 1), pad);
    // Without its pad byte an odd chunk before the data misplaces the rest.
    const file = riff([chunk("fmt ", fmtBody()), list, chunk("data", samples, g.below(2) === 1)]);
    return { file, want: pad ? "take" : "either", data: pad ? samples : null };
  },
  "RIFF size larger or smaller than the file": (g) => {
    const samples = g.bytes(g.below(40));
    const chunks = [chunk("fmt ", fmtBody()), chunk("data", samples)];
    const body = 4 + chunks.reduce((n, c) => n + c.length, 0);
    const larger = g.below(2) === 1;
    const size = larger ? body + 1 + g.below(100) : g.below(body);
    return { file: riff(chunks, size), want: larger ? "refuse" : "either" };
  },
  "many tiny chunks": (g) => {
    const samples = g.bytes(g.below(30));
    const tiny = Array.from({ length: g.pick([1, 100, 5000, 100000]) }, () => chunk(g.pick(["junk", "pad ", "\0\0\0\0"]), Buffer.alloc(g.below(2))));
    return { file: riff([chunk("fmt ", fmtBody()), ...tiny, chunk("data", samples)]), want: "take", data: samples };
  },
  "fmt after data": (g) => {
    const samples = g.bytes(2 * g.below(30));
    return { file: riff([chunk("data", samples), chunk("fmt ", fmtBody({ channels: g.pick([1, 2]) }))]), want: "take", data: samples };
  },
  "a control byte in a chunk id": (g) => {
    const samples = g.bytes(g.below(40));
    const id = [..."LIST"];
    id[g.below(4)] = String.fromCharCode(g.pick([0, 1, 9, 10, 13, 0x1b, 0x1f, 0x7f]));
    const damaged = chunk(id.join(""), g.bytes(g.below(9)));
    const chunks = g.below(2) === 1 ? [chunk("fmt ", fmtBody()), damaged] : [damaged, chunk("fmt ", fmtBody())];
    return { file: riff([...chunks, chunk("data", samples)]), want: "take", data: samples };
  },
  "two of either": (g) => {
    const first = g.bytes(g.below(30));
    const second = g.bytes(g.below(30));
    const chunks =
      g.below(2) === 1
        ? [chunk("fmt ", fmtBody()), chunk("data", first), chunk("data", second)]
        : [chunk("fmt ", fmtBody()), chunk("fmt ", fmtBody({ channels: 6 })), chunk("data", first)];
    return { file: riff(chunks), want: "take", data: first };
  },
};

// Where the first data chunk's body is, found by walking the chunks.
function firstData(file) {
  const view = new DataView(file.buffer, file.byteOffset, file.length);
  const end = 8 + view.getUint32(4, true);
  for (let at = 12; at + 8 <= end;) {
    const size = view.getUint32(at + 4, true);
    if (Buffer.from(file.subarray(at, at + 4)).toString("latin1") === "data") return { at: at + 8, size };
    at += 8 + size + (size & 1);
  }
  return null;
}

// Whether a chunk before the one whose body starts at `dataAt` has a
// control byte in its id.
function controlIdBefore(file, dataAt) {
  const view = new DataView(file.buffer, file.byteOffset, file.length);
  for (let at = 12; at + 8 < dataAt;) {
    if (Array.from(file.subarray(at, at + 4)).some((b) => b < 0x20 || b === 0x7f)) return true;
    const size = view.getUint32(at + 4, true);
    at += 8 + size + (size & 1);
  }
  return false;
}

function checkRefusal(message, what) {
  assert.equal(typeof message, "string", what);
  assert.ok(!/[\0-\x1f\x7f]/.test(message), `${what}: one line, no control characters: ${JSON.stringify(message)}`);
  const [sentence, line] = message.split(" Convert it with: ");
  assert.ok(line && line.startsWith("sox "), `${what}: the line that converts it: ${message}`);
  const unquoted = sentence.replace(/"[^"]*"/g, '""');
  assert.match(unquoted, /^[A-Z][^]*[.]$/, `${what}: a sentence: ${sentence}`);
  assert.ok(!/[.!?] [A-Z]/.test(unquoted), `${what}: one sentence: ${sentence}`);
}

async function checkTaken(file, sound, data, what) {
  let at = 0;
  let size = file.length;
  if (sound.kind === "wav") {
    ({ at, size } = firstData(file) ?? assert.fail(`${what}: taken with no data chunk`));
  }
  assert.equal(sound.dataAt, at, `${what}: the first data chunk`);
  // SoX finds no data chunk past an id with a control byte: such a file is
  // given the lines that cut its data out instead of SoX's.
  if (sound.kind === "wav" && controlIdBefore(file, at)) assert.equal(sound.soxReads, false, `${what}: a control byte in an id before the data`);
  assert.equal(sound.dataSize, size, `${what}: the whole data chunk`);
  if (data) assert.deepEqual(file.subarray(at, at + size), new Uint8Array(data), `${what}: the generator's data chunk`);
  const channels = splitChannels(sound);
  const frames = size / sound.channels;
  assert.ok(
    channels.every((c) => c.length === frames),
    `${what}: whole frames`,
  );
  for (let i = 0; i < size; i++) {
    if (channels[i % sound.channels][Math.floor(i / sound.channels)] !== file[at + i]) assert.fail(`${what}: sample ${i}`);
  }
  // The download with every sample changed: those bytes, and no other.
  const filtered = channels.map((c) => c.map((v) => 255 - v));
  const { head, tail } = bytesAround(sound);
  const out = new Uint8Array(await soundBlob(head, filtered, tail, "audio/wav").arrayBuffer());
  assert.equal(out.length, file.length, `${what}: the download's length`);
  for (let i = 0; i < file.length; i++) {
    const want = i >= at && i < at + size ? 255 - file[i] : file[i];
    if (out[i] !== want) assert.fail(`${what}: byte ${i} of the download is ${out[i]}, not ${want}`);
  }
}

test("the WAV reader on damaged and odd files takes each or refuses it in a sentence", { timeout: (SECONDS + 120) * 1000 }, async (t) => {
  const g = generator(SEED);
  const names = Object.keys(KINDS);
  const counts = Object.fromEntries(names.map((n) => [n, 0]));
  const end = Date.now() + SECONDS * 1000;
  let cases = 0;
  // Every kind at least a few times, however slow the machine.
  while (cases < names.length * 20 || Date.now() < end) {
    const kind = names[cases % names.length];
    const { file, want, data } = KINDS[kind](g);
    const what = `case ${cases} (${kind}, seed ${SEED})`;
    let sound = null;
    let refused = null;
    try {
      sound = readSound(file, "in.wav", 8000);
    } catch (error) {
      if (!(error instanceof FileRefused)) throw new Error(`${what}: ${error.stack}`);
      refused = error.message;
    }
    if (want === "take") assert.ok(sound, `${what}: taken, not refused: ${refused}`);
    if (want === "refuse") assert.ok(refused, `${what}: refused`);
    if (refused) checkRefusal(refused, what);
    else await checkTaken(file, sound, data, what);
    counts[kind]++;
    cases++;
  }
  t.diagnostic(`WAV reader fuzzing: ${cases} cases in ${SECONDS} s, seed ${SEED}: ${JSON.stringify(counts)}`);
  console.log(`WAV reader fuzzing: ${cases} cases, seed ${SEED}`);
});
