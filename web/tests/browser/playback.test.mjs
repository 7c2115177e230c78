// Playback as audio tools do it: both sounds in step with the switch
// between them and the space bar; a line on the plot at what is heard,
// following the audio clock; a click on the plot while playing plays from
// there; Stop then Play goes on where it stopped, "From the start" from the
// start; a view shorter than half a second is heard as the half second
// about its middle, and the page says so; "Match loudness" hands the audio
// graph the original scaled by the level kept; the rate field acts as typed.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { toneWithClicks } from "../sounds.mjs";

const env = h.useBrowser();
const RATE = 8000;
const tone = toneWithClicks(10 * RATE);

async function loaded() {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  return { page, problems };
}

const player = (page) => page.evaluate(() => window.plim.player());

// The line's sample and where it is drawn, with where that sample is on
// the plot's scale.
const playhead = (page) =>
  page.evaluate(() => {
    const line = document.getElementById("playhead");
    const over = document.querySelector("#plot .u-over").getBoundingClientRect();
    const watch = document.getElementById("watch").getBoundingClientRect();
    const [, from, last] = document
      .getElementById("view-status")
      .textContent.match(/Showing samples (\d+) to (\d+)/)
      .map(Number);
    const at = Number(line.dataset.at);
    return {
      hidden: line.hidden,
      at,
      x: line.getBoundingClientRect().left + 1 - watch.left,
      expected: over.left - watch.left + ((at - from) / (last - from)) * over.width,
      position: window.plim.player().position,
    };
  });

test("both sounds play in step, and the switch moves the gain", async () => {
  const { page, problems } = await loaded();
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
  const whole = await page.locator("#view-status").textContent();
  await page.locator("#plot").focus();
  await page.keyboard.press(" ");
  assert.equal(await page.evaluate(() => window.plim.player().playing), false);
  assert.equal(await page.locator("#view-status").textContent(), whole, "the view stays");
  await page.keyboard.press(" ");
  assert.equal(await page.evaluate(() => window.plim.player().playing), true);
  // The stretch in view, looped: playback stays inside it.
  const zoomed = await h.statusAfter(page, "#view-status", async () => {
    for (let i = 0; i < 3; i++) await page.click("#zoom-in");
  });
  const [, from, to] = zoomed.match(/samples (\d+) to (\d+)/).map(Number);
  await page.selectOption("#stretch", "view");
  const started = await page.evaluate(() => window.plim.player().time);
  await page.waitForFunction((t) => window.plim.player().time > t + 0.3, started);
  const at = await page.evaluate(() => window.plim.player().position);
  assert.ok(at >= from && at <= to + 1, `playing at ${at}, the view is ${from} to ${to}`);
  assert.deepEqual(problems, []);
});

test("the line on the plot follows the audio clock, and goes when playback stops", async () => {
  const { page, problems } = await loaded();
  assert.equal((await playhead(page)).hidden, true, "no line before playing");
  await page.click("#play");
  await page.waitForFunction(() => window.plim.player().time > 0.3);
  const seen = [];
  for (let k = 0; k < 5; k++) {
    // 150 ms more of the audio clock between two looks at the line.
    const now = (await player(page)).time;
    await page.waitForFunction((t) => window.plim.player().time > t + 0.15, now);
    const p = await playhead(page);
    assert.equal(p.hidden, false);
    // The line is drawn at each frame: a frame or a few behind the clock.
    assert.ok(Math.abs(p.at - p.position) < 0.25 * RATE, `the line at ${p.at}, the audio at ${p.position}`);
    assert.ok(Math.abs(p.x - p.expected) <= 2, `the line drawn at ${p.x}, its sample at ${p.expected}`);
    seen.push(p.at);
  }
  assert.ok(
    seen.every((at, k) => k === 0 || at > seen[k - 1]),
    `the line moves on: ${seen}`,
  );
  await page.click("#play");
  assert.equal((await playhead(page)).hidden, true, "no line once stopped");
  assert.deepEqual(problems, []);
});

