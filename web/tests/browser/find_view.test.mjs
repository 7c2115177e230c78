// "Find a setting" as its user meets it: at 1366×768 with a second run on,
// the button, its status and the first setting found share the window once
// a search ends, the focus kept or moved on as the window moved; the live
// region told of the progress rarely and of the result once; statuses that
// no longer hold cleared; a setting whose mend changes no byte (as
// build/plim writes it) one row that says so; the hint's link to the doc
// of the recipe it names.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { toneWithClicks } from "../sounds.mjs";
import { cleanSounds, nativeOutput } from "../clean_sounds.mjs";

const env = h.useBrowser();
const NOW_SET = /^The best of \d+ settings tried \((\d+ ms|[\d.]+ s)\), now set: /;

const searchesEnded = (page) => page.evaluate(() => window.plim.lastSearch()?.ended ?? 0);
const searchEnded = (page, before) => page.waitForFunction((b) => (window.plim.lastSearch()?.ended ?? 0) !== b, before, { timeout: 60000 });

// A page at 1366×768 holding `bytes`, its second run on.
async function laptopPage(bytes, name) {
  const opened = await h.openPage(env.browser, env.server.url);
  await opened.page.setViewportSize({ width: 1366, height: 768 });
  await h.load(opened.page, writeScratch(name, bytes));
  await opened.page.check("#second-run");
  return opened;
}

// Whether each element shows whole inside the window (to the pixel: a box
// lies on fractions of one).
const inWindow = (page, selectors) =>
  page.evaluate(
    (all) =>
      all.map((s) => {
        const box = document.querySelector(s).getBoundingClientRect();
        return box.height > 0 && box.top > -1 && box.bottom < innerHeight + 1 && box.left > -1 && box.right < innerWidth + 1;
      }),
    selectors,
  );

// A search started as a click on "Find a setting" starts it, the focus then
// put on `focus` and the page scrolled to `scrollTo`, before any worker
// answers; the id focused once it ends.
async function searchFrom(page, focus, scrollTo) {
  const before = await searchesEnded(page);
  await page.evaluate(
    ([focus, scrollTo]) => {
      document.getElementById("find").click();
      document.getElementById(focus).focus();
      window.scrollTo(0, scrollTo === "end" ? document.documentElement.scrollHeight : 0);
    },
    [focus, scrollTo],
  );
  await searchEnded(page, before);
  return page.evaluate(() => ({ id: document.activeElement?.id, text: document.activeElement?.textContent }));
}

test("at 1366×768 with a second run on, the button, the status and the first setting found are in the window when a search ends; the focus stays unless its control went off screen", async () => {
  const ramp = Uint8Array.from({ length: 30000 }, (_, i) => 5 + Math.floor(i / 121));
  for (const { what, bytes, wanted, focus, scrollTo, focused } of [
    { what: "focus on the button, the page scrolled to its top", bytes: toneWithClicks(30000), wanted: "50", focus: "find", scrollTo: "top", focused: "find" },
    { what: "focus on the file's button, the page scrolled to its end", bytes: toneWithClicks(30000), wanted: "50", focus: "file", scrollTo: "end", focused: "Use" },
    { what: "focus on Reset, the page at its top, no setting found", bytes: ramp, wanted: "400", focus: "reset", scrollTo: "top", focused: "find-status" },
  ]) {
    const { page, problems } = await laptopPage(bytes, "laptop.u8");
    await page.fill("#level-wanted", wanted);
    // Its change is told as it loses the focus: before the search starts.
    await page.locator("#level-wanted").blur();
    const got = await searchFrom(page, focus, scrollTo);
    const found = wanted === "50";
    const shown = ["#find", "#find-status", ...(found ? ["#found-rows tr"] : [])];
    assert.deepEqual(
      await inWindow(page, shown),
      shown.map(() => true),
      `${what}: ${shown.join(", ")} in the window`,
    );
    if (focused === "Use") assert.equal(got.text, "Use", `${what}: the focus on the first row's Use`);
    else assert.equal(got.id, focused, what);
    // The focus moved only from a control the window left.
    if (focused !== focus) assert.deepEqual(await inWindow(page, [`#${focus}`]), [false], `${what}: the control left the window`);
    assert.deepEqual(problems, [], what);
    await page.context().close();
  }
});

// The texts each of `selectors` is given from now on, empty ones left out.
function watchTexts(page, selectors) {
  return page.evaluate((all) => {
    window.texts = Object.fromEntries(all.map((s) => [s, []]));
    for (const s of all) {
      new MutationObserver((records) => {
        for (const record of records) for (const node of record.addedNodes) if (node.textContent) window.texts[s].push(node.textContent);
      }).observe(document.querySelector(s), { childList: true });
    }
  }, selectors);
}

