// A stereo WAV file above what the page's thread holds, with a chunk after
// its samples: the background worker walks its header without reading it
// whole, and its download is the file's own bytes about the samples with
// each channel's samples as plim gives them; the figures are those of the
// whole sound.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch, runPlim } from "../builds.mjs";
import { noise, toneWithClicks, wav } from "../sounds.mjs";
import { interleave, splitFrames } from "../../src/common/channels.js";
import { referenceFigures } from "../figures_reference.mjs";
import { MiB, settled } from "./large_files.mjs";

const env = h.useBrowser();

test("a stereo WAV of 35 MiB with a chunk after its data downloads as plim gives each channel, its figures the whole sound's", async () => {
  const frames = 35 * MiB / 2 + 3;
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
  await settled(page);
  const outputs = splitFrames(samples, 2).map((s) => runPlim(s, "1 10 0").bytes);
  const got = await h.download(page);
  assert.equal(got.length, file.length);
  assert.ok(Buffer.compare(got.subarray(0, dataAt), file.subarray(0, dataAt)) === 0, "the header as it was");
  assert.ok(Buffer.compare(got.subarray(dataAt, dataAt + samples.length), Buffer.from(interleave(outputs, 0, frames))) === 0, "each channel as plim gives it");
  assert.ok(Buffer.compare(got.subarray(dataAt + samples.length), list) === 0, "the chunk after the data as it was");
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "", null, { timeout: 120000 });
  const figures = referenceFigures(channels, outputs, 64);
  assert.ok(figures.found > 1000 && figures.left > 0);
  assert.equal(await page.locator("#figure-found").textContent(), String(figures.found));
  assert.equal(await page.locator("#figure-level").textContent(), `${(100 * figures.level).toFixed(1)}%`);
  assert.equal(await page.locator("#figure-treble").textContent(), `${(100 * figures.treble).toFixed(1)}%`);
  assert.equal(await page.locator("#figure-left").textContent(), `${figures.left} of ${figures.found}`);
  assert.deepEqual(problems, []);
});
