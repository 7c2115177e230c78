// What a screen reader is told, read from the browser's accessibility tree
// and the page's live regions: a field holding a bad answer is marked
// invalid and described by the message that names it, and only while it
// holds one; after one step of a slider the live regions hold short
// sentences, the figures' values among them, never their definitions; the
// chart says which run's limit it sets; the command lines and the plot
// have roles that allow their names; a setting moved step by step, or a
// rate typed, is heard once it rests, not at each step; B, Escape and
// Space say what they did; a value beyond its slider is described at its
// field.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { toneWithClicks } from "../sounds.mjs";

const env = h.useBrowser();
const tone = toneWithClicks(45001);

async function loaded() {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  return { page, problems };
}

// [field, bad answer, a good one, words the message must hold, how to
// enter it]. The message is the field's description while it is bad.
const enter = (id, text) => async (page) => page.fill(`#${id}`, text);
const BAD_ANSWERS = [
  ["factor", "abc", "1", /The factor field: plim finds no number at "abc"\./],
  ["factor", "0,5", "1", /The factor field: plim reads 0 and cannot go on at ",5"/],
  ["factor", "", "1", /The factor field is empty\./],
  ["limit", "x10", "10", /The limit field: plim finds no number at "x10"\./],
  ["limit", "30.5", "10", /The limit field: plim reads 30 and cannot go on at "\.5"/],
  ["second-factor", "0,5", "1", /The second factor field: plim reads 0/, { second: true }],
  ["second-limit", "", "10", /The second limit field is empty\./, { second: true }],
  ["click-height", "0", "64", /The click height "0" is not a whole number from 1 to 255\./],
  ["click-height", "6x", "64", /The click height "6x"/],
  ["rate", "44", "8000", /The sample rate "44" is not a whole number from 3000 to 768000/],
  ["go-to", "99999999", "100", /Sample 99999999 is past the end/, { submit: true }],
  ["go-to", "soon", "0:02", /"soon" is neither a sample number/, { submit: true }],
  ["level-wanted", "0", "50", /The level wanted "0" is not a number from 1 to 400\./],
  ["level-wanted", "abc", "50", /The level wanted "abc" is not a number from 1 to 400\./],
];

test("a field holding a bad answer is marked invalid and described by the message naming it", async () => {
  const { page, problems } = await loaded();
  for (const [id, bad, good, words, { second = false, submit = false } = {}] of BAD_ANSWERS) {
    if (second) await page.check("#second-run");
    else await page.uncheck("#second-run");
    await page.fill(`#${id}`, bad);
    if (submit) await page.press(`#${id}`, "Enter");
    const node = await h.axOf(page, id);
    assert.equal(node.properties.invalid, "true", `#${id} holding ${JSON.stringify(bad)} is marked invalid`);
    assert.match(node.description, words, `#${id} holding ${JSON.stringify(bad)} is described by its message`);
    // The other fields stay unmarked.
    const others = await page.evaluate((own) => [...document.querySelectorAll("[aria-invalid=true]")].map((e) => e.id).filter((e) => e !== own), id);
    assert.deepEqual(others, [], `only #${id} is marked`);
    await page.fill(`#${id}`, good);
    if (submit) await page.press(`#${id}`, "Enter");
    const mended = await h.axOf(page, id);
    assert.notEqual(mended.properties.invalid, "true", `#${id} holding ${JSON.stringify(good)} is not marked`);
    assert.doesNotMatch(mended.description, words, `#${id} mended is no longer described by the message`);
  }
  assert.deepEqual(problems, []);
});

// The text of every live region, as a screen reader would queue it.
const liveText = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("[aria-live=polite], [aria-live=assertive], [role=status], [role=alert]")]
      .filter((e) => e.getAttribute("aria-live") !== "off")
      .map((e) => e.textContent.trim())
      .filter((t) => t !== ""),
  );

// Once the setting that moved has rested, the page having told it, and its
// figures are shown.
const rested = (page) => page.waitForFunction(() => !document.body.dataset.settling && document.getElementById("figures-status").textContent === "");

