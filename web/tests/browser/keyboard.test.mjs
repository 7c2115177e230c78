// The page under the keyboard: the space bar plays and stops only where no
// focused control takes Space (the sliders have none), every control
// keeping its own keys; zooming keeps the view's centre, down to the
// narrowest view and back; every control reached by Tab, named, and
// worked from the keyboard; Tab in the order the eye reads each layout,
// the focus kept as the layout changes; the summary's focus ring whole.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { toneWithClicks } from "../sounds.mjs";
import { takeFolder } from "./folder.mjs";

const env = h.useBrowser();
const tone = toneWithClicks(45001);

const playing = (page) => page.evaluate(() => window.plim.player().playing);
const view = async (page) => {
  const [, from, to] = (await page.locator("#view-status").textContent()).match(/Showing samples (\d+) to (\d+)/).map(Number);
  return { from, to: to + 1 };
};

async function loaded() {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  return { page, problems };
}

// Each control, what Space does there, and how the test sees it done.
const CONTROLS = [
  ["switch", "flips the pressed state", (page) => page.locator("#switch").getAttribute("aria-pressed")],
  ["zoom-in", "zooms in", (page) => view(page).then((v) => v.to - v.from)],
  ["loop", "toggles the checkbox", (page) => page.locator("#loop").isChecked()],
  ["match-loudness", "toggles the checkbox", (page) => page.locator("#match-loudness").isChecked()],
  ["factor", "types a blank", (page) => page.inputValue("#factor")],
  ["rate", "types a blank", (page) => page.inputValue("#rate")],
  ["go-to", "types a blank", (page) => page.inputValue("#go-to")],
  ["stretch", "leaves the stretch", (page) => page.inputValue("#stretch"), { same: true }],
  ["channel", "leaves the channel", (page) => page.inputValue("#channel"), { same: true }],
  ["command", "leaves the command lines", (page) => page.locator("#command").textContent(), { same: true }],
];

test("Space on a focused control works that control and neither plays nor stops", async () => {
  const { page, problems } = await loaded();
  for (const [id, what, seen, { same = false } = {}] of CONTROLS) {
    for (const wasPlaying of [false, true]) {
      if ((await playing(page)) !== wasPlaying) await page.click("#play");
      await page.waitForFunction((p) => window.plim.player().playing === p, wasPlaying);
      await page.locator(`#${id}`).focus();
      const before = await seen(page);
      await page.keyboard.press(" ");
      const after = await seen(page);
      if (same) assert.deepEqual(after, before, `Space on #${id} ${what}`);
      else assert.notDeepEqual(after, before, `Space on #${id} ${what}`);
      assert.equal(await playing(page), wasPlaying, `Space on #${id} leaves playback ${wasPlaying ? "on" : "off"}`);
      await h.showWhole(page);
      await page.fill("#factor", "1");
      await page.fill("#rate", "8000");
      await page.fill("#go-to", "");
    }
  }
  assert.deepEqual(problems, []);
});

test("Space on the Play button presses it once; on Download it downloads; on the file button it is left to it", async () => {
  const { page } = await loaded();
  await page.locator("#play").focus();
  await page.keyboard.press(" ");
  await page.waitForFunction(() => window.plim.player().playing);
  await page.keyboard.press(" ");
  await page.waitForFunction(() => !window.plim.player().playing);
  assert.equal(await page.locator("#play").textContent(), "Play");
  await page.locator("#download").focus();
  const [file] = await Promise.all([page.waitForEvent("download"), page.keyboard.press(" ")]);
  const chosen = await page.evaluate(() => document.getElementById("file").files[0].name);
  assert.equal(file.suggestedFilename(), chosen.replace(/\.u8$/, "-filtered.u8"));
  assert.equal(await playing(page), false);
  // The file button opens its chooser on the key's default action, which
  // the page must leave alone (the chooser itself opens only now and then
  // in a busy headless browser).
  await page.evaluate(() => {
    window.addEventListener("keydown", (e) => {
      if (e.key === " ") window.spaceLeftAlone = !e.defaultPrevented;
    });
  });
  await page.locator("#file").focus();
  await page.keyboard.press(" ");
  assert.equal(await page.evaluate(() => window.spaceLeftAlone), true, "Space on the file button does its own work");
  assert.equal(await playing(page), false);
});

