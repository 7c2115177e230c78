// The page's keys where the user is: a table of keys pressed on a table of
// focused controls, each with what it must do, the page never scrolling the
// focused control away; and the focus never left to the document when a
// control disables itself or is replaced (Split, the Save link, a drop).
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { toneWithClicks } from "../sounds.mjs";

const env = h.useBrowser();
const tone = toneWithClicks(45001);

const playing = (page) => page.evaluate(() => window.plim.player().playing);
const hearingFiltered = (page) => page.evaluate(() => window.plim.player().hearingFiltered);
const view = async (page) => {
  const [, from, to] = (await page.locator("#view-status").textContent()).match(/Showing samples (\d+) to (\d+)/).map(Number);
  return { from, to: to + 1 };
};

// Zoomed in about the middle, so that the plot's keys have room both ways.
async function middleView(page) {
  await page.fill("#go-to", "22500");
  await page.press("#go-to", "Enter");
  await page.click("#zoom-out");
  await page.click("#zoom-out");
  return view(page);
}

// [focused, key, what it must do, a check given the state before and after].
// A page short enough to scroll, so that a key that scrolls is seen.
const KEYS = [
  ...["limit-slider", "factor-slider", "every-limit-chart", "plot", "body"].map((id) => [
    id,
    " ",
    "plays",
    async (page) => {
      assert.equal(await playing(page), true);
    },
  ]),
  [
    "limit-slider",
    "b",
    "flips what is heard",
    async (page, before) => {
      assert.equal(await hearingFiltered(page), !before.hearingFiltered);
      assert.equal(await page.inputValue("#limit"), before.limit, "and leaves the limit");
    },
  ],
  ["plot", "B", "flips what is heard", async (page, before) => assert.equal(await hearingFiltered(page), !before.hearingFiltered)],
  [
    "factor",
    "b",
    "is typed, and flips nothing",
    async (page, before) => {
      assert.equal(await hearingFiltered(page), before.hearingFiltered);
      assert.equal(await page.inputValue("#factor"), `${before.factor}b`);
    },
  ],
  [
    "factor",
    " ",
    "is typed, and plays nothing",
    async (page, before) => {
      assert.equal(await playing(page), false);
      assert.equal(await page.inputValue("#factor"), `${before.factor} `);
    },
  ],
  [
    "plot",
    "ArrowRight",
    "moves the view a quarter later",
    async (page, before) => {
      const v = await view(page);
      const quarter = Math.round((before.view.to - before.view.from) / 4);
      assert.deepEqual(v, { from: before.view.from + quarter, to: before.view.to + quarter });
    },
  ],
  [
    "plot",
    "ArrowLeft",
    "moves the view a quarter earlier",
    async (page, before) => {
      const quarter = Math.round((before.view.to - before.view.from) / 4);
      assert.deepEqual(await view(page), { from: before.view.from - quarter, to: before.view.to - quarter });
    },
  ],
  [
    "plot",
    "+",
    "zooms in about the middle",
    async (page, before) => {
      const v = await view(page);
      assert.ok(v.to - v.from < before.view.to - before.view.from);
      assert.ok(Math.abs(v.from + v.to - before.view.from - before.view.to) <= 2);
    },
  ],
  ["plot", "-", "zooms out", async (page, before) => assert.ok((await view(page)).to - (await view(page)).from > before.view.to - before.view.from)],
  [
    "plot",
    "Home",
    "goes to the file's start, as wide",
    async (page, before) => {
      assert.deepEqual(await view(page), { from: 0, to: before.view.to - before.view.from });
    },
  ],
  [
    "plot",
    "End",
    "goes to the file's end, as wide",
    async (page, before) => {
      assert.deepEqual(await view(page), { from: 45001 - (before.view.to - before.view.from), to: 45001 });
    },
  ],
  [
    "plot",
    "n",
    "goes to the next click",
    async (page) => {
      await h.statusReads(page, "#click-status", /^Click \d+ of \d+, sample /);
      const place = await page.locator("#click-status").evaluate((e) => {
        const r = e.getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, height: innerHeight };
      });
      assert.ok(place.top >= 0 && place.bottom <= place.height, `the click's words in view: ${JSON.stringify(place)}`);
    },
  ],
  [
    "plot",
    "p",
    "goes to the previous click",
    async (page, before) => {
      await h.statusReads(page, "#click-status", /^Click \d+ of \d+, sample /);
      // The last click in view or before it, in the middle of a view 64 wide.
      const v = await view(page);
      assert.equal(v.to - v.from, 64);
      assert.ok((v.from + v.to) / 2 < before.view.to);
    },
  ],
  [
    "plot",
    "Shift+Tab",
    "leaves the plot: the plot keeps no key of its own",
    async (page) => {
      assert.notEqual(await page.evaluate(() => document.activeElement.id), "plot");
    },
  ],
];