test("the live region is told of a search's progress at most once every three seconds by the page's clock and of its result once, while the progress shows at every step", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("speech.u8", cleanSounds().find((s) => s.name === "loud speech").clicked));
  await page.check("#search-every");
  const live = await page.evaluate(() =>
    [...document.querySelectorAll("#find-result [aria-live], #find-result [role=status], #find-result [role=alert]")].map((e) => `#${e.id}`),
  );
  assert.deepEqual(live, ["#find-said"], "the one live region of the search");
  await watchTexts(page, ["#find-said", "#find-status"]);
  const before = await searchesEnded(page);
  await page.click("#find");
  await searchEnded(page, before);
  const { ms } = await page.evaluate(() => window.plim.lastSearch());
  const texts = await page.evaluate(() => window.texts);
  const told = texts["#find-said"];
  const shown = texts["#find-status"];
  const result = shown.at(-1);
  assert.match(result, NOW_SET);
  assert.equal(told.filter((t) => t === result).length, 1, `the result told once: ${JSON.stringify(told)}`);
  assert.equal(told.at(-1), result);
  const progress = told.filter((t) => t.startsWith("Searching"));
  assert.ok(progress.length <= 1 + Math.floor(ms / 3000), `${progress.length} steps told in ${Math.round(ms)} ms: ${JSON.stringify(progress)}`);
  const steps = shown.filter((t) => /^Searching: \d+ of \d+ settings tried…$/.test(t));
  assert.ok(steps.length > 10 * progress.length, `${steps.length} steps shown, ${progress.length} told`);
  assert.deepEqual(problems, []);
});

test("a status that no longer holds is cleared, on the page and in the live region", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const statuses = async () => [await page.locator("#find-status").textContent(), await page.locator("#find-said").textContent()];
  await page.click("#find");
  assert.deepEqual(await statuses(), Array(2).fill("Choose a file first: the search filters its sound."));
  await h.load(page, writeScratch("tone.u8", toneWithClicks(30000)));
  assert.deepEqual(await statuses(), ["", ""], "a file chosen");
  for (const [what, change, holds] of [
    ["the click height changed", () => page.fill("#click-height", "50"), true],
    ["the same factor typed again", async () => page.fill("#factor", await page.inputValue("#factor")), true],
    ["the factor changed", () => page.fill("#factor", "0.7"), false],
    ["the mend's box", () => page.click("#mend"), false],
    ["the second run's box", () => page.click("#second-run"), false],
    // A second run's slider is no part of a one-run setting.
    [
      "the second limit's slider",
      () => page.locator("#second-limit-slider").press("ArrowLeft"),
      async () => (await page.evaluate(() => window.plim.lastSearch().best[0].runs.length)) === 1,
    ],
    ["the mend of clicks' box", () => page.click("#mend-clicks"), false],
    ["another row used", () => page.locator("#found-rows tr").nth(1).getByRole("button").click(), false],
    ["another file", () => h.load(page, writeScratch("tone2.u8", toneWithClicks(30000, 8000, 300))), false],
  ]) {
    const before = await searchesEnded(page);
    await page.click("#find");
    await searchEnded(page, before);
    const [status] = await statuses();
    assert.match(status, NOW_SET, what);
    const held = typeof holds === "function" ? await holds() : holds;
    await change();
    assert.deepEqual(await statuses(), held ? [status, status] : ["", ""], what);
  }
  assert.deepEqual(problems, []);
});

// The runs of a setting as build/plim takes them.
const asNative = ({ runs, mend }) => ({ runs: runs.map((a) => a.split(" ").slice(0, 2)), mend });

test("where the mend changes no byte of a setting, its two rows are one that says so", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  const kinds = new Set();
  for (const [name, bytes] of [
    ["a tone of one block end", toneWithClicks(30000)],
    ["loud speech", cleanSounds().find((s) => s.name === "loud speech").clicked],
  ]) {
    await h.load(page, writeScratch("mend.u8", bytes));
    const before = await searchesEnded(page);
    await page.click("#find");
    await searchEnded(page, before);
    const { best } = await page.evaluate(() => window.plim.lastSearch());
    const rows = await page.locator("#found-rows tr td:first-child").allTextContents();
    assert.equal(rows.length, best.length, name);
    // A row with its clicks mended says what the mend of the blocks' last
    // bytes does to its runs' output, before the clicks are mended.
    best.forEach((setting, k) => {
      const plain = nativeOutput(bytes, asNative({ ...setting, mend: false }));
      const mended = nativeOutput(bytes, asNative({ ...setting, mend: true }));
      const kind = setting.mend ? "mended" : plain.equals(mended) ? "block-end mend changes nothing" : "plain";
      kinds.add(kind);
      assert.equal(rows[k].includes(", block-end mend changes nothing"), kind === "block-end mend changes nothing", `${name}, row ${k + 1}: ${rows[k]} (${kind})`);
      if (kind === "mended") assert.ok(!plain.equals(mended), `${name}, row ${k + 1}: ${rows[k]} mends no byte`);
      const twin = best.findIndex((s, j) => j !== k && s.runs.join() === setting.runs.join() && s.clickPasses === setting.clickPasses);
      assert.ok(twin === -1 || kind !== "block-end mend changes nothing", `${name}: rows ${k + 1} and ${twin + 1} are one setting`);
    });
  }
  // With the clicks mended in the search, the best rows of both sounds
  // mend their clicks, those on the blocks' last bytes too, so that the
  // mend of those bytes changes nothing more.
  assert.ok(kinds.has("block-end mend changes nothing"), `rows whose mend changes nothing shown: ${[...kinds]}`);
  assert.deepEqual(problems, []);
});

