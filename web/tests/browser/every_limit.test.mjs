// Every limit at a glance: the chart and the table of the figures at each
// limit 0–255, against the figures worked out here from the program's own
// output, with the blocks' ends mended too; the chart sets the limit from
// the mouse and from the keyboard,
// and a moved limit keeps the rows while a new factor works them out anew.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch, runPlim } from "../builds.mjs";
import { toneWithClicks } from "../sounds.mjs";
import { referenceFigures, shownAs, PAGE_RULE } from "../figures_reference.mjs";
import { COLUMNS } from "../../src/common/figure_table.js";
import { mended } from "../clean_sounds.mjs";

const env = h.useBrowser();
const tone = toneWithClicks(45001, 8000, 300);

// The table's rows once every limit is worked out after `since`.
async function tableRows(page, since = 0) {
  await page.waitForFunction((t) => (window.plim.lastEveryLimit()?.at ?? -1) > t && document.getElementById("every-limit-status").textContent === "", since);
  return page.$$eval("#every-limit-rows tr", (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
}

// A row's figures as the page words them, from referenceFigures.
const asShown = (f) => COLUMNS.map((c) => shownAs(c, f));

async function shownFigures(page) {
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  return page.evaluate(
    (keys) => keys.map((key) => document.getElementById(`figure-${key}`).textContent),
    COLUMNS.map((c) => c.key),
  );
}

test("the rows of every limit are the figures at those limits, for one run and for two", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  await page.fill("#click-height", "40");
  await h.setAnswers(page, "0.6", "12");
  let rows = await tableRows(page);
  assert.equal(rows.length, 256);
  rows.forEach((r, limit) => assert.equal(r[0], String(limit)));
  for (const limit of [0, 1, 12, 20, 100, 255]) {
    const want = referenceFigures([tone], [runPlim(tone, `0.6 ${limit} 0`).bytes], { ...PAGE_RULE, height: 40 });
    assert.deepEqual(rows[limit].slice(1), asShown(want), `one run, limit ${limit}`);
  }
  assert.deepEqual(rows[12].slice(1), await shownFigures(page), "the row of the current limit is the figures shown");

  const first = runPlim(tone, "0.5 255 0").bytes;
  await h.setAnswers(page, "0.5", "255");
  await page.check("#second-run");
  await page.fill("#second-factor", "1");
  const since = await page.evaluate(() => window.plim.lastEveryLimit().at);
  await page.fill("#second-limit", "7");
  rows = await tableRows(page, since);
  for (const limit of [0, 7, 30, 255]) {
    const want = referenceFigures([tone], [runPlim(first, `1 ${limit} 0`).bytes], { ...PAGE_RULE, height: 40 });
    assert.deepEqual(rows[limit].slice(1), asShown(want), `two runs, second limit ${limit}`);
  }
  assert.deepEqual(rows[7].slice(1), await shownFigures(page), "the row of the second limit is the figures shown");
  assert.deepEqual(problems, []);
});

test("with the blocks' ends mended, each row is the figures of that limit mended", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  // A click on the first block's last byte, which the mend takes.
  const clicked = tone.slice();
  clicked[19999] = clicked[19999] < 128 ? 250 : 5;
  await h.load(page, writeScratch("tone.u8", clicked));
  await h.setAnswers(page, "0.6", "12");
  await tableRows(page);
  const since = await page.evaluate(() => window.plim.lastEveryLimit().at);
  await page.check("#mend");
  const rows = await tableRows(page, since);
  for (const limit of [0, 12, 40, 255]) {
    const want = referenceFigures([clicked], [mended(runPlim(clicked, `0.6 ${limit} 0`).bytes, String(limit))], PAGE_RULE);
    assert.deepEqual(rows[limit].slice(1), asShown(want), `limit ${limit}, mended`);
  }
  assert.deepEqual(rows[12].slice(1), await shownFigures(page), "the row of the current limit is the figures shown");
  assert.deepEqual(problems, []);
});

