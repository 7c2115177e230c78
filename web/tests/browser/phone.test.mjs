// Watching while tuning, on a phone's window (390×844) and on a laptop's at
// 200% zoom (683×384 CSS pixels at scale 2): while a slider is focused and
// moved the plot, Play and the switch stay in view, uncovered, and so does
// the slider, and with a folder taken so does the file's row selected by
// the arrows; after Next click its words are in view; nothing scrolls
// sideways; the command lines wrap between words only. A finger drags
// the plot to pan it and two pinch it to zoom, and the readout follows a
// finger as it follows the mouse.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { toneWithClicks, wav } from "../sounds.mjs";
import { takeFolder } from "./folder.mjs";

const env = h.useBrowser();
const tone = toneWithClicks(45001);
const samples = new Uint8Array(2 * tone.length);
for (let i = 0; i < tone.length; i++) samples[2 * i] = samples[2 * i + 1] = tone[i];
const stereo = wav({ channels: 2, samples });

const WINDOWS = [
  ["a phone, 390×844", { width: 390, height: 844 }, 3],
  ["a laptop at 200%, 683×384", { width: 683, height: 384 }, 2],
];

async function openAt(viewport, scale) {
  const context = await env.browser.newContext({ viewport, deviceScaleFactor: scale });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  await page.goto(env.server.url);
  await page.waitForSelector("body[data-ready=true]");
  await h.load(page, writeScratch("a-rather-long-name-for-a-sound-file.wav", stereo));
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  return { page, context, problems };
}

// Where an element is in the window, and whether something else covers its
// middle.
const placeOf = (page, selector) =>
  page.locator(selector).evaluate((e) => {
    const r = e.getBoundingClientRect();
    const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return {
      top: r.top,
      bottom: r.bottom,
      left: r.left,
      right: r.right,
      inside: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth,
      covered: hit === e || e.contains(hit) ? null : hit?.id || hit?.tagName || "nothing",
    };
  });

