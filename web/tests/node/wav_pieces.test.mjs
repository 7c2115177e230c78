// The two readings of a WAV file, of its bytes held whole (wav.js) and of
// a large file a piece at a time (wav_pieces.js), on a table of odd files:
// each is taken by both with the same sound and the same bytes before and
// after its samples, or refused by both in the same words. Some files run
// to many MiB, so that chunk headers and a format chunk's body fall across
// the edges of the pieces the file is read in, and a walk jumps over large
// chunks to those after them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { takeSound } from "../../src/common/wav.js";
import { readWavInPieces } from "../../src/common/wav_pieces.js";
import { fmtBody } from "../sounds.mjs";

const MiB = 2 ** 20;

function chunk(id, body, pad = true) {
  const head = Buffer.alloc(8);
  head.write(id, 0, "latin1");
  head.writeUInt32LE(body.length, 4);
  return Buffer.concat([head, body, Buffer.alloc(pad ? body.length & 1 : 0)]);
}

// A RIFF file of the chunks, its size word `riffSize` where given.
function riff(chunks, riffSize) {
  const body = Buffer.concat([Buffer.from("WAVE"), ...chunks]);
  const head = Buffer.alloc(8);
  head.write("RIFF", 0, "latin1");
  head.writeUInt32LE(riffSize ?? body.length, 4);
  return Buffer.concat([head, body]);
}

const samples = (n, seed = 1) => Buffer.from(Uint8Array.from({ length: n }, (_, i) => (i * 37 + seed * 11) & 0xff));
// `count` empty chunks named `id`.
const empties = (count, id = "junk") => Buffer.concat(Array.from({ length: count }, () => chunk(id, Buffer.alloc(0))));
// A chunk whose header ends `offset` bytes into the file's MiB `mib`, after
// the `before` bytes of a file so far: a LIST chunk padding up to it.
function headerAcross(before, mib, offset) {
  const filler = mib * MiB + offset - 8 - before - 8;
  return chunk("LIST", Buffer.alloc(filler));
}

// An extensible format chunk's body of PCM samples, `validBits` of each 8.
function extensible(validBits) {
  const more = Buffer.alloc(24);
  more.writeUInt16LE(22, 0);
  more.writeUInt16LE(validBits, 2);
  more.writeUInt32LE(4, 4);
  more.writeUInt16LE(1, 8);
  return Buffer.concat([fmtBody({ tag: 0xfffe }), more]);
}

const fmt = chunk("fmt ", fmtBody());
const start = 12 + fmt.length;
const CASES = [
  ["a plain mono file", riff([fmt, chunk("data", samples(1000))])],
  ["a stereo file with a chunk after its data", riff([chunk("fmt ", fmtBody({ channels: 2 })), chunk("data", samples(3 * MiB)), chunk("LIST", samples(99))])],
  ["bytes past the RIFF chunk's end", Buffer.concat([riff([fmt, chunk("data", samples(500))]), samples(77)])],
  ["the data's header across the first MiB", riff([fmt, headerAcross(start, 1, 3), chunk("data", samples(2 * MiB))])],
  ["the format chunk's body across the first MiB", riff([headerAcross(12, 1, -6), fmt, chunk("data", samples(100))])],
  ["a million empty chunks before the data, each edge of a piece across a header", riff([fmt, empties(1_000_000), chunk("data", samples(4000))])],
  ["empty chunks of odd size before the data", riff([fmt, Buffer.concat(Array.from({ length: 300_000 }, () => chunk("pad ", Buffer.alloc(1)))), chunk("data", samples(801))])],
  ["a control byte in an id far into the file", riff([fmt, empties(400_000), empties(1, "LI\nT"), chunk("data", samples(64))])],
  ["a control byte in an id after the data", riff([fmt, chunk("data", samples(64)), empties(1, "\0\0\0\0")])],
  ["a large chunk before the data, walked over", riff([fmt, chunk("LIST", samples(5 * MiB + 3)), chunk("data", samples(999))])],
  ["a million empty chunks after the data", riff([fmt, chunk("data", samples(2 * MiB)), empties(1_000_000)])],
  ["the format after the data", riff([chunk("data", samples(2 * MiB)), fmt])],
  ["two data chunks", riff([fmt, chunk("data", samples(300)), chunk("data", samples(200, 2))])],
  ["an extensible format of 8 valid bits", riff([chunk("fmt ", extensible(8)), chunk("data", samples(40))])],
  ["an extensible format of 7 valid bits", riff([chunk("fmt ", extensible(7)), chunk("data", samples(40))])],
  ["an odd format chunk", riff([chunk("fmt ", fmtBody({ size: 17 })), chunk("data", samples(40))])],
  // Refused.
  ["not a WAV file", Buffer.from("RIFF\x04\0\0\0AVI LIST")],
  ["too short to say", Buffer.from("RIFF\x04\0")],
  ["cut short", riff([fmt, chunk("data", samples(5000))]).subarray(0, 3000)],
  ["a chunk past the end, far into the file", riff([fmt, empties(500_000), Buffer.from("junk\xff\0\0\0", "latin1")])],
  ["a chunk past the end after the data", riff([fmt, chunk("data", samples(2 * MiB)), Buffer.from("LIST\x10\0\0\0", "latin1")])],
  ["no data chunk, past many chunks", riff([fmt, empties(700_000)])],
  ["no format chunk", riff([chunk("data", samples(10))])],
  ["a short format chunk", riff([chunk("fmt ", fmtBody().subarray(0, 14)), chunk("data", samples(10))])],
  ["16-bit", riff([chunk("fmt ", fmtBody({ bits: 16 })), chunk("data", samples(2 * MiB))])],
  ["floating-point", riff([chunk("fmt ", fmtBody({ tag: 3, bits: 32 })), chunk("data", samples(64))])],
  ["compressed", riff([chunk("fmt ", fmtBody({ tag: 2, bits: 4 })), chunk("data", samples(64))])],
  ["six channels", riff([chunk("fmt ", fmtBody({ channels: 6 })), chunk("data", samples(60))])],
  ["stereo ending mid-frame", riff([chunk("fmt ", fmtBody({ channels: 2 })), empties(200_000), chunk("data", samples(3 * MiB + 1))])],
];

test("a WAV file read whole and read in pieces is taken, or refused, alike", { timeout: 120000 }, async () => {
  for (const [what, file] of CASES) {
    const bytes = new Uint8Array(file.buffer, file.byteOffset, file.length);
    const whole = takeSound(bytes, "odd file.wav", 8000);
    const pieces = await readWavInPieces(new File([bytes], "odd file.wav"));
    if (whole.refused) {
      assert.deepEqual(pieces, { refused: whole.refused }, what);
      continue;
    }
    assert.ok(pieces.sound, `${what}: taken in pieces, not refused: ${pieces.refused}`);
    assert.deepEqual(pieces.sound, { ...whole.sound, bytes: null }, what);
    const { dataAt, dataSize } = whole.sound;
    assert.ok(Buffer.compare(pieces.head, file.subarray(0, dataAt)) === 0, `${what}: the bytes before the samples`);
    assert.ok(Buffer.compare(pieces.tail, file.subarray(dataAt + dataSize)) === 0, `${what}: the bytes after the samples`);
  }
});
