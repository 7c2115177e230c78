// The page as a screen reader meets it, read from the browser's own
// accessibility tree: one name for each control, a toggle whose name stays
// while its pressed state tells the state, the plot (a widget with keys of
// its own) described by a summary
// of the view (the stretch, the output's least and greatest sample, the
// clicks in view) that follows the view, a dropped file named where the
// file button is, and every figure, table and column head named.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { toneWithClicks } from "../sounds.mjs";

const env = h.useBrowser();
const tone = toneWithClicks(45001);

// Every control in the tree that a user can work, by role.
async function controls(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  await cdp.detach();
  const roles = new Set(["button", "checkbox", "combobox", "slider", "textbox", "radio", "switch", "spinbutton", "link"]);
  return nodes.filter((n) => !n.ignored && roles.has(n.role?.value)).map((n) => ({ role: n.role.value, name: n.name?.value ?? "" }));
}

async function loaded() {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  return { page, problems };
}

test("each control has a name of its own", async () => {
  const { page, problems } = await loaded();
  const all = await controls(page);
  assert.ok(all.length >= 20, `the controls are in the tree: ${all.length}`);
  const seen = new Map();
  for (const { role, name } of all) {
    assert.ok(name.trim(), `a ${role} without a name`);
    assert.ok(!seen.has(name), `"${name}" names a ${role} and a ${seen.get(name)}`);
    seen.set(name, role);
  }
  assert.equal((await h.axOf(page, "play")).name, "Play");
  assert.equal((await h.axOf(page, "stretch")).name, "Stretch to play");
  assert.deepEqual(problems, []);
});

test("the switch keeps its name; its pressed state tells what is heard", async () => {
  const { page, problems } = await loaded();
  const states = [];
  for (let i = 0; i < 3; i++) {
    const node = await h.axOf(page, "switch");
    states.push([node.role, node.name, node.properties.pressed, await page.evaluate(() => window.plim.player().hearingFiltered)]);
    await page.click("#switch");
  }
  assert.deepEqual(states, [
    ["button", "Hear filtered", "true", true],
    ["button", "Hear filtered", "false", false],
    ["button", "Hear filtered", "true", true],
  ]);
  assert.deepEqual(problems, []);
});

// Clicks as the figures define them, at the height 64.
function clicks(x, from, to) {
  const d = (i) => Math.abs(2 * x[i] - x[i - 1] - x[i + 1]);
  let n = 0;
  for (let i = Math.max(1, from); i < Math.min(to, x.length - 1); i++) {
    if (d(i) < 128) continue;
    if (i > 1 && d(i - 1) > d(i)) continue;
    if (i + 2 < x.length && d(i + 1) > d(i)) continue;
    n++;
  }
  return n;
}

test("the plot is described by a summary of the view that follows it", async () => {
  const { page, problems } = await loaded();
  await h.setAnswers(page, "0.5", "20");
  const output = await h.download(page);
  const seen = [];
  for (const moves of [[], ["zoom-in"], ["zoom-in", "zoom-in", "pan-right"], ["zoom-in", "zoom-in", "zoom-in", "zoom-in", "zoom-in"]]) {
    await h.showWhole(page);
    for (const id of moves) await page.click(`#${id}`);
    await page.waitForFunction(() => !document.getElementById("view-status").textContent.includes("being counted"));
    const plot = await h.axOf(page, "plot");
    // A widget with keys of its own (the arrows, + and −, Home, End, N, P).
    assert.equal(plot.role, "application");
    assert.equal(plot.name, "The waveform");
    const [, from, last] = plot.description.match(/Showing samples (\d+) to (\d+) of 45001/).map(Number);
    const shown = output.subarray(from, last + 1);
    const least = Math.min(...shown);
    const greatest = Math.max(...shown);
    assert.match(plot.description, new RegExp(`Output there: least ${least}, greatest ${greatest} `), moves.join(" "));
    const n = clicks(tone, from, last + 1);
    assert.match(plot.description, new RegExp(`Clicks in view: ${n === 0 ? "none" : n} \\(the input's, at click height 64\\)`), `${from}–${last}`);
    seen.push(plot.description);
  }
  assert.equal(new Set(seen).size, seen.length, "the summary changes with the view");
  assert.ok(seen.some((s) => /Clicks in view: [1-9]/.test(s)) && seen.some((s) => /Clicks in view: none/.test(s)));
  // At another setting the output's range changes, and so does the summary.
  await h.showWhole(page);
  const before = (await h.axOf(page, "plot")).description;
  await h.setAnswers(page, "2", "255");
  assert.notEqual((await h.axOf(page, "plot")).description, before);
  assert.match((await h.axOf(page, "plot")).description, /least 0, greatest 255/);
  // Where plim stops, the input alone is drawn, and the summary says so.
  await h.setAnswers(page, "abc", "10");
  assert.match((await h.axOf(page, "plot")).description, /The input alone: plim stops at this setting\./);
  await h.setAnswers(page, "2", "255");
  // A click height of its own counts its own clicks.
  await page.fill("#click-height", "200");
  await page.waitForFunction(() => document.getElementById("view-status").textContent.includes("click height 200"));
  assert.deepEqual(problems, []);
});

test("a dropped file is named where the file button is", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.drop(page, "dropped clicky.u8", tone.subarray(0, 3000));
  await page.waitForFunction(() => document.getElementById("file-status").textContent.startsWith("dropped clicky.u8: raw"));
  assert.equal(await page.locator("#file-name").textContent(), "Dropped: dropped clicky.u8");
  assert.equal(await page.evaluate(() => document.getElementById("file").files[0]?.name), "dropped clicky.u8", "the file button holds the dropped file");
  const button = await h.axOf(page, "file");
  assert.equal(button.description, "Dropped: dropped clicky.u8", "the tree names it at the file button");
  // A file chosen afterwards is named by the button alone.
  await h.load(page, writeScratch("chosen.u8", tone));
  assert.equal(await page.locator("#file-name").textContent(), "");
  assert.deepEqual(problems, []);
});

test("every figure, table and column head has a name, after a search with every limit open", { timeout: 300000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone.subarray(0, 24000)));
  await page.click("#every-limit-details summary");
  await page.click("#find");
  await page.waitForFunction(() => window.plim.lastSearch() !== null, null, { timeout: 240000 });
  await page.waitForFunction(() => document.getElementById("every-limit-status").textContent === "");
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  await cdp.detach();
  const named = (role) => nodes.filter((n) => !n.ignored && n.role?.value === role).map((n) => n.name?.value ?? "");
  assert.deepEqual(named("figure"), ["The chart of every limit", "Where the waveform's view is, and its legend"]);
  assert.deepEqual(named("table"), ["Settings found", "The figures at every limit, as above"]);
  const heads = named("columnheader");
  assert.ok(heads.length >= 10, `${heads.length} column heads`);
  assert.deepEqual(
    heads.filter((name) => name.trim() === ""),
    [],
    `every column head named: ${JSON.stringify(heads)}`,
  );
  assert.deepEqual(problems, []);
});
