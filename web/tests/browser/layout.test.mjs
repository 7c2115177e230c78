// The page's layout as its user meets it: at a laptop's 1366×768 the
// settings, their figures and the plot on screen together without
// scrolling; at a phone's 390×844 nothing wider than the screen and every
// control reachable; the plot as wide as its room as the window changes;
// and the x axis in time (in samples where single samples show), its
// labels apart at every zoom.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { wav } from "../sounds.mjs";

const env = h.useBrowser();

function toneWith(clicks, length, rate = 8000) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = Math.round(128 + 30 * Math.sin((2 * Math.PI * 440 * i) / rate));
  for (const at of clicks) bytes[at] = 255;
  return bytes;
}
const tone = toneWith([500, 7001, 19999, 25000, 39999, 52345], 60000);

async function openAt(width, height, bytes = tone, name = "tone.u8") {
  const opened = await h.openPage(env.browser, env.server.url);
  await opened.page.setViewportSize({ width, height });
  await h.load(opened.page, writeScratch(name, bytes));
  await opened.page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  return opened;
}

const boxOf = (page, selector) => page.locator(selector).first().boundingBox();

const SEEN_TOGETHER = ["#factor", "#factor-slider", "#limit", "#limit-slider", "#figures", "#plot", "#plot canvas"];

test("at 1366×768 the settings, their sliders, the figures and the plot are all on screen without scrolling", async () => {
  const { page, problems } = await openAt(1366, 768);
  const check = async (when, also = []) => {
    assert.equal(await page.evaluate(() => window.scrollY), 0, when);
    const { width, height } = await page.evaluate(() => ({
      width: document.documentElement.scrollWidth,
      height: document.documentElement.clientHeight,
    }));
    assert.ok(width <= 1366, `${when}: the page is ${width} wide`);
    assert.equal(height, 768);
    for (const selector of [...SEEN_TOGETHER, ...also]) {
      const box = await boxOf(page, selector);
      assert.ok(box && box.width > 0 && box.height > 0, `${when}: ${selector} is shown`);
      const inside = box.x >= 0 && box.y >= 0 && box.x + box.width <= 1366 && box.y + box.height <= 768;
      assert.ok(inside, `${when}: ${selector} at ${JSON.stringify(box)} is not inside the window`);
    }
  };
  await check("a file loaded");
  // A click in view, its status the longest the page shows: on a block's last byte.
  await h.setAnswers(page, "1", "20");
  await page.fill("#go-to", "19999");
  await page.press("#go-to", "Enter");
  await h.statusReads(page, "#click-status", /block's last byte/);
  await check("a click on a block's last byte in view");
  await h.showWhole(page);
  await page.check("#second-run");
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  await check("a second run", ["#second-factor", "#second-factor-slider", "#second-limit", "#second-limit-slider"]);
  await page.uncheck("#second-run");
  await h.setAnswers(page, "0.5", "1x");
  await check("a setting plim stops on");
  assert.deepEqual(problems, []);
});

// The controls a user works.
const CONTROLS = "input, button, select, textarea, pre[tabindex], summary, [tabindex='0']";

test("at 390×844 nothing needs sideways scrolling, and every control can be reached and worked", async () => {
  // A stereo WAV file with a long name: the longest lines the page shows.
  const samples = new Uint8Array(2 * tone.length);
  for (let i = 0; i < tone.length; i++) samples[2 * i] = samples[2 * i + 1] = tone[i];
  const { page, problems } = await openAt(390, 844, wav({ channels: 2, samples }), "a-rather-long-name-for-a-sound-file.wav");
  const sideways = async (when) => {
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `${when}: the page is ${width} wide`);
  };
  await sideways("a file loaded");
  await page.fill("#go-to", "19999");
  await page.press("#go-to", "Enter");
  await sideways("a click in view");
  const all = page.locator(CONTROLS);
  let visited = 0;
  for (let i = 0; i < (await all.count()); i++) {
    const element = all.nth(i);
    if (!(await element.isVisible())) continue;
    const name = await element.evaluate((e) => e.id || e.textContent.trim() || e.outerHTML.slice(0, 60));
    await element.scrollIntoViewIfNeeded();
    const box = await element.boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= 390, `${name} at ${JSON.stringify(box)} is inside the screen's width`);
    assert.ok(box.y >= -1 && box.y + box.height <= 845, `${name} at ${JSON.stringify(box)} is brought on screen`);
    // Nothing lies over it where a finger would go.
    const covered = await element.evaluate((e) => {
      const r = e.getBoundingClientRect();
      const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
      return hit === e || e.contains(hit) ? null : hit?.id || hit?.tagName || "nothing";
    });
    assert.equal(covered, null, `${name} is covered`);
    visited++;
  }
  assert.ok(visited >= 20, `${visited} controls`);
  await sideways("every control visited");
  assert.deepEqual(problems, []);
});

