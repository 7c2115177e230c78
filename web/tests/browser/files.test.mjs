// Files the page does not take: each gets one sentence saying what it is,
// with the SoX line that converts it, no file to download, and the page
// goes on to take the next file as if nothing had happened.
import { test } from "node:test";
import assert from "node:assert/strict";
import { closeSync, ftruncateSync, openSync } from "node:fs";
import * as h from "./harness.mjs";
import { writeScratch, runPlim } from "../builds.mjs";
import { toneWithClicks, wav } from "../sounds.mjs";

const tone = toneWithClicks(8000);

function lyingWav() {
  const file = wav({ samples: tone });
  // The data chunk's length, the last of the header's words, says more
  // than the file has.
  const at = file.indexOf("data") + 4;
  file.writeUInt32LE(tone.length + 5000, at);
  return file;
}

function tooLarge() {
  const path = writeScratch("huge.u8", "");
  const fd = openSync(path, "r+");
  ftruncateSync(fd, 1.5 * 2 ** 30);
  closeSync(fd);
  return path;
}

const CASES = [
  ["a 16-bit WAV", () => writeScratch("16.wav", wav({ bits: 16, samples: new Uint8Array(200) })), ["16-bit", "sox "]],
  ["a float WAV", () => writeScratch("f.wav", wav({ bits: 32, tag: 3, samples: new Uint8Array(400) })), ["32-bit floating-point", "sox "]],
  ["a WAV whose header lies about its length", () => writeScratch("lie.wav", lyingWav()), ["lies about its length", "sox --ignore-length"]],
  ["a six-channel WAV", () => writeScratch("six.wav", wav({ channels: 6, samples: new Uint8Array(600) })), ["6 channels", "-c 2"]],
  ["a FLAC file", () => writeScratch("a.flac", Buffer.from("fLaC\0\0\0\x22 and the rest")), ["FLAC", "sox "]],
  ["a big-endian WAV (RIFX)", () => writeScratch("be.wav", Buffer.concat([Buffer.from("RIFX"), wav({ samples: tone }).subarray(4)])), ["big-endian", "sox "]],
  ["a BW64 file", () => writeScratch("w.wav", Buffer.concat([Buffer.from("BW64"), wav({ samples: tone }).subarray(4)])), ["BW64", "sox "]],
  ["a file too large for the browser's memory", tooLarge, ["MiB", "plim itself"]],
];

const env = h.useBrowser();

test("each file the page does not take is told, and the next one is taken", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const good = writeScratch("good.u8", tone);
  const want = runPlim(tone, "1 10 0").bytes;
  for (const [name, make, words] of CASES) {
    await h.load(page, make());
    const sentence = await page.locator("#file-status").textContent();
    for (const w of words) assert.ok(sentence.includes(w), `${name}: "${sentence}" lacks "${w}"`);
    assert.equal(await h.download(page), null, `${name}: no file to download`);
    await h.load(page, good);
    assert.ok(Buffer.compare(await h.download(page), want) === 0, `after ${name}: the next file is filtered`);
  }
  assert.deepEqual(problems, []);
});
