// The page as its user meets it: the waveform drawn and redrawn, playback
// of both sounds in step with the switch between them, the figures as the
// README defines them, every control reached from the keyboard, no request
// beyond the page, opened from disk as well as served, and a large file
// filtered in the background with progress.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";

const env = h.useBrowser();

const tone = h.toneWithClicks(45001);

const plotPixels = (page) => page.locator("#plot").screenshot();

test("the waveform is drawn, and redrawn as the setting and the view change", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, h.writeScratch("tone.u8", tone));
  await h.setAnswers(page, "1", "255");
  const whole = await plotPixels(page);
  await h.setAnswers(page, "0.3", "255");
  const quieter = await plotPixels(page);
  assert.notDeepEqual(quieter, whole, "a new factor changes the drawing");
  for (let i = 0; i < 6; i++) await page.click("#zoom-in");
  const status = await page.locator("#view-status").textContent();
  const [, from, to] = status.match(/Showing samples (\d+) to (\d+)/).map(Number);
  assert.ok(to - from < 100, `zoomed to single samples: ${status}`);
  const samples = await plotPixels(page);
  await h.setAnswers(page, "0.3", "40");
  assert.notDeepEqual(await plotPixels(page), samples, "each sample's window moves with the limit");
  await page.click("#whole");
  assert.match(await page.locator("#view-status").textContent(), /Showing samples 0 to 45000 of 45001/);
  assert.deepEqual(problems, []);
});

test("both sounds play in step, and the switch moves the gain", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, h.writeScratch("tone.u8", tone));
  await page.click("#play");
  await page.waitForFunction(() => window.plim.player().playing && window.plim.player().time > 0.2);
  const first = await page.evaluate(() => window.plim.player());
  assert.deepEqual(first.gains, [0, 1], "the filtered sound is heard first");
  await page.click("#switch");
  await page.waitForFunction(() => window.plim.player().gains[0] > 0.99);
  const switched = await page.evaluate(() => window.plim.player());
  assert.equal(switched.hearingFiltered, false);
  assert.ok(switched.gains[1] < 0.01);
  assert.ok(switched.time > first.time, "the AudioContext's time goes on");
  assert.equal(await page.locator("#switch").getAttribute("aria-pressed"), "false");
  // The space bar, away from the text fields, stops and plays.
  await page.locator("#zoom-in").focus();
  await page.keyboard.press(" ");
  assert.equal(await page.evaluate(() => window.plim.player().playing), false);
  assert.equal(await page.locator("#view-status").textContent().then((t) => t.includes("0 to 45000")), true, "the focused button was not pressed");
  await page.keyboard.press(" ");
  assert.equal(await page.evaluate(() => window.plim.player().playing), true);
  // The stretch in view, looped: playback stays inside it.
  for (let i = 0; i < 3; i++) await page.click("#zoom-in");
  const [, from, to] = (await page.locator("#view-status").textContent()).match(/samples (\d+) to (\d+)/).map(Number);
  await page.selectOption("#stretch", "view");
  const started = await page.evaluate(() => window.plim.player().time);
  await page.waitForFunction((t) => window.plim.player().time > t + 0.3, started);
  const at = await page.evaluate(() => window.plim.player().position);
  assert.ok(at >= from && at <= to + 1, `playing at ${at}, the view is ${from} to ${to}`);
  assert.deepEqual(problems, []);
});

// The README's figures, computed here from the program's own output.
function figures(input, answers) {
  const clean = h.runPlim(input, answers).bytes;
  const clicked = input.slice();
  for (let i = 200; i < clicked.length; i += 401) clicked[i] = 255;
  const clickedOut = h.runPlim(clicked, answers).bytes;
  const rms = (b) => Math.sqrt(b.reduce((s, v) => s + (v - 128) ** 2, 0) / b.length);
  let sum = 0;
  let n = 0;
  for (let i = 200; i < input.length; i += 401) {
    if (input[i] === 255) continue;
    let change = 0;
    for (let j = Math.max(0, i - 2); j <= Math.min(input.length - 1, i + 2); j++) {
      change = Math.max(change, Math.abs(clickedOut[j] - clean[j]));
    }
    sum += change / (255 - input[i]);
    n++;
  }
  return { level: (100 * rms(clean)) / rms(input), click: (100 * sum) / n };
}

