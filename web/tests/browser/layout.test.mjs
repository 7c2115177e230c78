// The page's layout as its user meets it: at a laptop's 1366×768 the
// settings, their figures and the plot on screen together without
// scrolling, and with a folder taken the selected file's row with rows
// about it beside them as the user goes from file to file; at a phone's 390×844 nothing wider than the screen and every
// control reachable; the plot as wide as its room as the window changes;
// the x axis in time (in samples where single samples show), its
// labels apart at every zoom; at 400% zoom no control tabbed to covered,
// in a window of 100×100 every control reached (with a folder taken too,
// on a phone and at 400%); the plot's height and its
// value axis's title whole on a phone on its side and at 200% in a short
// window; and at 320 px wide no sideways scroll in any state, the tables
// scrolling in their boxes with their headings kept.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { wav } from "../sounds.mjs";
import { FOLDER_FILES, takeFolder } from "./folder.mjs";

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

// The rows of the list of files seen whole, in its box below its heads and
// in the window, each with whether it is the one selected.
const rowsSeen = (page) =>
  page.evaluate(() => {
    const box = document.getElementById("files-scroll").getBoundingClientRect();
    const heads = document.getElementById("files-head").getBoundingClientRect();
    return [...document.querySelectorAll("#files-rows tr")]
      .filter((tr) => {
        const r = tr.getBoundingClientRect();
        return r.top >= Math.max(heads.bottom, 0) - 1 && r.bottom <= Math.min(box.bottom, innerHeight) + 1;
      })
      .map((tr) => tr.getAttribute("aria-selected") === "true");
  });

// The file shown once the row selected is: its name in the file's status,
// its figures worked out.
async function selectedShown(page) {
  const path = await page.locator("#files-rows tr[aria-selected=true] td.file-path").textContent();
  await page.waitForFunction((name) => document.getElementById("file-status").textContent.startsWith(`${name}:`), path.split("/").pop());
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  return path;
}

const WORKED_FILE_BY_FILE = ["#factor", "#factor-slider", "#limit", "#limit-slider", "#click-height", "#mend-clicks", "#mend-passes", "#plot canvas", "#play", "#switch"];

test(
  "with a folder taken, at 1366×768 and 1920×1080, the selected row with rows about it, the settings' fields and the plot are in one window from file to file",
  { timeout: 600000 },
  async () => {
    for (const [width, height] of [
      [1366, 768],
      [1920, 1080],
    ]) {
      const { page, problems } = await h.openPage(env.browser, env.server.url);
      await page.setViewportSize({ width, height });
      await takeFolder(page);
      await page.focus("#files-rows tr[aria-selected=true] td.file-path");
      // The line of the files searched shown under the buttons takes its room.
      const searchEveryFile = async () => {
        await page.click("#find-every-file");
        await h.statusReads(page, "#files-status", `A setting was searched for in ${FOLDER_FILES} of ${FOLDER_FILES} files.`, undefined, 240000);
        await page.focus("#files-rows tr[aria-selected=true] td.file-path");
      };
      const steps = [
        // what is done, the row then selected
        [[], 0],
        [Array(20).fill("ArrowDown"), 20],
        [["End"], FOLDER_FILES - 1],
        [Array(3).fill("ArrowUp"), FOLDER_FILES - 4],
        [searchEveryFile, FOLDER_FILES - 4],
        [["Home"], 0],
        [Array(30).fill("ArrowDown"), 30],
      ];
      for (const [done, row] of steps) {
        if (typeof done === "function") await done();
        else for (const key of done) await page.keyboard.press(key);
        const path = await selectedShown(page);
        const when = `${width}×${height}, ${path} (row ${row + 1}) selected`;
        assert.equal(await page.evaluate(() => window.scrollY), 0, `${when}: the page scrolled`);
        for (const selector of WORKED_FILE_BY_FILE) {
          const box = await boxOf(page, selector);
          const inside = box && box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height;
          assert.ok(inside, `${when}: ${selector} at ${JSON.stringify(box)} is not inside the window`);
        }
        const seen = await rowsSeen(page);
        assert.ok(seen.includes(true), `${when}: the selected row is out of view`);
        assert.ok(seen.length >= 4, `${when}: ${seen.length} rows seen`);
        assert.equal(await page.locator("#files-rows tr").nth(row).getAttribute("aria-selected"), "true", when);
      }
      assert.deepEqual(problems, []);
      await page.context().close();
    }
  },
);