test("the hint names the two runs by what they do and links the doc that holds them, from the built page", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  assert.match(await page.locator("#find-hint").textContent(), /the volume at limit 255,\s+then factor 1 at each limit of the second run/);
  const href = await page.locator("#find-hint a").getAttribute("href");
  const target = new URL(href, h.fileUrl());
  const file = fileURLToPath(target);
  assert.ok(existsSync(file), `${href} from the built page: ${file}`);
  const headings = readFileSync(file, "utf8")
    .split("\n")
    .filter((line) => line.startsWith("#"))
    .map((line) =>
      line
        .replace(/^#+\s*/, "")
        .toLowerCase()
        .replace(/[^a-z0-9 -]/g, "")
        .replaceAll(" ", "-"),
    );
  assert.ok(headings.includes(target.hash.slice(1)), `${target.hash} is a heading of ${file}: ${headings.join(", ")}`);
  assert.match(readFileSync(file, "utf8"), /0\.5 at 255, then 1 at 10/, "the doc holds the two runs");
  assert.deepEqual(problems, []);
});

// A status's time as the page words it: milliseconds below a second.
const timeWords = (ms) => (ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(1)} s`);

test("a second run at factor 1 and limit 255, which build/plim shows leaves every byte, is no run of the setting found", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  for (const [name, bytes] of [
    ["a tone of one block end", toneWithClicks(30000)],
    ["loud speech", cleanSounds().find((s) => s.name === "loud speech").clicked],
  ]) {
    // The run that the search dropped copies its input, to the byte.
    assert.ok(nativeOutput(bytes, { runs: [["1", "255"]], mend: false }).equals(Buffer.from(bytes)), `${name}: 1 at 255 copies it`);
    await h.load(page, writeScratch("idle.u8", bytes));
    const before = await searchesEnded(page);
    await page.click("#find");
    await searchEnded(page, before);
    const { best, ms } = await page.evaluate(() => window.plim.lastSearch());
    const rows = await page.locator("#found-rows tr td:first-child").allTextContents();
    assert.ok(rows.length > 0, name);
    for (const row of rows) assert.doesNotMatch(row, /then 1 at 255/, `${name}: ${row}`);
    assert.equal(new Set(rows).size, rows.length, `${name}: each row once: ${rows.join(" | ")}`);
    for (const setting of best) assert.ok(!setting.runs.slice(1).some((r) => r.startsWith("1 255 ")), `${name}: ${setting.runs.join(", ")}`);
    assert.ok((await page.locator("#find-status").textContent())?.includes(`settings tried (${timeWords(ms)}), now set: `), name);
  }
  assert.deepEqual(problems, []);
});

test("Cancel, shown while a search runs, stops it from the keyboard with nothing set, the focus handed to Find a setting", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("long.u8", toneWithClicks(400000)));
  await page.fill("#factor", "0.9");
  await page.check("#search-every");
  assert.equal(await page.locator("#cancel-find").isHidden(), true, "no Cancel before a search");
  const before = await searchesEnded(page);
  await page.focus("#find");
  await page.keyboard.press("Enter");
  await h.statusReads(page, "#find-status", /^Searching: \d+ of \d+ settings tried…$/);
  assert.equal(await page.locator("#cancel-find").isVisible(), true, "Cancel while it runs");
  await page.focus("#cancel-find");
  await page.keyboard.press("Enter");
  assert.equal(await page.locator("#find-status").textContent(), "The search was cancelled: Cancel was pressed; the setting is as it was.");
  assert.equal(await page.evaluate(() => document.activeElement?.id), "find");
  assert.equal(await page.locator("#key-status").textContent(), "Cancel is off: The search is over. The focus is on Find a setting.");
  assert.equal(await page.locator("#cancel-find").isHidden(), true);
  // Nothing more comes of it, and nothing was set.
  await page.waitForFunction(() => window.plim.poolAnswersOwed() === 0);
  assert.equal(await searchesEnded(page), before);
  assert.deepEqual([await page.inputValue("#factor"), await page.inputValue("#limit")], ["0.9", "10"]);
  assert.deepEqual(problems, []);
});