test("after one step of a slider the live regions hold short sentences, the figures' values and not their definitions", async () => {
  const { page, problems } = await loaded();
  await page.locator("#limit-slider").focus();
  await page.keyboard.press("ArrowRight");
  await rested(page);
  const sentence = await page.locator("#figures-sentence").textContent();
  const figures = await page.evaluate(() => ({
    level: document.getElementById("figure-level").textContent,
    treble: document.getElementById("figure-treble").textContent,
    left: document.getElementById("figure-left").textContent,
    snr: document.getElementById("figure-snr").textContent,
  }));
  assert.match(figures.snr, / dB$/);
  assert.equal(sentence, `Level ${figures.level}, treble ${figures.treble}, ${figures.left} clicks left, estimated SNR ${figures.snr}.`);
  const live = await liveText(page);
  assert.ok(live.includes(sentence), `the figures' sentence is in a live region: ${JSON.stringify(live)}`);
  const definitions = await page.$$eval(".definition", (ds) => ds.map((d) => d.textContent.trim()));
  for (const text of live) {
    for (const d of definitions) assert.ok(!text.includes(d.slice(0, 40)), `a definition in a live region: ${text}`);
  }
  const total = live.reduce((n, t) => n + t.length, 0);
  assert.ok(total < 600, `one step queues ${total} characters: ${JSON.stringify(live)}`);
  assert.deepEqual(problems, []);
});

test("the download's words are a polite live region", async () => {
  const { page, problems } = await loaded();
  const status = await page.locator("#download-status").evaluate((e) => [e.getAttribute("role"), e.getAttribute("aria-live")]);
  assert.deepEqual(status, ["status", "polite"]);
  await h.download(page);
  assert.match((await liveText(page)).join("\n"), /Saved as /);
  assert.deepEqual(problems, []);
});

test("the chart's name and value say which run's limit it sets", async () => {
  const { page, problems } = await loaded();
  const one = await h.axOf(page, "every-limit-chart");
  assert.equal(one.name, "The limit, on the chart of every limit");
  assert.match(await page.getAttribute("#every-limit-chart", "aria-valuetext"), /^limit 10/);
  await page.check("#second-run");
  await page.fill("#second-limit", "12");
  const two = await h.axOf(page, "every-limit-chart");
  assert.equal(two.name, "The second limit, on the chart of every second limit");
  assert.match(await page.getAttribute("#every-limit-chart", "aria-valuetext"), /^second limit 12/);
  assert.deepEqual(problems, []);
});

test("the command lines and the plot have roles that allow their names", async () => {
  const { page, problems } = await loaded();
  const command = await h.axOf(page, "command");
  assert.equal(command.role, "region");
  assert.equal(command.name, "The command lines that write the same file");
  const plot = await h.axOf(page, "plot");
  assert.equal(plot.role, "application");
  assert.equal(plot.name, "The waveform");
  assert.match(plot.description, /Showing samples 0 to 45000/);
  assert.match(plot.description, /N and P go to the next and previous click/, "the plot's keys are in its description");
  assert.deepEqual(problems, []);
});

// What a screen reader would say from now on: each change of a live
// region's words while it is live, the words it then holds.
const listen = (page) =>
  page.evaluate(() => {
    const heard = [];
    window.heard = heard;
    const live = (e) => e.closest("[aria-live], [role=status]");
    new MutationObserver((changes) => {
      for (const c of changes) {
        const region = live(c.target.nodeType === 1 ? c.target : c.target.parentElement);
        if (!region || region.getAttribute("aria-live") === "off") continue;
        const text = region.textContent.trim();
        if (text !== "") heard.push(`${region.id}: ${text}`);
      }
    }).observe(document.body, { childList: true, characterData: true, subtree: true });
  });
const heard = (page) => page.evaluate(() => window.heard.splice(0));

test("twenty steps of a slider are told once, where they came to; a rate typed tells no error on the way, and its error once it is left", async (t) => {
  const { page, problems } = await loaded();
  await listen(page);
  await page.locator("#limit-slider").focus();
  for (let step = 0; step < 20; step++) await page.keyboard.press("ArrowRight");
  await rested(page);
  const steps = await heard(page);
  t.diagnostic(`twenty steps of the limit's slider: ${steps.length} told`);
  assert.ok(steps.length >= 1 && steps.length <= 2, `twenty steps told ${steps.length} times: ${JSON.stringify(steps)}`);
  assert.match(steps[0], /^rest-status: plim reads: volume factor 1, spike limit 30\. Level /, "told in full, with its figures");
  await page.fill("#rate", "");
  await page.locator("#rate").pressSequentially("8000");
  await rested(page);
  assert.deepEqual(
    (await heard(page)).filter((t) => /sample rate/.test(t)),
    [],
    "no error told while a good rate is typed",
  );
  await page.locator("#rate").pressSequentially("0");
  await page.keyboard.press("Tab");
  await rested(page);
  const left = await heard(page);
  assert.equal(left.filter((text) => /sample rate/.test(text)).length, 0, "80000 is a good rate");
  await page.fill("#rate", "");
  await page.locator("#rate").pressSequentially("44");
  await page.keyboard.press("Tab");
  await rested(page);
  const bad = (await heard(page)).filter((text) => /sample rate/.test(text));
  assert.equal(bad.length, 1, `the bad rate told once: ${JSON.stringify(bad)}`);
  assert.match(bad[0], /The sample rate "44" is not a whole number from 3000 to 768000/);
  assert.ok((await page.evaluate(() => window.plim.rests())) >= 3);
  assert.deepEqual(problems, []);
});

