// The page checked by axe-core (from npm, its script run in the page) with
// the WCAG 2.2 AA and best-practice rules, in each state a user meets: just
// opened; a WAV file loaded with every limit worked out; a second run on;
// the table of every limit open; zoomed on a click; a bad factor; a bad
// "Go to"; after a search; and the loaded page in a dark theme and under
// forced colours; and on a phone upright and on its side, and at 400%;
// and with a folder taken, its list shown, in each of these layouts.
// No violation in any; what axe leaves for a person to review is printed,
// and each entry of serious impact or worse is named in the page's notes
// with why it stands.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import * as h from "./harness.mjs";
import { root, writeScratch } from "../builds.mjs";
import { toneWithClicks, wav } from "../sounds.mjs";
import { takeFolder } from "./folder.mjs";

const env = h.useBrowser();
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"];

const tone = toneWithClicks(24000);
const wavFile = wav({ samples: tone });

// axe's violations and the entries it needs a person to review.
async function check(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axeSource);
  return page.evaluate(async (tags) => {
    const result = await window.axe.run(document, { runOnly: { type: "tag", values: tags }, resultTypes: ["violations", "incomplete"] });
    const brief = (list) => list.map((r) => ({ id: r.id, impact: r.impact, nodes: r.nodes.map((n) => n.target.join(" ")) }));
    return { violations: brief(result.violations), review: brief(result.incomplete) };
  }, TAGS);
}

const everythingWorkedOut = (page) =>
  page.waitForFunction(() => document.getElementById("figures-status").textContent === "" && document.getElementById("every-limit-status").textContent === "");

// Each state, reached from the one before it.
const STATES = [
  ["just opened", async () => {}],
  [
    "a WAV file loaded, every limit worked out",
    async (page) => {
      await h.load(page, writeScratch("tone.wav", wavFile));
      await everythingWorkedOut(page);
    },
  ],
  [
    "a second run on",
    async (page) => {
      await page.check("#second-run");
      await everythingWorkedOut(page);
    },
  ],
  [
    "the table of every limit open",
    async (page) => {
      await page.click("#every-limit-details summary");
    },
  ],
  [
    "zoomed on a click",
    async (page) => {
      await page.click("#next-click");
      await page.waitForFunction(() => /^Click 1 of/.test(document.getElementById("click-status").textContent));
    },
  ],
  [
    "a bad factor",
    async (page) => {
      await page.uncheck("#second-run");
      await page.fill("#factor", "0,5");
    },
  ],
  [
    'a bad "Go to"',
    async (page) => {
      await page.fill("#factor", "1");
      await page.fill("#go-to", "99999999");
      await page.press("#go-to", "Enter");
    },
  ],
  [
    "after a search",
    async (page) => {
      await page.fill("#go-to", "");
      await page.click("#find");
      await page.waitForFunction(() => window.plim.lastSearch() !== null, null, { timeout: 240000 });
      await everythingWorkedOut(page);
    },
  ],
  [
    "a dark theme",
    async (page) => {
      await h.showWhole(page);
      await page.emulateMedia({ colorScheme: "dark" });
      await everythingWorkedOut(page);
    },
  ],
  [
    "forced colours",
    async (page) => {
      await page.emulateMedia({ colorScheme: "light", forcedColors: "active" });
    },
  ],
];

// The page's notes, where what stands is said.
function notes() {
  const docs = join(root, "docs");
  const texts = [readFileSync(join(root, "README.md"), "utf8")];
  for (const name of readdirSync(docs)) if (name.endsWith(".md")) texts.push(readFileSync(join(docs, name), "utf8"));
  return texts.join("\n");
}

// The counts printed for a state: no violation, and what is left to review.
const reviewLine = (state, review) =>
  `axe, ${state}: 0 violations, ${review.length} to review${review.length ? `: ${review.map((r) => `${r.id} (${r.impact}, ${r.nodes.length})`).join(", ")}` : ""}`;

