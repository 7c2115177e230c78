// The page in every palette: under forced colours (Chromium's emulation)
// the A/B switch's two states differ by more than colour, and the plot's
// and the chart's axis labels are drawn in pixels that stand out from the
// page; in a dark system theme the page is dark, its text at WCAG AA
// contrast, and the plot's and the chart's lines and labels at the 3:1
// that AA asks of graphics; where more contrast is asked for, the lines,
// borders and focus ring are thicker.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as h from "./harness.mjs";
import { writeScratch } from "../builds.mjs";
import { toneWithClicks } from "../sounds.mjs";

const env = h.useBrowser();
const tone = toneWithClicks(45001);

async function loaded(media) {
  const { page, problems } = await h.openPage(env.browser, env.server.url);
  await page.setViewportSize({ width: 1366, height: 900 });
  await page.emulateMedia(media);
  await h.load(page, writeScratch("tone.u8", tone));
  await page.waitForFunction(() => document.getElementById("figures-status").textContent === "" && document.getElementById("every-limit-status").textContent === "");
  return { page, problems };
}

// In the page: the contrast of two CSS colours, and a canvas's pixels that
// stand out from the page's background by at least `least` in a box.
const HELPERS = () => {
  const rgb = (css) => css.match(/[\d.]+/g).map(Number);
  const luminance = ([r, g, b]) => {
    const lin = (c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const contrast = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  window.paletteCheck = {
    rgb,
    contrast,
    background: () => rgb(getComputedStyle(document.body).backgroundColor),
    // The pixels of `canvas` in the box (canvas pixels) that, laid over the
    // page's background, stand out from it by `least`.
    standingOut(canvas, box, least) {
      const bg = window.paletteCheck.background();
      const data = canvas.getContext("2d").getImageData(box.x, box.y, box.width, box.height).data;
      let n = 0;
      for (let i = 0; i < data.length; i += 4) {
        const a = data[i + 3] / 255;
        const seen = [0, 1, 2].map((k) => data[i + k] * a + bg[k] * (1 - a));
        if (contrast(seen, bg) >= least) n++;
      }
      return n;
    },
  };
};

// Pixels of the plot's axis labels (left of and below its plotting area)
// and of the chart's (its margins) standing out from the page by 3:1.
async function labelPixels(page) {
  await page.evaluate(HELPERS);
  return page.evaluate(() => {
    const plot = document.querySelector("#plot canvas");
    const over = document.querySelector("#plot .u-over").getBoundingClientRect();
    const box = plot.getBoundingClientRect();
    const scale = plot.width / box.width;
    const left = { x: 0, y: 0, width: Math.floor((over.left - box.left) * scale) - 2, height: plot.height };
    const below = { x: 0, y: Math.ceil((over.bottom - box.top) * scale) + 2, width: plot.width, height: Math.floor((box.bottom - over.bottom) * scale) - 2 };
    const chart = document.querySelector("#every-limit-chart canvas");
    const chartBox = { x: 0, y: 0, width: Math.round(40 * (chart.width / chart.clientWidth)), height: chart.height };
    return {
      yAxis: window.paletteCheck.standingOut(plot, left, 3),
      xAxis: window.paletteCheck.standingOut(plot, below, 3),
      chart: window.paletteCheck.standingOut(chart, chartBox, 3),
    };
  });
}

// The switch's style beyond its colours.
const switchStyle = (page) =>
  page.evaluate(() => {
    const s = document.getElementById("switch");
    const own = getComputedStyle(s);
    return {
      borderWidth: own.borderTopWidth,
      borderStyle: own.borderTopStyle,
      fontWeight: own.fontWeight,
      opacity: own.opacity,
      mark: getComputedStyle(s, "::before").content,
    };
  });

for (const scheme of ["light", "dark"]) {
  test(`under forced colours (${scheme}) the switch's states differ beyond colour, and the axes' labels show`, async () => {
    const { page, problems } = await loaded({ forcedColors: "active", colorScheme: scheme });
    const pressed = await switchStyle(page);
    await page.click("#switch");
    const unpressed = await switchStyle(page);
    assert.notDeepEqual(pressed, unpressed, "pressed and not pressed look alike but for colour");
    assert.notEqual(pressed.mark, unpressed.mark, "a check mark tells the state");
    const pixels = await labelPixels(page);
    for (const [where, n] of Object.entries(pixels)) assert.ok(n >= 40, `${where}: ${n} pixels of its labels stand out from the page`);
    // A disabled switch (no file yet) does not look pressed.
    const { page: empty } = await h.openPage(env.browser, env.server.url);
    await empty.emulateMedia({ forcedColors: "active", colorScheme: scheme });
    const idle = await switchStyle(empty);
    assert.notDeepEqual(idle, pressed, "the disabled switch looks unlike the pressed one");
    assert.deepEqual(problems, []);
  });
}

test("with no file the switch is drawn disabled, not pressed, in the default palette too", async () => {
  const { page } = await h.openPage(env.browser, env.server.url);
  const idle = await page.evaluate(() => {
    const own = getComputedStyle(document.getElementById("switch"));
    return { background: own.backgroundColor, opacity: own.opacity };
  });
  assert.notEqual(idle.background, "rgb(0, 71, 171)", "not the pressed blue");
  assert.ok(Number(idle.opacity) < 1, "faded as disabled");
});

test("in a dark theme the page is dark, its text at AA contrast, the plot's and the chart's lines at 3:1", async () => {
  const { page, problems } = await loaded({ colorScheme: "dark" });
  await page.evaluate(HELPERS);
  const found = await page.evaluate(() => {
    const { rgb, contrast, background } = window.paletteCheck;
    const bg = background();
    // Each element with text of its own, against the first background
    // behind it; disabled controls are exempt, as WCAG has them.
    const low = [];
    let checked = 0;
    for (const e of document.querySelectorAll("body *")) {
      if (e.closest("[disabled]") || e.closest(".unseen") || !e.checkVisibility()) continue;
      const own = [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
      if (!own) continue;
      let behind = e;
      while (behind && getComputedStyle(behind).backgroundColor === "rgba(0, 0, 0, 0)") behind = behind.parentElement;
      const back = behind ? rgb(getComputedStyle(behind).backgroundColor) : bg;
      const ratio = contrast(rgb(getComputedStyle(e).color), back);
      checked++;
      if (ratio < 4.5) low.push(`${e.tagName}#${e.id} "${e.textContent.trim().slice(0, 30)}": ${ratio.toFixed(2)}`);
    }
    const probe = document.createElement("span");
    document.body.append(probe);
    const lines = {};
    for (const name of ["plot-axis", "plot-input", "plot-output", "plot-window", "plot-boundary", "plot-left", "plot-taken", "plot-treble", "plot-clicks", "playhead"]) {
      probe.style.color = `var(--${name})`;
      lines[name] = contrast(rgb(getComputedStyle(probe).color), bg);
    }
    probe.remove();
    return { bg, low, checked, lines };
  });
  assert.ok(
    found.bg.every((c) => c < 40),
    `a dark page: ${found.bg}`,
  );
  assert.ok(found.checked > 30, `${found.checked} texts checked`);
  assert.deepEqual(found.low, [], "text below 4.5:1");
  for (const [name, ratio] of Object.entries(found.lines)) assert.ok(ratio >= 3, `${name}: ${ratio.toFixed(2)}:1 against the page`);
  const pixels = await labelPixels(page);
  for (const [where, n] of Object.entries(pixels)) assert.ok(n >= 40, `${where}: ${n} pixels of its labels stand out from the dark page`);
  assert.deepEqual(problems, []);
});

// In the page: the pixels of a canvas drawn in a strong blue (the
// output's colour, and the chart's level), and the factor field's border
// and focus ring: what more contrast thickens.
const THICKNESS = () => {
  const blue = (selector) => {
    const canvas = document.querySelector(selector);
    const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    let n = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 200 && data[i + 2] > data[i] + 80) n++;
    return n;
  };
  window.thickness = () => {
    const factor = document.getElementById("factor");
    factor.focus();
    const style = getComputedStyle(factor);
    return { plot: blue("#plot canvas"), chart: blue("#every-limit-chart canvas"), border: parseFloat(style.borderTopWidth), ring: parseFloat(style.outlineWidth) };
  };
};

test("where more contrast is asked for, the plot's and the chart's lines, the fields' borders and the focus ring are thicker", async () => {
  const { page, problems } = await loaded({ colorScheme: "light", contrast: "no-preference" });
  await page.evaluate(THICKNESS);
  const plain = await page.evaluate(() => window.thickness());
  assert.ok(plain.plot > 0 && plain.chart > 0, `blue drawn: ${JSON.stringify(plain)}`);
  await page.emulateMedia({ colorScheme: "light", contrast: "more" });
  // Drawn again once the page has heard of the change.
  await page.waitForFunction((before) => {
    const now = window.thickness();
    return now.plot > before.plot * 1.3 && now.chart > before.chart * 1.3;
  }, plain);
  const more = await page.evaluate(() => window.thickness());
  assert.ok(more.border >= 3 && more.border > plain.border, `the factor's border ${more.border}, ${plain.border} before`);
  assert.ok(more.ring > plain.ring, `the focus ring ${more.ring}, ${plain.ring} before`);
  assert.deepEqual(problems, []);
});
