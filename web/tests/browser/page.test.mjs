// The page as its user meets it: the waveform drawn and redrawn, playback
// of both sounds in step with the switch between them, every control
// reached from the keyboard, no request beyond the page, opened from disk
// as well as served, and a large file filtered in the background with
// progress and its figures.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import * as h from "./harness.mjs";
import { writeScratch, runPlim } from "../builds.mjs";
import { noise, toneWithClicks } from "../sounds.mjs";
import { referenceFigures } from "../figures_reference.mjs";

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
  for (let i = 0; i < 6; i++) await page.click("#zoom-in");
  const status = await page.locator("#view-status").textContent();
  const [, from, to] = status.match(/Showing samples (\d+) to (\d+)/).map(Number);
  assert.ok(to - from < 100, `zoomed to single samples: ${status}`);
  const samples = await plotPixels(page);
  await h.setAnswers(page, "0.3", "40");
  assert.notDeepEqual(await plotPixels(page), samples, "each sample's window moves with the limit");
  await h.showWhole(page);
  assert.match(await page.locator("#view-status").textContent(), /Showing samples 0 to 45000 of 45001/);
  assert.deepEqual(problems, []);
});

test("both sounds play in step, and the switch moves the gain", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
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
  // The space bar, on the plot, stops and plays.
  await page.locator("#plot").focus();
  await page.keyboard.press(" ");
  assert.equal(await page.evaluate(() => window.plim.player().playing), false);
  assert.equal(await page.locator("#view-status").textContent().then((t) => t.includes("0 to 45000")), true, "the view stays");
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

test("every control is reached and worked from the keyboard", async () => {
  const { page } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  // Zoomed in, so that every button of the view has something to do.
  await page.click("#zoom-in");
  const reached = new Set();
  await page.locator("body").focus();
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press("Tab");
    reached.add(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
  }
  const controls = ["file", "rate", "factor", "factor-slider", "limit", "limit-slider", "click-height", "command", "play", "switch",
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

test("a file of 100 MiB is filtered in the background, with progress and its figures, the page answering", async () => {
  const big = noise(100 * 2 ** 20, 11);
  const path = writeScratch("big.u8", big);
  const want = runPlim(big, "0.5 10 0").bytes;
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, path);
  await h.setAnswers(page, "2", "255");
  await page.waitForFunction(() => document.getElementById("progress-line").hidden);
  // Every value the bar is given is recorded as it is set, and a timer of
  // the page's own thread notes each time it runs while the bar shows, from
  // before the change on: the filtering may take only tens of milliseconds.
  await page.evaluate(() => {
    const bar = document.getElementById("progress");
    const line = document.getElementById("progress-line");
    window.progressSeen = { values: [], ticks: 0 };
    new MutationObserver((records) => {
      for (const record of records) window.progressSeen.values.push(Number(record.target.getAttribute("value")) / bar.max);
    }).observe(bar, { attributes: true, attributeFilter: ["value"] });
    const tick = () => {
      if (!line.hidden) window.progressSeen.ticks++;
      setTimeout(tick, 2);
    };
    tick();
  });
  await page.fill("#factor", "0.5");
  await page.fill("#limit", "10");
  await page.waitForFunction(() => document.getElementById("progress-line").hidden && !document.getElementById("download").disabled);
  const seen = await page.evaluate(() => window.progressSeen);
  assert.ok(seen.values.some((v) => v > 0 && v < 1), `the progress bar moved: ${seen.values.slice(0, 20)}`);
  assert.ok(seen.ticks > 0, "the page's thread ran while the filter worked");
  await page.waitForFunction(() => !document.getElementById("download").disabled);
  assert.ok(Buffer.compare(await h.download(page), want) === 0);
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  const figures = referenceFigures([big], [want], 64);
  assert.equal(await page.locator("#figure-found").textContent(), String(figures.found));
  assert.equal(await page.locator("#figure-level").textContent(), `${(100 * figures.level).toFixed(1)}%`);
  assert.equal(await page.locator("#figure-treble").textContent(), `${(100 * figures.treble).toFixed(1)}%`);
  assert.equal(await page.locator("#figure-left").textContent(), `${figures.left} of ${figures.found}`);
  assert.deepEqual(problems, []);
});

test("a file made after the click's moment has passed is offered as a link, saved when clicked", { timeout: 60000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  await h.setAnswers(page, "0.5", "20");
  // Once the moment the typing (and this call) gave has passed, a click
  // from a script carries no user activation, as a click whose file took
  // longer to make no longer does when the file is ready. The page is
  // watched from within meanwhile: the test's own calls would give it one.
  const status = await page.evaluate(
    () =>
      new Promise((done) => {
        const offered = () => {
          if (document.getElementById("download-ready")) done(document.getElementById("download-status").textContent);
          else setTimeout(offered, 100);
        };
        const clickWhenPassed = () => {
          if (navigator.userActivation.isActive) return setTimeout(clickWhenPassed, 100);
          document.getElementById("download").click();
          offered();
        };
        clickWhenPassed();
      }),
  );
  assert.match(status, /^The file is made: Save \d+-tone-filtered\.u8 \(45001 bytes\)\.$/);
  const link = page.locator("#download-ready");
  const [file] = await Promise.all([page.waitForEvent("download"), link.click()]);
  assert.ok(readFileSync(await file.path()).equals(runPlim(tone, "0.5 20 0").bytes), "plim's bytes");
  assert.match(await page.locator("#download-status").textContent(), /^Saved as \d+-tone-filtered\.u8 \(45001 bytes\)\.$/);
  assert.deepEqual(problems, []);
});