// The controls a user works.
const CONTROLS = "input, button, select, textarea, pre[tabindex], summary, [tabindex='0']";

// Every control on a 390×844 screen brought on it, inside its width and
// uncovered, and the page never wider than the screen.
async function everyControlOnAPhone(page) {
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
}

test("at 390×844 nothing needs sideways scrolling, and every control can be reached and worked", async () => {
  // A stereo WAV file with a long name: the longest lines the page shows.
  const samples = new Uint8Array(2 * tone.length);
  for (let i = 0; i < tone.length; i++) samples[2 * i] = samples[2 * i + 1] = tone[i];
  const { page, problems } = await openAt(390, 844, wav({ channels: 2, samples }), "a-rather-long-name-for-a-sound-file.wav");
  await everyControlOnAPhone(page);
  assert.deepEqual(problems, []);
});

test("at 390×844 with a folder taken nothing needs sideways scrolling, and every control, the list's included, can be reached and worked", async () => {
  const { page, problems } = await openAt(390, 844);
  await takeFolder(page);
  await everyControlOnAPhone(page);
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

// A window `width`×`height` CSS pixels at `scale` device pixels each (a
// laptop of 1280×800 at 400% is 320×200 at 4), a file loaded.
async function openScaled(width, height, scale, bytes = tone) {
  const context = await env.browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  await page.goto(env.server.url);
  await page.waitForSelector("body[data-ready=true]");
  await h.load(page, writeScratch("tone.u8", bytes));
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  return { page, context, problems };
}

// The element focused: its id (or tag), whether it lies inside the window,
// and what covers its middle, if anything.
const focusedPlace = (page) =>
  page.evaluate(() => {
    const e = /** @type {HTMLElement} */ (document.activeElement);
    const r = e.getBoundingClientRect();
    const hit = document.elementFromPoint(r.x + r.width / 2, r.y + Math.min(r.height / 2, 8));
    return {
      name: e === document.body ? "BODY" : e.id || e.textContent.trim().slice(0, 20) || e.tagName,
      inside: r.top >= -1 && r.top + Math.min(r.height, 16) <= innerHeight + 1,
      covered: hit === e || e.contains(hit) || hit?.contains(e) ? null : hit?.id || hit?.tagName || "nothing",
    };
  });

for (const [what, width, height, scale, folderTaken] of [
  ["400% zoom of 1280×800 (320×200)", 320, 200, 4, false],
  ["320×256", 320, 256, 4, false],
  ["320×256 with a folder taken", 320, 256, 4, true],
  ["400% zoom of 1280×800 (320×200) with a folder taken", 320, 200, 4, true],
]) {
  test(`at ${what} each control tabbed to is in view and uncovered, from the file to Download`, async () => {
    const { page, context, problems } = await openScaled(width, height, scale);
    if (folderTaken) await takeFolder(page);
    await page.locator("#file").focus();
    const seen = [];
    for (let step = 0; step < 120; step++) {
      await page.keyboard.press("Tab");
      const place = await focusedPlace(page);
      if (place.name === "BODY" || seen.includes(place.name)) break;
      seen.push(place.name);
      assert.ok(place.inside, `${place.name} is outside the window`);
      assert.equal(place.covered, null, `${place.name} is covered`);
    }
    const reached = ["factor", "limit-slider", "every-limit-chart", "command", "reset", "zoom-in", "play", "download"];
    if (folderTaken) reached.push("find-every-file", "File", "download-all");
    for (const id of reached) assert.ok(seen.includes(id), `${id} tabbed to: ${seen}`);
    if (folderTaken)
      assert.ok(
        seen.some((name) => name.startsWith("recordings/")),
        `the selected file's row tabbed to: ${seen}`,
      );
    assert.deepEqual(problems, []);
    await context.close();
  });
}

test("in a window of 100×100 every control can be scrolled to and pressed", async () => {
  const { page, context, problems } = await openScaled(100, 100, 1);
  const all = page.locator(CONTROLS);
  let visited = 0;
  for (let i = 0; i < (await all.count()); i++) {
    const element = all.nth(i);
    if (!(await element.isVisible())) continue;
    await element.scrollIntoViewIfNeeded();
    const place = await element.evaluate((e) => {
      const r = e.getBoundingClientRect();
      const x = Math.min(Math.max(r.x + 4, 0), innerWidth - 1);
      const top = Math.max(r.top, 0);
      const y = top + Math.min((Math.min(r.bottom, innerHeight) - top) / 2, 8);
      const hit = document.elementFromPoint(x, y);
      return { name: e.id || e.textContent.trim().slice(0, 30), inside: y >= 0 && y < innerHeight, hit: hit === e || e.contains(hit) };
    });
    assert.ok(place.inside && place.hit, `${place.name} cannot be reached: ${JSON.stringify(place)}`);
    visited++;
  }
  assert.ok(visited >= 20, `${visited} controls`);
  assert.deepEqual(problems, []);
  await context.close();
});

test("on a phone on its side and at 200% in a short window the plot keeps its height and its value axis's title whole", async () => {
  for (const [width, height, scale] of [
    [844, 390, 3],
    [640, 400, 2],
    [683, 384, 2],
    [390, 844, 3],
    [1366, 768, 1],
  ]) {
    const { page, context, problems } = await openScaled(width, height, scale);
    const room = await page.evaluate(() => window.plim.titleRoom());
    assert.ok(room.title <= room.height, `${width}×${height}: the title (${room.title}) is drawn along ${room.height}`);
    const plot = await boxOf(page, "#plot");
    assert.ok(plot.height >= 120, `${width}×${height}: the plot is ${plot.height} high`);
    assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= width, `${width}×${height}: no sideways scrolling`);
    assert.deepEqual(problems, []);
    await context.close();
  }
});

// The page and each table and list against the window's width.
const widest = (page) =>
  page.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    boxes: [...document.querySelectorAll(".table-box, #files-scroll, #keys dl, #figures dl")]
      .filter((e) => e.getClientRects().length > 0)
      .map((e) => ({ id: e.id || e.parentElement.id, right: Math.round(e.getBoundingClientRect().right) })),
  }));

