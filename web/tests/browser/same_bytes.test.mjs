// The page's file is the program's file: for a table of settings and of
// inputs (block ends included), on the SIMD module and the one without, for
// odd answers as the program reads them, and for 8-bit WAV files against
// the SoX recipes of docs/workflows.md, headers kept; where the program stops, the page
// shows its words and gives no file.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import * as h from "./harness.mjs";
import { writeScratch, runPlim, shell } from "../builds.mjs";
import { noise, toneWithClicks, wav } from "../sounds.mjs";
import { readSound } from "../../src/common/wav.js";

const FACTORS = ["1", "0.5", "0.7", "2", "-1.5", "300", "1e-30"];
const LIMITS = ["0", "10", "255", "-3", "1000", "65546"];
const INPUTS = [
  ["empty", new Uint8Array(0)],
  ["one byte", Uint8Array.of(200)],
  ["19999 bytes", noise(19999, 3)],
  ["20000 bytes", noise(20000, 4)],
  ["20001 bytes", noise(20001, 5)],
  ["45001 bytes", noise(45001, 6)],
  ["a tone with clicks", toneWithClicks(44100)],
];

// Answers the program reads otherwise than a naive reader would.
const ODD_FACTORS = [
  "1e",
  "1e+",
  "0x1p",
  "0x1p-1",
  "0x1.8p1",
  "0X.8",
  "nan(123)",
  "nan",
  "NaN",
  "inf",
  "-Infinity",
  "1e39",
  "-1e39",
  "3.4028235e38",
  "1e20",
  "-1e20",
  "1e-46",
  "-0",
  "+.5",
  ".5.5",
  "1..2",
  "  \t2",
  "0x",
  ".",
  "-",
  "+",
  "e5",
  "abc",
  "",
  "1,5",
  "0.5x",
  "١",
];
const ODD_LIMITS = [
  "0x",
  "0X1f",
  "08",
  "010",
  "0777",
  "-0x10",
  "+7",
  "-3",
  "-255",
  "-256",
  "65546",
  "32768",
  "-32769",
  "99999999999999999999999",
  "-99999999999999999999999",
  "0xffffffffffffffffffff",
  "1e3",
  "- 3",
  "x",
  "",
  "10 1",
  "10 x",
  "3.9",
];

async function pageFor(unit) {
  const { page, problems } = await h.openPage(env.browser, `${env.server.url}?unit=${unit}`);
  assert.equal(await page.evaluate(() => window.plim.unit), unit);
  return { page, problems };
}

// Compares the page's result for the answers typed into its fields with
// the program's for the same answers joined as the page's command line
// joins them.
async function sameAsProgram(page, input, factor, limit) {
  await h.setAnswers(page, factor, limit);
  const program = runPlim(input, `${factor} ${limit} 0`);
  const got = await h.download(page);
  const where = `factor ${JSON.stringify(factor)}, limit ${JSON.stringify(limit)}`;
  if (program.bytes) {
    assert.ok(got, `${where}: the program writes a file, the page gives none`);
    assert.ok(Buffer.compare(got, program.bytes) === 0, `${where}: the bytes differ`);
  } else {
    assert.equal(got, null, `${where}: the program stops, the page gives a file`);
    // The program's words, then (where plim stopped in a field) the page's.
    assert.ok((await page.locator("#reading").textContent()).startsWith(program.message), where);
  }
}

const env = h.useBrowser();

for (const unit of ["simd128", "scalar"]) {
  describe(`the filter on ${unit}`, () => {
    for (const [name, input] of INPUTS) {
      test(`every setting on ${name}`, async () => {
        const { page, problems } = await pageFor(unit);
        await h.load(page, writeScratch("in.u8", input));
        for (const factor of FACTORS) {
          for (const limit of LIMITS) await sameAsProgram(page, input, factor, limit);
        }
        assert.deepEqual(problems, []);
      });
    }
  });
}