const canvasWidth = (page) => page.evaluate(() => document.querySelector("#plot canvas").getBoundingClientRect().width);
const roomWidth = (page) => page.evaluate(() => document.getElementById("plot").clientWidth);

test("the plot follows the window's width as it changes", async () => {
  const { page, problems } = await openAt(1366, 768);
  const widths = [];
  for (const [width, height] of [
    [1366, 768],
    [1000, 768],
    [800, 600],
    [390, 844],
    [1600, 900],
    [1366, 768],
  ]) {
    await page.setViewportSize({ width, height });
    await page.waitForFunction(() => {
      const canvas = document.querySelector("#plot canvas");
      return canvas && Math.abs(canvas.getBoundingClientRect().width - document.getElementById("plot").clientWidth) <= 1;
    });
    const drawn = await canvasWidth(page);
    assert.ok(Math.abs(drawn - (await roomWidth(page))) <= 1, `${width}: the plot is as wide as its room`);
    assert.ok(drawn <= width, `${width}: the plot (${drawn}) is inside the window`);
    assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= width, `${width}: no sideways scrolling`);
    widths.push(Math.round(drawn));
  }
  assert.ok(widths[1] < widths[0] && widths[3] < widths[2] && widths[4] > widths[0], `the widths follow the window: ${widths}`);
  assert.equal(widths[5], widths[0], "and come back with it");
  assert.deepEqual(problems, []);
});

// The x axis's labels as drawn: in order, apart, and each the time (or
// sample) of its place.
function assertLabels(labels, rate, least, where) {
  assert.ok(labels.length >= least, `${where}: ${labels.length} labels`);
  const samples = labels.every((l) => /^\d+$/.test(l.text));
  for (const [k, label] of labels.entries()) {
    if (samples) {
      assert.equal(Number(label.text), label.at, `${where}: ${label.text}`);
    } else {
      const m = label.text.match(/^(\d+):(\d\d)\.(\d{3,5})$/);
      assert.ok(m, `${where}: "${label.text}" reads as minutes and seconds`);
      const seconds = Number(m[1]) * 60 + Number(`${m[2]}.${m[3]}`);
      assert.ok(Math.abs(seconds - label.at / rate) <= 0.5 * 10 ** -m[3].length, `${where}: ${label.text} at sample ${label.at}`);
    }
    if (k > 0) assert.ok(label.left - labels[k - 1].right >= 8, `${where}: "${labels[k - 1].text}" and "${label.text}" run together`);
  }
  return samples ? "samples" : "time";
}

test("the x axis reads in time, in samples where single samples show, its labels apart at every zoom", async () => {
  const cases = [
    // what, bytes, rate
    ["an hour at 8000 a second", toneWith([], 28_800_000), 8000],
    ["a minute at 3000", toneWith([], 180_000, 3000), 3000],
    ["the tone at 768000 a second", tone, 768000],
  ];
  for (const [what, bytes, rate] of cases) {
    const { page, problems } = await h.openPage(env.browser, env.server.url);
    await page.fill("#rate", String(rate));
    await h.load(page, writeScratch("sound.u8", bytes));
    for (const width of [1366, 390]) {
      await page.setViewportSize({ width, height: 844 });
      await page.waitForFunction(() => {
        const canvas = document.querySelector("#plot canvas");
        return canvas && Math.abs(canvas.getBoundingClientRect().width - document.getElementById("plot").clientWidth) <= 1;
      });
      await h.showWhole(page);
      const kinds = [];
      for (let zoom = 0; ; zoom++) {
        const status = await page.locator("#view-status").textContent();
        const [, from, to] = status.match(/Showing samples (\d+) to (\d+)/).map(Number);
        kinds.push(assertLabels(await page.evaluate(() => window.plim.axisLabels()), rate, width > 1000 ? 3 : 1, `${what}, ${width} wide, ${from} to ${to}`));
        if (to - from < 40) break;
        await page.click("#zoom-in");
      }
      assert.equal(kinds[0], "time", `${what}: the whole file in time`);
      assert.equal(kinds.at(-1), "samples", `${what}: single samples by number`);
    }
    assert.deepEqual(problems, []);
    await page.context().close();
  }
});