test("at 320 px wide nothing scrolls the page sideways in any state; the tables scroll in their boxes, their headings kept", { timeout: 300000 }, async () => {
  const { page, context, problems } = await openScaled(320, 640, 2, tone.subarray(0, 24000));
  const fits = async (when) => {
    const { page: wide, boxes } = await widest(page);
    assert.ok(wide <= 320, `${when}: the page is ${wide} wide`);
    for (const box of boxes) assert.ok(box.right <= 320, `${when}: ${box.id} ends at ${box.right}`);
  };
  await fits("a file loaded");
  await page.click("#keys summary");
  await fits("the keys open");
  await page.check("#second-run");
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "");
  await fits("a second run");
  await page.uncheck("#second-run");
  await page.waitForFunction(() => document.getElementById("every-limit-status").textContent === "");
  await page.click("#every-limit-details summary");
  await fits("every limit open");
  // The limit set is marked in the table, told as the current row.
  await page.fill("#limit", "12");
  await page.waitForFunction(() => document.querySelector("#every-limit-rows tr[aria-current=true]")?.cells[0].textContent === "12");
  assert.equal(await page.locator("#every-limit-rows tr[aria-current]").count(), 1);
  // The headings stay at the top of the box as its rows scroll.
  const heads = await page.evaluate(() => {
    const box = document.getElementById("every-limit-box");
    box.scrollTop = 2000;
    box.scrollLeft = 2000;
    const th = box.querySelector("thead th");
    return {
      box: box.getBoundingClientRect().top,
      head: th.getBoundingClientRect().top,
      first: box.querySelector("tbody td").getBoundingClientRect().left - box.getBoundingClientRect().left,
    };
  });
  assert.ok(Math.abs(heads.head - heads.box) <= 1, `the headings at ${heads.head}, the box at ${heads.box}`);
  assert.ok(Math.abs(heads.first) <= 1, `the limits' column stays at the box's left: ${heads.first}`);
  await page.click("#find");
  await page.waitForFunction(() => window.plim.lastSearch() !== null, null, { timeout: 240000 });
  await fits("after a search");
  // Each Use button whole inside the box.
  const cut = await page.evaluate(() => {
    const box = document.getElementById("found-box").getBoundingClientRect();
    return [...document.querySelectorAll("#found-rows button")].filter((b) => {
      const r = b.getBoundingClientRect();
      return r.left < box.left - 1 || r.right > box.right + 1;
    }).length;
  });
  assert.equal(cut, 0, "Use buttons cut by the box");
  await takeFolder(page);
  await fits("a folder taken");
  assert.deepEqual(problems, []);
  await context.close();
});