test("odd answers are read as the program reads them", async () => {
  const input = noise(45001, 9);
  const { page, problems } = await pageFor("simd128");
  await h.load(page, writeScratch("in.u8", input));
  for (const factor of ODD_FACTORS) await sameAsProgram(page, input, factor, "10");
  for (const limit of ODD_LIMITS) await sameAsProgram(page, input, "0.5", limit);
  assert.deepEqual(problems, []);
});

test("a factor the program stops on gives its words and no file", async () => {
  const { page } = await pageFor("simd128");
  await h.load(page, writeScratch("in.u8", noise(30000, 2)));
  for (const [factor, words] of [
    ["1e39", "Floating point error: Overflow."],
    ["1e20", "Floating point error: Domain."],
  ]) {
    await h.setAnswers(page, factor, "10");
    assert.equal(await page.locator("#reading").textContent(), words);
    assert.equal(await h.download(page), null);
    await h.setAnswers(page, "1", "10");
    assert.ok(await h.download(page), "a good setting after the stop gives a file again");
  }
});

// The recipes for WAV files of docs/workflows.md, run as written on copies named as
// they name them.
function recipe(wavBytes, channels, answers) {
  const dir = `${writeScratch("recipe", "")}.d`;
  const run = (script) => shell(script, dir, wavBytes, answers);
  if (channels === 1) {
    run(`sox in.wav -t u8 -c 1 in.u8
      printf "$ANSWERS" | "$PLIM" in.u8 out.u8 > /dev/null
      sox -t u8 -r "$(soxi -r in.wav)" -c 1 out.u8 out.wav`);
  } else {
    run(`rate=$(soxi -r in.wav)
      sox in.wav -t u8 left.u8 remix 1
      sox in.wav -t u8 right.u8 remix 2
      printf "$ANSWERS" | "$PLIM" left.u8 left-out.u8 > /dev/null
      printf "$ANSWERS" | "$PLIM" right.u8 right-out.u8 > /dev/null
      sox -M -t u8 -r "$rate" -c 1 left-out.u8 -t u8 -r "$rate" -c 1 right-out.u8 out.wav`);
  }
  return readFileSync(join(dir, "out.wav"));
}

const dataOf = (bytes) => {
  const sound = readSound(new Uint8Array(bytes), "x.wav", 8000);
  return Buffer.from(bytes.subarray(sound.dataAt, sound.dataAt + sound.dataSize));
};

describe("8-bit WAV files", () => {
  const tone = toneWithClicks(30001);
  const cases = [
    ["mono", wav({ channels: 1, rate: 11025, samples: tone })],
    [
      "stereo with a LIST chunk before its data",
      wav({
        channels: 2,
        rate: 22050,
        before: [["LIST", Buffer.from("INFOISFT\x05\x00\x00\x00plim\x00\x00")]],
        samples: Uint8Array.from({ length: 2 * 30001 }, (_, i) => (i % 2 ? 255 - tone[i >> 1] : tone[i >> 1])),
      }),
    ],
  ];
  for (const [name, file] of cases) {
    test(`${name}: the recipe's samples, every header byte kept`, async () => {
      const { page, problems } = await pageFor("simd128");
      await h.load(page, writeScratch("in.wav", file));
      for (const [factor, limit] of [
        ["1", "10"],
        ["0.5", "0"],
        ["2", "255"],
      ]) {
        await h.setAnswers(page, factor, limit);
        const got = await h.download(page);
        const sound = readSound(new Uint8Array(file), "in.wav", 8000);
        assert.equal(got.length, file.length);
        assert.ok(Buffer.compare(got.subarray(0, sound.dataAt), file.subarray(0, sound.dataAt)) === 0, "the header is kept");
        const want = dataOf(recipe(file, sound.channels, `${factor} ${limit} 0`));
        assert.ok(Buffer.compare(dataOf(got), want) === 0, `${factor} ${limit}: the samples differ from the recipe's`);
      }
      assert.deepEqual(problems, []);
    });
  }
});