test("clicking the chart or arrowing along it sets the limit", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  await h.setAnswers(page, "0.5", "10");
  const rows = await tableRows(page);
  const chart = page.locator("#every-limit-chart");
  const at = async (limit) => {
    const left = Number(await chart.getAttribute("data-plot-left"));
    const width = Number(await chart.getAttribute("data-plot-width"));
    // A whole pixel, as the browser gives a click's place: at less than two
    // pixels to a limit, a fraction dropped may be the next limit down.
    return { x: Math.round(left + (width * limit) / 255), y: 40 };
  };
  for (const limit of [0, 37, 128, 255]) {
    await chart.click({ position: await at(limit) });
    assert.equal(await page.inputValue("#limit"), String(limit), `a click at limit ${limit}`);
    assert.equal(await chart.getAttribute("aria-valuenow"), String(limit));
    assert.ok(Buffer.compare(await h.download(page), runPlim(tone, `0.5 ${limit} 0`).bytes) === 0, `the file at ${limit}`);
  }
  // The mark stands where a click sets that limit: the pointer above the
  // plot is dark there, and not beside it.
  const darkAt = (x) =>
    chart.evaluate((el, px) => {
      const canvas = el.querySelector("canvas");
      const r = canvas.width / canvas.clientWidth;
      const [red, green, blue, alpha] = canvas.getContext("2d").getImageData(Math.round(px * r), Math.round(7 * r), 1, 1).data;
      return alpha > 200 && red + green + blue < 200;
    }, x);
  for (const limit of [20, 128, 230]) {
    await page.fill("#limit", String(limit));
    const { x } = await at(limit);
    assert.ok(await darkAt(x), `the mark at limit ${limit}`);
    assert.ok(!(await darkAt(x - 12)) && !(await darkAt(x + 12)), `nothing beside the mark at limit ${limit}`);
  }
  await chart.click({ position: await at(40) });
  for (const [key, limit] of [
    ["ArrowRight", 41],
    ["ArrowUp", 42],
    ["ArrowLeft", 41],
    ["PageUp", 51],
    ["PageDown", 41],
    ["End", 255],
    ["ArrowRight", 255],
    ["Home", 0],
    ["ArrowDown", 0],
  ]) {
    await page.keyboard.press(key);
    assert.equal(await page.inputValue("#limit"), String(limit), `${key}`);
  }
  // The chart names the limit's row, each figure by its label.
  const named = COLUMNS.map((c, k) => `${c.label.charAt(0).toLowerCase()}${c.label.slice(1)} ${rows[0][k + 1]}`);
  assert.equal(await chart.getAttribute("aria-valuetext"), `limit 0: ${named.join(", ")}`);
  assert.match(await chart.getAttribute("aria-valuetext"), /^limit 0: level kept [\d.]+%, treble kept [\d.]+%, clicks left \d+ of \d+, estimated SNR -?[\d.]+ dB/);
  // With a second run, the chart sets the second limit.
  await page.check("#second-run");
  await chart.click({ position: await at(64) });
  assert.equal(await page.inputValue("#second-limit"), "64");
  assert.equal(await page.inputValue("#limit"), "0");
  assert.deepEqual(problems, []);
});

test("a moved limit keeps the rows; a new factor or click height works them out anew", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  await h.setAnswers(page, "0.5", "10");
  const before = await tableRows(page);
  const first = await page.evaluate(() => window.plim.lastEveryLimit().at);
  const choices = await page.evaluate(() => window.plim.everyLimitChoices());
  await page.fill("#limit", "90");
  await shownFigures(page);
  // The moment every limit would start for the figures shown.
  await page.waitForFunction((made) => window.plim.everyLimitChoices().made > made, choices.made);
  assert.equal((await page.evaluate(() => window.plim.everyLimitChoices())).started, choices.started, "every limit not started again for a moved limit");
  assert.equal(await page.evaluate(() => window.plim.lastEveryLimit().at), first, "every limit not worked out again for a moved limit");
  assert.deepEqual(await page.$$eval("#every-limit-rows tr", (trs) => trs.length), 256, "the rows stay");
  await page.fill("#factor", "0.8");
  const after = await tableRows(page, first);
  assert.notDeepEqual(after, before);
  assert.deepEqual(after[90].slice(1), asShown(referenceFigures([tone], [runPlim(tone, "0.8 90 0").bytes], PAGE_RULE)));
  const again = await page.evaluate(() => window.plim.lastEveryLimit().at);
  await page.fill("#click-height", "200");
  const higher = await tableRows(page, again);
  assert.deepEqual(higher[90].slice(1), asShown(referenceFigures([tone], [runPlim(tone, "0.8 90 0").bytes], { ...PAGE_RULE, height: 200 })));
  assert.deepEqual(problems, []);
});

test("the table opens from its disclosure, named Every limit, a row per limit", async () => {
  const { page } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  await tableRows(page);
  const table = page.locator("#every-limit-table");
  assert.ok(await table.isHidden());
  await page.getByText("Every limit", { exact: true }).click();
  assert.ok(await table.isVisible());
  assert.deepEqual(await table.locator("th").allTextContents(), ["Limit", ...COLUMNS.map((c) => c.label)]);
  assert.equal(await table.locator("tbody tr").count(), 256);
});