test("a click on the plot while playing plays from there; Stop then Play goes on; From the start starts again", async () => {
  const { page, problems } = await loaded();
  await page.click("#play");
  await page.waitForFunction(() => window.plim.player().time > 0.2);
  const over = await page.locator("#plot .u-over").boundingBox();
  await page.mouse.click(over.x + over.width * 0.75, over.y + over.height / 2);
  const sought = (await player(page)).start;
  const pixel = tone.length / over.width;
  assert.ok(Math.abs(sought - 0.75 * tone.length) <= 2 * pixel, `played from ${sought} after a click at three quarters`);
  assert.ok((await player(page)).playing);
  // Stopped, then played again: on from where it stopped, which the page
  // says. Stopped once the audio clock is 300 ms on.
  const clicked = (await player(page)).time;
  await page.waitForFunction((t) => window.plim.player().time > t + 0.3, clicked);
  await page.click("#play");
  assert.equal((await player(page)).playing, false);
  await page.waitForFunction(() => /^stopped at /.test(document.getElementById("position").textContent));
  const [, stoppedAt] = (await page.locator("#position").textContent()).match(/sample (\d+)$/).map(Number);
  assert.ok(stoppedAt > sought, `stopped at ${stoppedAt}, after ${sought}`);
  // The audio clock goes on while stopped: 300 ms of it before Play.
  const stopped = (await player(page)).time;
  await page.waitForFunction((t) => window.plim.player().time > t + 0.3, stopped);
  await page.click("#play");
  await page.waitForFunction(() => window.plim.player().playing);
  assert.equal(Math.floor((await player(page)).start), stoppedAt, "Play goes on from where Stop left it");
  await page.click("#from-start");
  await page.waitForFunction(() => window.plim.player().start === 0);
  assert.deepEqual(problems, []);
});

test("a view shorter than half a second is heard as the half second about its middle, and the page says so", async () => {
  const { page, problems } = await loaded();
  await page.selectOption("#stretch", "view");
  for (const [at, width, want] of [
    [20000, 64, { from: 20000 - RATE / 4, to: 20000 + RATE / 4 }],
    [100, 64, { from: 0, to: RATE / 2 }],
    [tone.length - 10, 64, { from: tone.length - RATE / 2, to: tone.length }],
  ]) {
    const shown = await h.statusAfter(page, "#view-status", async () => {
      await page.fill("#go-to", String(at));
      await page.press("#go-to", "Enter");
    });
    const [, from, last] = shown.match(/Showing samples (\d+) to (\d+)/).map(Number);
    assert.equal(last + 1 - from, width);
    await page.click("#from-start");
    await page.waitForFunction(() => window.plim.player().playing);
    const { stretch } = await player(page);
    assert.deepEqual({ from: stretch.from, to: stretch.to }, want, `a view of ${width} at ${at}`);
    await h.statusReads(page, "#listen-status", /^The view is 64 samples \(8 ms\): playing the half second about its middle/);
    await page.click("#play");
  }
  // A view of half a second or more is heard as it is, with nothing said.
  await h.showWhole(page);
  const zoomed = await h.statusAfter(page, "#view-status", async () => {
    for (let i = 0; i < 2; i++) await page.click("#zoom-in");
  });
  const [, from, last] = zoomed.match(/Showing samples (\d+) to (\d+)/).map(Number);
  await page.click("#play");
  await page.waitForFunction(() => window.plim.player().playing);
  const { stretch } = await player(page);
  assert.deepEqual({ from: stretch.from, to: stretch.to }, { from, to: last + 1 });
  await h.statusReads(page, "#listen-status", "");
  assert.deepEqual(problems, []);
});

