// A stereo WAV file above what the page's thread holds, with a chunk after
// its samples: the large file's worker walks its header without reading it
// whole, and its download is the file's own bytes about the samples with
// each channel's samples as plim gives them; the figures are those of the
// whole sound. One the page does not take is refused as its whole bytes
// would be.
import { test } from "node:test";
import assert from "node:assert/strict";
import { basename } from "node:path";
import * as h from "./harness.mjs";
import { writeScratch, runPlim } from "../builds.mjs";
import { noise, toneWithClicks, wav } from "../sounds.mjs";
import { interleave, splitFrames } from "../../src/common/channels.js";
import { referenceFigures, PAGE_RULE } from "../figures_reference.mjs";
import { takeSound } from "../../src/common/wav.js";
import { MiB, downloadReady, figuresShown } from "./large_files.mjs";

const env = h.useBrowser();

test("a stereo WAV of 35 MiB with a chunk after its data downloads as plim gives each channel, its figures the whole sound's", async () => {
  const frames = (35 * MiB) / 2 + 3;
  const channels = [toneWithClicks(frames), noise(frames, 5)];
  const samples = interleave(channels, 0, frames);
  const list = Buffer.concat([Buffer.from("LIST", "latin1"), Buffer.alloc(4), Buffer.from("INFOISFT\x05\x00\x00\x00plim\x00", "latin1")]);
  list.writeUInt32LE(list.length - 8, 4);
  const inner = wav({ channels: 2, samples });
  const file = Buffer.concat([inner, list]);
  file.writeUInt32LE(file.length - 8, 4);
  const dataAt = inner.length - samples.length;
  const path = writeScratch("large-stereo.wav", file);
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, path);
  assert.match(await page.locator("#file-status").textContent(), /stereo WAV file/);
  await h.setAnswers(page, "1", "10");
  await downloadReady(page);
  const outputs = splitFrames(samples, 2).map((s) => runPlim(s, "1 10 0").bytes);
  const got = await h.download(page);
  assert.equal(got.length, file.length);
  assert.ok(Buffer.compare(got.subarray(0, dataAt), file.subarray(0, dataAt)) === 0, "the header as it was");
  assert.ok(Buffer.compare(got.subarray(dataAt, dataAt + samples.length), Buffer.from(interleave(outputs, 0, frames))) === 0, "each channel as plim gives it");
  assert.ok(Buffer.compare(got.subarray(dataAt + samples.length), list) === 0, "the chunk after the data as it was");
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "", null, { timeout: 120000 });
  const figures = referenceFigures(channels, outputs, PAGE_RULE);
  assert.ok(figures.found > 1000 && figures.left > 0);
  await figuresShown(page, figures);
  assert.deepEqual(problems, []);
});

test("a WAV file of 34 MiB the page does not take is refused with the words its whole bytes give", async () => {
  const samples = noise(34 * MiB, 3);
  const lying = wav({ samples });
  lying.writeUInt32LE(samples.length + 5000, lying.indexOf("data") + 4);
  const cut = wav({ samples });
  cut.writeUInt32LE(cut.length + 100, 4);
  const CASES = [
    ["16-bit.wav", wav({ bits: 16, samples }), "16-bit"],
    ["six.wav", wav({ channels: 6, samples: samples.subarray(0, 6 * Math.floor(samples.length / 6)) }), "6 channels"],
    ["lying.wav", lying, "lies about its length"],
    ["cut.wav", cut, "cut short"],
  ];
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const [name, bytes, words] of CASES) {
    const path = writeScratch(name, bytes);
    const { refused } = takeSound(new Uint8Array(bytes), basename(path), 8000);
    assert.ok(refused.includes(words), `${name}: ${refused}`);
    await h.load(page, path);
    assert.ok((await page.locator("#file-status").textContent()).includes(refused), `${name}: the page says what wav.js says of its bytes`);
    assert.equal(await h.download(page), null, `${name}: no file to download`);
  }
  assert.deepEqual(problems, []);
});
