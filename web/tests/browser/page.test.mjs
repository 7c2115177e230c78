// The page as its user meets it: the waveform drawn and redrawn, no
// request beyond the page, opened from disk as well as served.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch, runPlim } from "../builds.mjs";
import { toneWithClicks } from "../sounds.mjs";

const env = h.useBrowser();

const tone = toneWithClicks(45001);

const plotPixels = (page) => page.locator("#plot").screenshot();

test("the waveform is drawn, and redrawn as the setting and the view change", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  await h.setAnswers(page, "1", "255");
  const whole = await plotPixels(page);
  await h.setAnswers(page, "0.3", "255");
  const quieter = await plotPixels(page);
  assert.notDeepEqual(quieter, whole, "a new factor changes the drawing");
  const status = await h.statusAfter(page, "#view-status", async () => {
    for (let i = 0; i < 6; i++) await page.click("#zoom-in");
  });
  const [, from, to] = status.match(/Showing samples (\d+) to (\d+)/).map(Number);
  assert.ok(to - from < 100, `zoomed to single samples: ${status}`);
  const samples = await plotPixels(page);
  await h.setAnswers(page, "0.3", "40");
  assert.notDeepEqual(await plotPixels(page), samples, "each sample's window moves with the limit");
  await h.showWhole(page);
  assert.match(await page.locator("#view-status").textContent(), /Showing samples 0 to 45000 of 45001/);
  assert.deepEqual(problems, []);
});

for (const [where, url] of [
  ["served from 127.0.0.1", () => env.server.url],
  ["opened as a file", h.fileUrl],
]) {
  test(`${where}: the page works and makes no request beyond itself`, async () => {
    const { page, problems, requests } = await h.openPage(env.browser, url());
    await h.load(page, writeScratch("tone.u8", tone));
    await h.setAnswers(page, "0.7", "10");
    assert.ok(Buffer.compare(await h.download(page), runPlim(tone, "0.7 10 0").bytes) === 0);
    await page.click("#play");
    await page.waitForFunction(() => window.plim.player().time > 0.1);
    const beyond = requests.filter((r) => r !== url() && !r.startsWith("blob:") && !r.startsWith("data:"));
    assert.deepEqual(beyond, []);
    assert.deepEqual(problems, [], "no error and no policy violation");
  });
}