test("each key on each focused control does its work, and the focused control stays in view", { timeout: 240000 }, async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await page.setViewportSize({ width: 1366, height: 600 });
  await h.load(page, writeScratch("tone.u8", tone));
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  for (const [id, key, what, check] of KEYS) {
    if (await playing(page)) await page.keyboard.press("Escape");
    await middleView(page);
    await page.fill("#factor", "1");
    // The keys that find clicks act on the figures of the setting shown.
    await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
    const target = id === "body" ? null : page.locator(`#${id}`);
    if (target) {
      await target.focus();
    } else {
      await page.evaluate(() => document.activeElement.blur());
    }
    const before = {
      view: await view(page),
      limit: await page.inputValue("#limit"),
      factor: await page.inputValue("#factor"),
      hearingFiltered: await hearingFiltered(page),
      scroll: await page.evaluate(() => scrollY),
    };
    await page.keyboard.press(key);
    await check(page, before);
    if (key === " " || key === "b" || key === "B") {
      assert.equal(await page.evaluate(() => scrollY), before.scroll, `${key} on #${id} scrolls nothing`);
    }
    if (target && key !== "Shift+Tab") {
      const inView = await target.evaluate((e) => {
        const r = e.getBoundingClientRect();
        return r.bottom > 0 && r.top < innerHeight;
      });
      assert.ok(inView, `after ${key} on #${id} (${what}) the control is still in view`);
    }
    if (key === "b" || key === "B") await page.keyboard.press(id === "factor" ? "Escape" : "b");
  }
  assert.deepEqual(problems, []);
});

test("Escape stops from a slider and from a button; a text field keeps B", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  for (const id of ["limit-slider", "zoom-in", "plot"]) {
    await page.click("#play");
    await page.waitForFunction(() => window.plim.player().playing);
    await page.locator(`#${id}`).focus();
    await page.keyboard.press("Escape");
    assert.equal(await playing(page), false, `Escape on #${id} stops`);
  }
  assert.deepEqual(problems, []);
});

test("the view's buttons that can do nothing are disabled, with the reason, and hand on the focus", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  const state = () =>
    page.evaluate(() =>
      Object.fromEntries(
        ["zoom-in", "zoom-out", "whole", "pan-left", "pan-right"].map((id) => {
          const b = document.getElementById(id);
          return [id, b.disabled ? b.title : "enabled"];
        }),
      ),
    );
  assert.deepEqual(await state(), {
    "zoom-in": "enabled",
    "zoom-out": "The whole file is in view.",
    whole: "The whole file is in view.",
    "pan-left": "The view is at the file's start.",
    "pan-right": "The view is at the file's end.",
  });
  // The reasons read without a pointer: beside the buttons, and as each
  // disabled one's description.
  assert.equal(
    await page.locator("#view-why").textContent(),
    "Zoom out and Whole file off: The whole file is in view. Earlier off: The view is at the file's start. Later off: The view is at the file's end.",
  );
  assert.match((await h.axOf(page, "zoom-out")).description, /Zoom out and Whole file off: The whole file is in view\./);
  // Zoom in pressed until it can do no more: the focus goes to Zoom out,
  // and the page says so.
  await page.locator("#zoom-in").focus();
  for (let i = 0; i < 12 && (await page.locator("#zoom-in").isEnabled()); i++) await page.keyboard.press("Enter");
  assert.equal((await state())["zoom-in"], "The view is 16 samples, the narrowest.");
  assert.equal(await page.evaluate(() => document.activeElement.id), "zoom-out");
  assert.equal(await page.locator("#key-status").textContent(), "Zoom in is off: The view is 16 samples, the narrowest. The focus is on Zoom out.");
  assert.equal((await h.axOf(page, "zoom-in")).description, "Zoom in off: The view is 16 samples, the narrowest.");
  // Later pressed until the end: the focus goes to Earlier.
  await page.locator("#pan-right").focus();
  for (let i = 0; i < 6000 && (await page.locator("#pan-right").isEnabled()); i++) await page.keyboard.press("Enter");
  assert.equal((await state())["pan-right"], "The view is at the file's end.");
  assert.equal(await page.evaluate(() => document.activeElement.id), "pan-left");
  // Whole file: the focus goes to Zoom in.
  await page.locator("#whole").focus();
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => document.activeElement.id), "zoom-in");
  assert.deepEqual(problems, []);
});

const focused = (page) => page.evaluate(() => (document.activeElement === document.body ? "the document" : document.activeElement.id));

test("the focus is never left to the document: after Split, after the Save link, after a drop", async () => {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await h.load(page, writeScratch("tone.u8", tone));
  await page.locator("#split").focus();
  await page.keyboard.press("Enter");
  assert.ok(await page.locator("#split").isDisabled());
  assert.equal(await focused(page), "second-factor", "Split hands the focus to the second run it made");

  // A file that took longer to make than the browser lets a page save on
  // its own is offered as a link; once clicked, the words that replace it
  // take the focus.
  await page.evaluate(() => Object.defineProperty(navigator, "userActivation", { value: { isActive: false } }));
  await page.locator("#download").focus();
  await page.keyboard.press("Enter");
  await page.locator("#download-ready").waitFor();
  assert.equal(await focused(page), "download-ready", "the link offered takes the focus");
  const [file] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
  assert.ok(file);
  await h.statusReads(page, "#download-status", /^Saved as /);
  assert.equal(await focused(page), "download-status", "the words that replaced the link take the focus");

  // A file dropped while Play has the focus: Play is disabled while it is
  // read, and the focus goes to the file button.
  await page.locator("#play").focus();
  await h.drop(page, "dropped.u8", tone.subarray(0, 3000));
  await page.waitForFunction(() => document.getElementById("file-status").textContent.startsWith("dropped.u8: raw"));
  assert.equal(await focused(page), "file", "a drop hands the focus to the file button");
  assert.deepEqual(problems, []);
});