test("the level kept and the click left are the README's figures", async () => {
  const { page } = await h.openPage(env.browser, env.server.url);
  await h.load(page, h.writeScratch("tone.u8", tone));
  for (const [factor, limit] of [["1", "0"], ["0.5", "10"], ["2", "40"], ["1", "127"]]) {
    await h.setAnswers(page, factor, limit);
    await page.waitForFunction(() => document.getElementById("figures").textContent.includes("Click left: "));
    const shown = await page.locator("#figures").textContent();
    const [, level, click] = shown.match(/Level kept: ([\d.]+)%\. Click left: ([\d.]+)%/).map(Number);
    const want = figures(tone, `${factor} ${limit} 0`);
    assert.ok(Math.abs(level - want.level) < 0.051, `${factor}/${limit}: level ${level} against ${want.level}`);
    assert.ok(Math.abs(click - want.click) < 0.051, `${factor}/${limit}: click ${click} against ${want.click}`);
  }
});

test("every control is reached and worked from the keyboard", async () => {
  const { page } = await h.openPage(env.browser, env.server.url);
  await h.load(page, h.writeScratch("tone.u8", tone));
  const reached = new Set();
  await page.locator("body").focus();
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press("Tab");
    reached.add(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
  }
  const controls = ["file", "rate", "factor", "factor-slider", "limit", "limit-slider", "command", "play", "switch",
    "loop", "stretch", "zoom-in", "zoom-out", "pan-left", "pan-right", "whole", "channel", "download"];
  for (const id of controls) {
    assert.ok(reached.has(id), `${id} is not reached by Tab`);
    const name = await page.locator(`#${id}`).evaluate((e) => e.labels?.[0]?.textContent || e.getAttribute("aria-label") || e.textContent);
    assert.ok(name.trim().length > 0, `${id} has no accessible name`);
  }
  assert.match(await page.getByLabel("Volume factor").first().getAttribute("id"), /factor/);
  assert.match(await page.getByLabel("Spike limit").first().getAttribute("id"), /limit/);
  const before10 = await h.download(page);
  await page.locator("#limit-slider").focus();
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.inputValue("#limit"), "11");
  assert.notDeepEqual(await h.download(page), before10, "the slider's key moves the setting");
  await page.locator("#download").focus();
  const [file] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
  assert.ok(file, "Enter on Download downloads");
});

for (const [where, url] of [["served from 127.0.0.1", () => env.server.url], ["opened as a file", h.fileUrl]]) {
  test(`${where}: the page works and makes no request beyond itself`, async () => {
    const { page, problems, requests } = await h.openPage(env.browser, url());
    await h.load(page, h.writeScratch("tone.u8", tone));
    await h.setAnswers(page, "0.7", "10");
    assert.ok(Buffer.compare(await h.download(page), h.runPlim(tone, "0.7 10 0").bytes) === 0);
    await page.click("#play");
    await page.waitForFunction(() => window.plim.player().time > 0.1);
    const beyond = requests.filter((r) => r !== url() && !r.startsWith("blob:") && !r.startsWith("data:"));
    assert.deepEqual(beyond, []);
    assert.deepEqual(problems, [], "no error and no policy violation");
  });
}

test("a file of 100 MiB is filtered in the background, with progress, the page answering", async () => {
  const big = h.noise(100 * 2 ** 20, 11);
  const path = h.writeScratch("big.u8", big);
  const want = h.runPlim(big, "0.5 10 0").bytes;
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, path);
  await h.setAnswers(page, "2", "255");
  await page.fill("#factor", "0.5");
  await page.fill("#limit", "10");
  // While it works, the page's own thread still answers and the bar moves.
  const seen = await page.evaluate(
    () =>
      new Promise((done) => {
        const values = [];
        const tick = () => {
          const bar = document.getElementById("progress");
          values.push(document.getElementById("progress-line").hidden ? null : bar.value / bar.max);
          if (document.getElementById("progress-line").hidden && values.length > 1) done(values);
          else setTimeout(tick, 5);
        };
        tick();
      }),
  );
  assert.ok(seen.some((v) => v !== null && v > 0 && v < 1), `the progress bar moved: ${seen.slice(0, 20)}`);
  assert.ok(seen.length > 10, "the page's thread ran while the filter worked");
  await page.waitForFunction(() => !document.getElementById("download").disabled);
  assert.ok(Buffer.compare(await h.download(page), want) === 0);
  assert.deepEqual(problems, []);
});