test("Space on the page itself and on the plot plays and stops", async () => {
  const { page, problems } = await loaded();
  for (const focus of [() => page.evaluate(() => document.activeElement.blur()), () => page.locator("#plot").focus()]) {
    await focus();
    await page.keyboard.press(" ");
    await page.waitForFunction(() => window.plim.player().playing);
    await page.keyboard.press(" ");
    await page.waitForFunction(() => !window.plim.player().playing);
  }
  assert.deepEqual(problems, []);
});

test("zooming keeps the view's centre, down to the narrowest view and out again", async () => {
  const { page, problems } = await loaded();
  // From the whole file, and from a stretch a little later in it.
  for (const moves of [[], ["zoom-in", "zoom-in", "zoom-in", "pan-right", "pan-right"]]) {
    await h.showWhole(page);
    for (const id of moves) await page.click(`#${id}`);
    const first = await view(page);
    const centre = (first.from + first.to) / 2;
    const widths = [];
    for (let i = 0; i < 12 && (await page.locator("#zoom-in").isEnabled()); i++) {
      await page.click("#zoom-in");
      const v = await view(page);
      widths.push(v.to - v.from);
      const fits = v.from === 0 || v.to === 45001;
      if (!fits) assert.ok(Math.abs((v.from + v.to) / 2 - centre) <= 1, `press ${i + 1}: ${v.from}–${v.to} about ${centre}`);
    }
    assert.equal(widths.at(-1), 16, "down to the narrowest view");
    const narrow = await view(page);
    // Zoom in can do nothing more: it is disabled, and says why; + on the
    // plot moves nothing either.
    assert.ok(await page.locator("#zoom-in").isDisabled(), "Zoom in is disabled at the narrowest view");
    assert.equal(await page.locator("#zoom-in").getAttribute("title"), "The view is 16 samples, the narrowest.");
    await page.locator("#plot").focus();
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("+");
      assert.deepEqual(await view(page), narrow, "a press at the narrowest view moves nothing");
    }
    await page.click("#zoom-out");
    const out = await view(page);
    if (out.from > 0 && out.to < 45001) assert.ok(Math.abs((out.from + out.to) / 2 - (narrow.from + narrow.to) / 2) <= 1, "zooming out keeps it too");
  }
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
  const controls = [
    "file",
    "rate",
    "factor",
    "factor-slider",
    "limit",
    "limit-slider",
    "click-height",
    "command",
    "play",
    "switch",
    "loop",
    "stretch",
    "zoom-in",
    "zoom-out",
    "pan-left",
    "pan-right",
    "whole",
    "channel",
    "download",
  ];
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

// Each control Tab reaches, from the file button on, with its column (the
// sound's row above both is -1; the left column 0, the right 1) and its
// place on the page, within the boxes that scroll too (the list of files
// scrolls sideways to the head focused).
async function tabbed(page) {
  await page.locator("#file").focus();
  const seen = [];
  for (let step = 0; step < 120; step++) {
    await page.keyboard.press("Tab");
    const place = await page.evaluate(() => {
      const e = document.activeElement;
      if (e === document.body) return null;
      const main = document.querySelector("main").getBoundingClientRect();
      const part = e.closest("main > *");
      const r = e.getBoundingClientRect();
      const column = part.id === "drop" ? -1 : part.getBoundingClientRect().left > main.left + main.width / 3 ? 1 : 0;
      let [top, left] = [r.top + scrollY, r.left];
      for (let box = e.parentElement; box; box = box.parentElement) [top, left] = [top + box.scrollTop, left + box.scrollLeft];
      return { name: e.id || e.textContent.trim().slice(0, 20), column, top, left, height: r.height };
    });
    if (place === null || seen.some((s) => s.name === place.name)) break;
    seen.push(place);
  }
  return seen;
}

test("Tab follows the order the eye reads in each layout, with one file and with a folder taken: down a column, then down the next", async () => {
  for (const [what, width, height, folderTaken] of [
    ["wide", 1366, 768, false],
    ["a phone upright", 390, 844, false],
    ["a phone on its side", 844, 390, false],
    ["wide, a folder taken", 1366, 768, true],
    ["a phone upright, a folder taken", 390, 844, true],
    ["a phone on its side, a folder taken", 844, 390, true],
  ]) {
    const context = await env.browser.newContext({ viewport: { width, height } });
    const page = await context.newPage();
    await page.goto(env.server.url);
    await page.waitForSelector("body[data-ready=true]");
    if (folderTaken) await takeFolder(page);
    else await h.load(page, writeScratch("tone.u8", tone));
    const seen = await tabbed(page);
    assert.ok(seen.length >= 30, `${what}: ${seen.length} controls`);
    for (let k = 1; k < seen.length; k++) {
      const [a, b] = [seen[k - 1], seen[k]];
      const where = `${what}: ${a.name} (column ${a.column}) then ${b.name} (column ${b.column})`;
      assert.ok(b.column >= a.column, `${where}: back to a column already read`);
      // Down the column, or on along the same line.
      const sameLine = Math.abs(b.top - a.top) < Math.max(a.height, b.height) / 2;
      if (b.column === a.column) assert.ok(sameLine ? b.left > a.left : b.top > a.top, `${where}: back up the column`);
    }
    const columns = new Set(seen.map((s) => s.column));
    if (width > 600) assert.deepEqual([...columns], [-1, 0, 1], `${what}: both columns read`);
    if (folderTaken)
      assert.ok(
        seen.some((s) => s.name === "find-every-file"),
        `${what}: the list's buttons reached`,
      );
    await context.close();
  }
});

test("a control of the plot's strip keeps the focus as the window goes from narrow to wide and back", async () => {
  const { page, problems } = await loaded();
  await page.setViewportSize({ width: 390, height: 844 });
  await page.locator("#play").focus();
  for (const width of [1366, 390, 1366]) {
    await page.setViewportSize({ width, height: 800 });
    await page.waitForFunction(
      (wide) =>
        (document.getElementById("watch").compareDocumentPosition(document.getElementById("settings")) & Node.DOCUMENT_POSITION_FOLLOWING) ===
        (wide ? 0 : Node.DOCUMENT_POSITION_FOLLOWING),
      width > 1000,
    );
    assert.equal(await page.evaluate(() => document.activeElement.id), "play", `${width}: Play keeps the focus`);
  }
  assert.deepEqual(problems, []);
});

test("the focus ring of the table of every limit's summary is whole, not cut by a box about it", async () => {
  const { page, problems } = await loaded();
  for (const width of [1366, 320]) {
    await page.setViewportSize({ width, height: 700 });
    await page.locator("#every-limit-details summary").focus();
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Tab");
    const cut = await page.locator("#every-limit-details summary").evaluate((summary) => {
      const style = getComputedStyle(summary);
      const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
      const r = summary.getBoundingClientRect();
      const ring = { left: r.left - reach, right: r.right + reach, top: r.top - reach, bottom: r.bottom + reach };
      const cutBy = [];
      for (let e = summary.parentElement; e && e !== document.documentElement; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (s.overflowX === "visible" && s.overflowY === "visible") continue;
        const b = e.getBoundingClientRect();
        if (ring.left < b.left || ring.right > b.right || ring.top < b.top || ring.bottom > b.bottom) cutBy.push(e.id || e.tagName);
      }
      return { style: style.outlineStyle, cutBy };
    });
    assert.notEqual(cut.style, "none", `${width}: the summary shows its ring`);
    assert.deepEqual(cut.cutBy, [], `${width}: the ring is cut`);
  }
  assert.deepEqual(problems, []);
});