for (const [what, viewport, scale] of WINDOWS) {
  test(`${what}: the plot, Play and the switch stay in view while each slider moves`, async () => {
    const { page, context, problems } = await openAt(viewport, scale);
    await page.check("#second-run");
    // The chart of every limit is a slider too, far down the page: the
    // page scrolls to it, and the plot must come along.
    for (const slider of ["#factor-slider", "#limit-slider", "#second-factor-slider", "#second-limit-slider", "#every-limit-chart"]) {
      await page.locator(slider).focus();
      for (let step = 0; step < 3; step++) {
        await page.keyboard.press("ArrowRight");
        for (const seen of ["#plot", "#play", "#switch", slider]) {
          const place = await placeOf(page, seen);
          assert.ok(place.inside, `${slider}, step ${step + 1}: ${seen} is out of view at ${JSON.stringify(place)}`);
          assert.equal(place.covered, null, `${slider}, step ${step + 1}: ${seen} is covered`);
        }
      }
    }
    const sideways = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(sideways <= viewport.width, `the page is ${sideways} wide`);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test(`${what}, a folder taken: the plot, Play and the switch stay in view as the arrows go down the list, and so does the row selected`, async () => {
    const { page, context, problems } = await openAt(viewport, scale);
    await takeFolder(page);
    const row = "#files-rows tr[aria-selected=true] td.file-path";
    await page.focus(row);
    for (let step = 0; step < 12; step++) {
      await page.keyboard.press("ArrowDown");
      const path = await page.locator(row).textContent();
      await page.waitForFunction((name) => document.getElementById("file-status").textContent.startsWith(`${name}:`), path.split("/").pop());
      for (const seen of ["#plot", "#play", "#switch", row]) {
        const place = await placeOf(page, seen);
        assert.ok(place.inside, `${path}: ${seen} is out of view at ${JSON.stringify(place)}`);
        assert.equal(place.covered, null, `${path}: ${seen} is covered`);
      }
    }
    const sideways = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(sideways <= viewport.width, `the page is ${sideways} wide`);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test(`${what}: after Next click the click's words are in view; the command lines break between words only`, async () => {
    const { page, context, problems } = await openAt(viewport, scale);
    await page.click("#next-click");
    await page.waitForFunction(() => /^Click 1 of/.test(document.getElementById("click-status").textContent));
    const status = await placeOf(page, "#click-status");
    assert.ok(status.inside, `the click's words at ${JSON.stringify(status)}`);
    assert.equal(status.covered, null, "the click's words are covered");
    // Each word of the command lines on one line of the box.
    const broken = await page.locator("#command").evaluate((pre) => {
      const split = [];
      const walk = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
      for (let text = walk.nextNode(); text; text = walk.nextNode()) {
        const re = /\S+/g;
        let m;
        while ((m = re.exec(text.textContent))) {
          const range = document.createRange();
          range.setStart(text, m.index);
          range.setEnd(text, m.index + m[0].length);
          const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
          if (tops.size > 1) split.push(m[0]);
        }
      }
      return split;
    });
    assert.match(await page.locator("#command").textContent(), /^rate=\$\(soxi -r \d+-a-rather-long-name-for-a-sound-file\.wav\)\nsox /, "the lines as copied");
    assert.deepEqual(broken, [], "words broken across lines");
    const sideways = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(sideways <= viewport.width, `the page is ${sideways} wide`);
    assert.deepEqual(problems, []);
    await context.close();
  });
}

// The view as its status says it, [from, last].
const viewOf = async (page) =>
  (await page.locator("#view-status").textContent())
    .match(/Showing samples (\d+) to (\d+)/)
    .slice(1)
    .map(Number);

test("a finger drags the plot to pan it, two pinch it to zoom about their middle, and the readout follows a finger", async () => {
  const context = await env.browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  await page.goto(env.server.url);
  await page.waitForSelector("body[data-ready=true]");
  await h.load(page, writeScratch("tone.u8", tone));
  await page.click("#zoom-in");
  await page.click("#zoom-in");
  const cdp = await context.newCDPSession(page);
  const area = await page.locator("#plot .u-over").boundingBox();
  const y = area.y + area.height / 2;
  const middle = area.x + area.width / 2;
  const touch = (type, xs) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: xs.map((x, id) => ({ x, y, id })) });
  // A moment of the gesture, once the page has drawn the view it asks for.
  const moved = async (type, xs) => {
    const before = await page.locator("#view-status").textContent();
    await touch(type, xs);
    await page.waitForFunction((b) => document.getElementById("view-status").textContent !== b, before);
    return viewOf(page);
  };

  const [from, last] = await viewOf(page);
  const width = last - from;
  // The readout under a finger, as under the mouse.
  await touch("touchStart", [middle]);
  await page.waitForFunction(() => /sample \d+/.test(document.getElementById("readout").textContent));
  const under = Number((await page.locator("#readout").textContent()).match(/sample (\d+)/)[1]);
  assert.ok(Math.abs(under - (from + width / 2)) <= width * 0.02, `the readout names sample ${under}, the middle of ${from}–${last}`);
  // Dragged a quarter of the plot to the left: the view a quarter later.
  let now = await moved("touchMove", [middle - area.width / 8]);
  now = await moved("touchMove", [middle - area.width / 4]);
  await touch("touchEnd", []);
  assert.ok(Math.abs(now[0] - (from + width / 4)) <= width * 0.02, `dragged: ${now}, from ${from}–${last}`);
  assert.ok(Math.abs(now[1] - now[0] - width) <= 2, "a drag keeps the view's width");
  // Two fingers pinched apart to twice their spread: half as wide, about the
  // sample between them.
  const [panFrom, panLast] = now;
  const centre = (panFrom + panLast) / 2;
  await touch("touchStart", [middle - 40, middle + 40]);
  now = await moved("touchMove", [middle - 60, middle + 60]);
  now = await moved("touchMove", [middle - 80, middle + 80]);
  await touch("touchEnd", []);
  assert.ok(Math.abs(now[1] - now[0] - width / 2) <= width * 0.02, `pinched apart: ${now}, from ${panFrom}–${panLast}`);
  assert.ok(Math.abs((now[0] + now[1]) / 2 - centre) <= width * 0.02, `about the middle: ${now}`);
  // And together again to half their spread: twice as wide.
  const pinched = now[1] - now[0];
  await touch("touchStart", [middle - 80, middle + 80]);
  now = await moved("touchMove", [middle - 40, middle + 40]);
  await touch("touchEnd", []);
  assert.ok(Math.abs(now[1] - now[0] - 2 * pinched) <= width * 0.02, `pinched together: ${now}`);
  assert.deepEqual(problems, []);
  await context.close();
});