test("a setting found, for the file or for every file, is told once the page rests with the figures then shown", async () => {
  const { page, problems } = await loaded();
  const toldAndShown = () => page.evaluate(() => ["rest-status", "figures-sentence"].map((id) => document.getElementById(id).textContent));
  await page.locator("#limit-slider").focus();
  await page.keyboard.press("ArrowRight");
  await rested(page);
  const [first] = await toldAndShown();
  const before = await page.evaluate(() => window.plim.lastSearch()?.ended ?? 0);
  await page.click("#find");
  await page.waitForFunction((b) => (window.plim.lastSearch()?.ended ?? 0) !== b, before, { timeout: 60000 });
  await rested(page);
  const [told, shown] = await toldAndShown();
  assert.notEqual(told, first, "the setting found is told");
  assert.ok(told.includes(shown), `told "${told}", shown "${shown}"`);
  // A list of two: the selected file's setting found is told alike.
  await page.setInputFiles("#file", [writeScratch("one.u8", tone), writeScratch("two.u8", toneWithClicks(30001))]);
  await h.statusReads(page, "#files-status", /^2 files listed/);
  await page.fill("#factor", "0.3");
  await rested(page);
  await page.click("#find-every-file");
  await h.statusReads(page, "#files-status", /^A setting was searched for in 2 of 2 files\.$/, undefined, 120000);
  await rested(page);
  const [toldEvery, shownEvery] = await toldAndShown();
  assert.ok(toldEvery.includes(shownEvery), `told "${toldEvery}", shown "${shownEvery}"`);
  assert.deepEqual(problems, []);
});

test("B, Escape and Space say what they did to the sound", async () => {
  const { page, problems } = await loaded();
  await page.locator("#plot").focus();
  const said = async (key, words) => {
    await page.keyboard.press(key);
    await h.statusReads(page, "#key-status", words, key);
  };
  await said("b", "hearing the original");
  await said("b", "hearing the filtered sound");
  await said(" ", "playing");
  await page.waitForFunction(() => window.plim.player().playing);
  await said("Escape", /^stopped at \d+:\d\d\.\d+$/);
  const stoppedAt = await page.locator("#key-status").textContent();
  await said(" ", `playing from ${stoppedAt.slice("stopped at ".length)}`);
  await page.keyboard.press("Escape");
  assert.equal((await h.axOf(page, "key-status")).role, "status");
  assert.deepEqual(problems, []);
});

test("a value beyond its slider is described at its field, and told once it rests", async () => {
  const { page, problems } = await loaded();
  await listen(page);
  await page.fill("#limit", "999");
  await rested(page);
  const limit = await h.axOf(page, "limit");
  assert.equal(limit.properties.invalid, "false", "999 is a limit plim takes");
  assert.match(limit.description, /^999 is beyond 255$/);
  assert.ok(
    (await heard(page)).some((t) => /^rest-status: .*spike limit 999\..* 999 is beyond 255/.test(t)),
    "the mark told with the setting",
  );
  await page.fill("#limit", "10");
  assert.equal((await h.axOf(page, "limit")).description, "", "a value on the slider has no mark");
  // The level wanted's message stands beside its field, in view with it.
  await page.fill("#level-wanted", "abc");
  const [field, message] = await Promise.all(["#level-wanted", "#level-status"].map((s) => page.locator(s).boundingBox()));
  assert.ok(message.y >= field.y && message.y - (field.y + field.height) < 40, `the message at ${JSON.stringify(message)}, the field at ${JSON.stringify(field)}`);
  assert.deepEqual(problems, []);
});

test("what Go to finds is heard at once, a setting typed just before it or not", async () => {
  const { page, problems } = await loaded();
  await listen(page);
  for (const before of [async () => {}, () => page.fill("#limit", "12")]) {
    await before();
    await page.fill("#go-to", "19999");
    await page.press("#go-to", "Enter");
    await page.waitForFunction(() => window.heard.some((t) => /^click-status: .*19999/.test(t)));
    await heard(page);
    await page.fill("#go-to", "");
  }
  assert.deepEqual(problems, []);
});