test("Match loudness hands the audio graph the original scaled by the level kept", async () => {
  const { page, problems } = await loaded();
  await h.setAnswers(page, "0.5", "255");
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  const level = Number((await page.locator("#figure-level").textContent()).replace("%", "")) / 100;
  assert.ok(Math.abs(level - 0.5) < 0.02, `the level kept at 0.5: ${level}`);
  const at = 1000;
  const output = await h.download(page);
  for (const matched of [false, true]) {
    await page.setChecked("#match-loudness", matched);
    await page.click("#from-start");
    await page.waitForFunction(() => window.plim.player().playing);
    const scale = (await player(page)).inputScale;
    const heard = await page.evaluate((a) => [window.plim.heard(0, a, 50), window.plim.heard(1, a, 50)], at);
    const exact = await page.evaluate(() => window.plim.player().inputScale);
    assert.ok(matched ? Math.abs(scale - level) < 0.0005 : scale === 1, `the input's scale ${scale}`);
    for (let i = 0; i < 50; i++) {
      assert.ok(Math.abs(heard[0][i] - ((tone[at + i] - 128) / 128) * exact) < 1e-6, `input sample ${at + i}, ${matched ? "matched" : "as it is"}`);
      assert.ok(Math.abs(heard[1][i] - (output[at + i] - 128) / 128) < 1e-6, `output sample ${at + i}`);
    }
    await page.click("#play");
  }
  assert.deepEqual(problems, []);
});

test("the rate field acts as it is typed, as the other fields do", async () => {
  const { page, problems } = await loaded();
  await page.locator("#rate").focus();
  await page.keyboard.press("End");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  await page.keyboard.type("1025");
  assert.equal(await page.inputValue("#rate"), "81025");
  await h.statusReads(page, "#file-status", /at 81025 per second/, "without Tab or Enter");
  assert.equal(await page.getAttribute("#rate", "aria-invalid"), "false");
  for (let i = 0; i < 5; i++) await page.keyboard.press("Backspace");
  assert.equal(await page.getAttribute("#rate", "aria-invalid"), "true", "an empty rate is a bad one");
  // On the way down, "8102" was a good rate, and is the one kept.
  await h.statusReads(page, "#file-status", /at 8102 per second/, "the last good rate stays");
  await page.keyboard.type("8000");
  await h.statusReads(page, "#file-status", /at 8000 per second/);
  assert.equal(await page.getAttribute("#rate", "aria-invalid"), "false");
  assert.deepEqual(problems, []);
});

test("the readout gives the time, sample and values under the pointer, and at the keyboard's cursor", async () => {
  const { page, problems } = await loaded();
  await h.setAnswers(page, "0.5", "255");
  const output = await h.download(page);
  await page.fill("#go-to", "20000");
  await page.press("#go-to", "Enter");
  const readout = async () => {
    const m = (await page.locator("#readout").textContent()).match(/^(\d+):(\d\d\.\d{3}), sample (\d+): input (\d+), output (\d+)$/);
    assert.ok(m, `the readout: ${await page.locator("#readout").textContent()}`);
    const [, minutes, seconds, at, input, out] = m.map(Number);
    assert.equal(input, tone[at], `the input at ${at}`);
    assert.equal(out, output[at], `the output at ${at}`);
    assert.ok(Math.abs(minutes * 60 + seconds - at / RATE) < 0.0006, `the time of ${at}`);
    return at;
  };
  // The keyboard's cursor: the view's middle, moving with the arrows.
  await page.locator("#plot").focus();
  assert.equal(await readout(), 20000);
  await page.keyboard.press("ArrowRight");
  assert.equal(await readout(), 20016);
  // The pointer: the sample under it, left to right.
  const over = await page.locator("#plot .u-over").boundingBox();
  const seen = [];
  for (const share of [0.1, 0.5, 0.9]) {
    await page.mouse.move(over.x + over.width * share, over.y + over.height / 2);
    seen.push(await readout());
  }
  assert.ok(seen[0] < seen[1] && seen[1] < seen[2], `the samples under the pointer: ${seen}`);
  assert.ok(Math.abs(seen[1] - 20016) <= 1, "the middle of the plot is the view's middle");
  assert.deepEqual(problems, []);
});