test("axe finds no violation in any state; what it leaves to review is printed, the serious entries explained", { timeout: 300000 }, async (t) => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await page.setViewportSize({ width: 1366, height: 768 });
  const written = notes();
  const unexplained = [];
  for (const [state, reach] of STATES) {
    await reach(page);
    const { violations, review } = await check(page);
    assert.deepEqual(violations, [], `${state}: ${JSON.stringify(violations, null, 1)}`);
    const line = reviewLine(state, review);
    t.diagnostic(line);
    console.log(line);
    for (const entry of review.filter((r) => r.impact === "serious" || r.impact === "critical")) {
      if (!written.includes(`\`${entry.id}\``))
        unexplained.push(`${state}: "${entry.id}" (${entry.impact}) on ${entry.nodes.slice(0, 3).join(", ")} and ${Math.max(0, entry.nodes.length - 3)} more`);
    }
  }
  assert.deepEqual(unexplained, [], "entries neither mended nor named in the notes with why they stand");
  assert.deepEqual(problems, []);
});

test("axe finds no violation on a phone upright and on its side, nor at 400%, the settings found and every limit shown", { timeout: 300000 }, async (t) => {
  for (const [what, width, height, scale] of [
    ["a phone upright", 390, 844, 3],
    ["a phone on its side", 844, 390, 3],
    ["400% zoom", 320, 200, 4],
  ]) {
    const context = await env.browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale });
    const page = await context.newPage();
    await page.goto(env.server.url);
    await page.waitForSelector("body[data-ready=true]");
    await h.load(page, writeScratch("tone.wav", wavFile));
    await everythingWorkedOut(page);
    await page.click("#every-limit-details summary");
    await page.click("#find");
    await page.waitForFunction(() => window.plim.lastSearch() !== null, null, { timeout: 240000 });
    await everythingWorkedOut(page);
    const { violations, review } = await check(page);
    assert.deepEqual(violations, [], `${what}: ${JSON.stringify(violations, null, 1)}`);
    t.diagnostic(reviewLine(what, review));
    const unexplained = review.filter((r) => (r.impact === "serious" || r.impact === "critical") && !notes().includes(`\`${r.id}\``));
    assert.deepEqual(unexplained, [], `${what}: entries neither mended nor named in the notes with why they stand`);
    await context.close();
  }
});

test("axe finds no violation with a folder taken, its list shown, in each layout and theme", { timeout: 300000 }, async (t) => {
  for (const [what, width, height, scale, media] of [
    ["wide", 1366, 768, 1, { colorScheme: "light" }],
    ["wide, a dark theme", 1366, 768, 1, { colorScheme: "dark" }],
    ["wide, forced colours", 1366, 768, 1, { colorScheme: "light", forcedColors: "active" }],
    ["a phone upright", 390, 844, 3, { colorScheme: "light" }],
    ["a phone on its side", 844, 390, 3, { colorScheme: "light" }],
    ["400% zoom", 320, 200, 4, { colorScheme: "light" }],
  ]) {
    const context = await env.browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale });
    const page = await context.newPage();
    await page.emulateMedia(media);
    await page.goto(env.server.url);
    await page.waitForSelector("body[data-ready=true]");
    await takeFolder(page);
    // A row further down selected, so that the list shows one scrolled to.
    await page.focus("#files-rows tr[aria-selected=true] td.file-path");
    for (let step = 0; step < 8; step++) await page.keyboard.press("ArrowDown");
    await page.waitForFunction(() => document.getElementById("files-rows").rows[8].getAttribute("aria-selected") === "true");
    await everythingWorkedOut(page);
    const { violations, review } = await check(page);
    assert.deepEqual(violations, [], `${what}: ${JSON.stringify(violations, null, 1)}`);
    t.diagnostic(reviewLine(`${what}, a folder taken`, review));
    const unexplained = review.filter((r) => (r.impact === "serious" || r.impact === "critical") && !notes().includes(`\`${r.id}\``));
    assert.deepEqual(unexplained, [], `${what}: entries neither mended nor named in the notes with why they stand`);
    await context.close();
  }
});
