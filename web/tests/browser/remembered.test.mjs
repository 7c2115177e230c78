// The settings kept for the next visit: the factor, the limit, the second
// run, the click height and the rate come back on a page opened again in
// the same browser, the sliders with them, and so do the mend, the mend of
// clicks and its passes, the level wanted, "Search every setting" and the
// listening's fields (Loop, Match loudness, Stretch to play, Hear
// filtered), each set alone; the sound never does; Reset puts back the
// defaults, and the next visit has them too.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { toneWithClicks } from "../sounds.mjs";

const env = h.useBrowser();
const tone = toneWithClicks(24000);

const FIELDS = [
  "#factor",
  "#limit",
  "#second-factor",
  "#second-limit",
  "#click-height",
  "#rate",
  "#factor-slider",
  "#limit-slider",
  "#second-factor-slider",
  "#second-limit-slider",
];
const values = (page) => Promise.all(FIELDS.map((s) => page.inputValue(s)));

async function reopen(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]");
  return page;
}

test("the settings come back on the next visit, the sound does not, and Reset forgets them", async () => {
  const { page, context, problems } = await h.openPage(env.browser, env.server.url);
  const defaults = await values(page);
  await h.load(page, writeScratch("tone.u8", tone));
  await h.setAnswers(page, "0.7", "20");
  await page.check("#second-run");
  await page.fill("#second-factor", "0.9");
  await page.locator("#second-limit-slider").focus();
  await page.keyboard.press("ArrowLeft");
  await page.fill("#click-height", "40");
  await page.fill("#rate", "11025");
  const set = await values(page);
  assert.deepEqual(set.slice(0, 6), ["0.7", "20", "0.9", "9", "40", "11025"]);

  const next = await reopen(context, env.server.url);
  assert.deepEqual(await values(next), set, "each field and slider as it was left");
  assert.ok(await next.isChecked("#second-run"));
  assert.ok(await next.locator("#second-limit").isVisible(), "the second run shown");
  assert.equal(await next.locator("#file-status").textContent(), "No file yet.", "no sound comes back");
  const kept = await next.evaluate(() => Object.entries(localStorage).map(([k, v]) => [k, v.length]));
  assert.ok(
    kept.every(([, length]) => length < 400),
    `only settings are kept: ${JSON.stringify(kept)}`,
  );
  assert.match(await next.locator("#reading").textContent(), /volume factor 0\.7, spike limit 20\. Second run: plim reads: volume factor 0\.9, spike limit 9\./);

  await next.click("#reset");
  assert.deepEqual(await values(next), defaults, "Reset puts back the defaults");
  assert.equal(await next.isChecked("#second-run"), false);
  assert.ok(await next.locator("#second-limit").isHidden());
  const after = await reopen(context, env.server.url);
  assert.deepEqual(await values(after), defaults, "and the next visit has them");
  assert.deepEqual(problems, []);
});

// [what, how to set it, what it then reads, how to read it]: each changed
// from the page as written, no search run, nothing else touched.
const checked = (id) => (page) => page.isChecked(`#${id}`);
const SET_ALONE = [
  ["the mend", (page) => page.check("#mend"), true, checked("mend")],
  ["the mend of clicks", (page) => page.check("#mend-clicks"), true, checked("mend-clicks")],
  ["its passes", (page) => page.fill("#mend-passes", "12"), "12", (page) => page.inputValue("#mend-passes")],
  ["the level wanted", (page) => page.fill("#level-wanted", "37.5"), "37.5", (page) => page.inputValue("#level-wanted")],
  ["Search every setting", (page) => page.check("#search-every"), true, checked("search-every")],
  ["Loop", (page) => page.uncheck("#loop"), false, checked("loop")],
  ["Match loudness", (page) => page.check("#match-loudness"), true, checked("match-loudness")],
  ["Stretch to play", (page) => page.selectOption("#stretch", "view"), "view", (page) => page.inputValue("#stretch")],
  ["Hear filtered", (page) => page.click("#switch"), "false", (page) => page.getAttribute("#switch", "aria-pressed")],
];

test("each setting set alone comes back on the next visit, the player with the listening's; Reset puts each back", async () => {
  for (const [what, set, value, read] of SET_ALONE) {
    const { page, context, problems } = await h.openPage(env.browser, env.server.url);
    const before = await read(page);
    assert.notDeepEqual(before, value, `${what} starts otherwise`);
    if (what === "Hear filtered") await h.load(page, writeScratch("tone.u8", tone));
    await set(page);
    const next = await reopen(context, env.server.url);
    assert.deepEqual(await read(next), value, `${what} kept`);
    if (what === "Hear filtered") assert.equal(await next.evaluate(() => window.plim.player().hearingFiltered), false, "the player hears the original");
    if (what === "Loop") {
      await h.load(next, writeScratch("tone.u8", tone));
      await next.click("#play");
      await next.waitForFunction(() => window.plim.player().playing);
      assert.equal(await next.evaluate(() => window.plim.player().stretch.loop), false, "the player does not loop");
      await next.click("#play");
    }
    await next.click("#reset");
    assert.deepEqual(await read(next), before, `${what} put back by Reset`);
    assert.deepEqual(await read(await reopen(context, env.server.url)), before, `${what} as written on the visit after Reset`);
    assert.deepEqual(problems, []);
    await context.close();
  }
});
