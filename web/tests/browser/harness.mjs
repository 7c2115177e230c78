// What the browser tests share: Chromium started headless through
// playwright-core, the page served from 127.0.0.1 (or opened as a file),
// and the page worked as its user works it: a file loaded or dropped, the
// answers typed, the download taken.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";
import { pagePath } from "../builds.mjs";

// Chromium from PATH, or where PLIM_CHROMIUM says.
export function chromiumPath() {
  if (process.env.PLIM_CHROMIUM) return process.env.PLIM_CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    const found = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" });
    if (found.status === 0) return found.stdout.trim();
  }
  throw new Error("no Chromium on PATH: install Debian's chromium, or set PLIM_CHROMIUM");
}

export async function launch() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
}

// Chromium and the served page for the tests of one file: started before
// the first, stopped after the last.
export function useBrowser() {
  const env = {};
  before(async () => {
    env.browser = await launch();
    env.server = await serve();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

// The page on 127.0.0.1: every request is recorded, and anything but the
// page itself is a 404.
export async function serve() {
  const html = readFileSync(pagePath);
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    if (req.url.split("?")[0] === "/plim.html") {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      res.end(html);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const url = `http://127.0.0.1:${server.address().port}/plim.html`;
  return { url, requests, close: () => new Promise((done) => server.close(done)) };
}

export const fileUrl = () => pathToFileURL(pagePath).href;

// A page open and ready, its console errors and policy violations kept;
// `init`, where given, runs in the page before its own scripts.
export async function openPage(browser, url, init = undefined) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const problems = [];
  const requests = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console: ${m.text()}`);
  });
  page.on("request", (r) => requests.push(r.url()));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) => {
      console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  if (init) await page.addInitScript(init);
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]");
  return { page, context, problems, requests };
}

// The text of `selector` once it is `expected` (a string, or a RegExp it
// matches): the page writes a status a moment after the action that
// changes it, from a worker's answer or a frame later. Where it never
// comes to that, the assertion fails with the text last shown.
export async function statusReads(page, selector, expected, message = undefined, timeout = 30000) {
  const want = expected instanceof RegExp ? { source: expected.source, flags: expected.flags } : { text: expected };
  await page
    .waitForFunction(
      ([selector, want]) => {
        const text = document.querySelector(selector)?.textContent ?? "";
        return "text" in want ? text === want.text : new RegExp(want.source, want.flags).test(text);
      },
      [selector, want],
      { timeout },
    )
    .catch((error) => {
      if (error.name !== "TimeoutError") throw error;
    });
  const text = await page.locator(selector).textContent();
  if (expected instanceof RegExp) assert.match(text, expected, message);
  else assert.equal(text, expected, message);
  return text;
}

// The text of `selector` once `action()` has changed it: a view's status is
// written once the view is drawn, a moment after the click that moves it.
export async function statusAfter(page, selector, action) {
  const before = await page.locator(selector).textContent();
  await action();
  await page.waitForFunction(([selector, before]) => document.querySelector(selector)?.textContent !== before, [selector, before]);
  return page.locator(selector).textContent();
}

// Loads a file into the page and waits until it has taken it.
export async function load(page, path) {
  const before = await page.locator("#file-status").textContent();
  await page.setInputFiles("#file", path);
  await page.waitForFunction((b) => {
    const t = document.getElementById("file-status").textContent;
    return t !== b && !t.startsWith("Reading ");
  }, before);
}

// The accessibility tree's node of the element with `id`: its role, name,
// description and properties, as the browser gives them to a screen reader.
export async function axOf(page, id) {
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
  const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: `#${id}` });
  const { nodes } = await cdp.send("Accessibility.getPartialAXTree", { nodeId, fetchRelatives: false });
  await cdp.detach();
  const node = nodes[0];
  const properties = Object.fromEntries((node.properties ?? []).map((p) => [p.name, p.value.value]));
  return { role: node.role?.value, name: node.name?.value ?? "", description: node.description?.value ?? "", properties };
}

// Drops a file of `bytes` named `name` on the page, as a user dragging it
// from the desktop does.
export async function drop(page, name, bytes) {
  await page.evaluate(
    ([name, bytes]) => {
      const files = new DataTransfer();
      files.items.add(new File([Uint8Array.from(bytes)], name));
      document.dispatchEvent(new DragEvent("drop", { dataTransfer: files, bubbles: true, cancelable: true }));
    },
    [name, Array.from(bytes)],
  );
}

// The whole file in view: "Whole file" pressed, where it is not already
// (the button is disabled then).
export async function showWhole(page) {
  if (await page.locator("#whole").isEnabled()) await page.click("#whole");
}

// Types the two answers into their fields.
// Both answers put in at once, as a paste would, with one input event each
// and nothing in between: text that `fill` would type differently (control
// characters, a NUL) reaches the fields as it is.
export function putAnswers(page, factor, limit) {
  return page.evaluate(
    ([f, l]) => {
      for (const [id, value] of [
        ["factor", f],
        ["limit", l],
      ]) {
        const field = /** @type {HTMLInputElement} */ (document.getElementById(id));
        field.value = value;
        field.dispatchEvent(new Event("input"));
      }
    },
    [factor, limit],
  );
}

export async function setAnswers(page, factor, limit) {
  await page.fill("#factor", factor);
  await page.fill("#limit", limit);
}

// Clicks Download and gives the download it starts. Where the file took
// longer to make than the browser lets a page save on its own, the page
// offers a link instead, which is clicked as its user would.
export async function clickDownload(page, timeout) {
  const downloading = page.waitForEvent("download", { timeout });
  await page.click("#download");
  const ready = page.locator("#download-ready");
  // The page saying nothing was saved ends the wait at once, with its words.
  const refused = page
    .waitForFunction(() => /Nothing was saved/.test(document.getElementById("download-status").textContent), null, { timeout })
    .then(
      async () => {
        throw new Error(`no download: ${await page.locator("#download-status").textContent()}`);
      },
      () => new Promise(() => {}),
    );
  const offered = await Promise.race([
    downloading.then(() => false),
    ready.waitFor({ timeout }).then(
      () => true,
      () => false,
    ),
    refused,
  ]).catch((error) => {
    downloading.catch(() => {});
    throw error;
  });
  if (offered) await ready.click();
  return downloading;
}

// The file the Download button gives, or null where it is disabled.
// Headless Chromium now and then drops one of many downloads made in quick
// succession (about one in ten, seen with identical and with differing
// bytes); the click is then made again, so that every file is still one
// the page gave for a click.
export async function download(page) {
  if (await page.locator("#download").isDisabled()) return null;
  for (let attempt = 1; ; attempt++) {
    try {
      const file = await clickDownload(page, attempt < 3 ? 2000 : 30000);
      return readFileSync(await file.path());
    } catch (error) {
      if (attempt >= 3 || error.name !== "TimeoutError") throw error;
    }
  }
}
