// Draws the notes' pictures of the page in other hands: the built page
// (build-web/plim.html) in headless Chromium, on five seconds of a tone
// with clicks at factor 0.7 and limit 10.
// - docs/page-forced-colours.png: the laptop's window, 1366×768, under
//   forced colours (Chromium's emulation, its dark system palette).
// - docs/page-dark.png: the same window in a dark system theme.
// - docs/page-phone.png: a phone's window, 390×844 at scale 3, the page
//   scrolled down to the chart of every limit, focused and its limit moved
//   four steps: the plot, Play and the switch stay at the top.
// - docs/page-400.png: a laptop's 1280×800 at 400% zoom (320×200 CSS
//   pixels at scale 4), the limit's slider focused: the plot scrolls with
//   the page, so that nothing covers it.
// - docs/page-phone-side.png: a phone on its side, 844×390 at scale 2: the
//   plot's strip a column of its own beside the settings.
//   node docs/make-palette-pictures.mjs
import { join } from "node:path";
import * as h from "../web/tests/browser/harness.mjs";
import { root, writeScratch } from "../web/tests/builds.mjs";
import { toneWithClicks } from "../web/tests/sounds.mjs";

const settled = (page) =>
  page.waitForFunction(() => document.getElementById("figures-status").textContent === "" && document.getElementById("every-limit-status").textContent === "");

async function opened(browser, options) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  await page.goto(h.fileUrl());
  await page.waitForSelector("body[data-ready=true]");
  await h.load(page, writeScratch("tone-with-clicks.u8", toneWithClicks(40000)));
  await h.setAnswers(page, "0.7", "10");
  await settled(page);
  return { page, context };
}

const browser = await h.launch();
try {
  for (const [name, media] of [["page-forced-colours.png", { forcedColors: "active", colorScheme: "dark" }], ["page-dark.png", { colorScheme: "dark" }]]) {
    const { page, context } = await opened(browser, { viewport: { width: 1366, height: 768 } });
    await page.emulateMedia(media);
    await page.click("#next-click");
    await settled(page);
    await page.mouse.move(0, 0);
    await page.screenshot({ path: join(root, "docs", name) });
    await context.close();
  }
  const { page, context } = await opened(browser, { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3 });
  // Scrolled as a thumb would, down to the chart of every limit (a slider
  // for the limit), near the foot of the window.
  await page.evaluate(() => document.getElementById("every-limit-chart").scrollIntoView({ block: "end" }));
  await page.locator("#every-limit-chart").focus();
  for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowRight");
  await settled(page);
  await page.screenshot({ path: join(root, "docs/page-phone.png") });
  await context.close();
  const zoomed = await opened(browser, { viewport: { width: 320, height: 200 }, deviceScaleFactor: 4 });
  await zoomed.page.locator("#limit-slider").focus();
  await zoomed.page.keyboard.press("ArrowRight");
  await settled(zoomed.page);
  await zoomed.page.screenshot({ path: join(root, "docs/page-400.png") });
  await zoomed.context.close();
  const side = await opened(browser, { viewport: { width: 844, height: 390 }, deviceScaleFactor: 2 });
  await side.page.locator("#limit-slider").focus();
  await side.page.keyboard.press("ArrowRight");
  await settled(side.page);
  await side.page.screenshot({ path: join(root, "docs/page-phone-side.png") });
  await side.context.close();
} finally {
  await browser.close();
}
