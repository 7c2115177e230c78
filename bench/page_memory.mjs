// The browser's peak memory while the page takes a large file, filters it,
// and downloads the result: headless Chromium (as the browser tests start
// it), the page served from 127.0.0.1, and the proportional set size (PSS,
// shared pages split between the processes sharing them) of Chromium's
// processes summed, sampled every 50 ms from the file's choosing to the
// download's end; and the longest task of the page's thread meanwhile.
//   node bench/page_memory.mjs [MiB ...]        (default: 100 700)
// PLIM_PAGE is the page (default build-web/plim.html).
import { readFileSync, readdirSync, openSync, writeSync, closeSync, rmSync } from "node:fs";
import * as h from "../web/tests/browser/harness.mjs";
import { writeScratch } from "../web/tests/builds.mjs";
import { noise } from "../web/tests/sounds.mjs";
import { openRecording, longestTask } from "../web/tests/browser/large_files.mjs";

const MiB = 2 ** 20;

// The processes under this one, Chromium's among them.
function descendants() {
  const parent = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  const found = [];
  const under = (pid) => {
    for (const [child, p] of parent) {
      if (p === pid) {
        found.push(child);
        under(child);
      }
    }
  };
  under(process.pid);
  return found;
}

function pss(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    return Number(text.match(/^Pss:\s+(\d+) kB/m)[1]) * 1024;
  } catch {
    return 0;
  }
}

const browserMemory = () => descendants().reduce((sum, pid) => sum + pss(pid), 0);

function bigFile(size) {
  const path = writeScratch(`bench${size / MiB}m.u8`, "");
  const fd = openSync(path, "w");
  const piece = Buffer.from(noise(MiB, 5));
  for (let done = 0; done < size; done += MiB) writeSync(fd, piece, 0, Math.min(MiB, size - done));
  closeSync(fd);
  return path;
}

async function measure(browser, url, mib) {
  const path = bigFile(mib * MiB);
  const { page, context } = await openRecording({ browser, server: { url } });
  const idle = browserMemory();
  let peak = idle;
  const sampler = setInterval(() => {
    peak = Math.max(peak, browserMemory());
  }, 50);
  const t0 = performance.now();
  await h.load(page, path);
  await page.waitForFunction(() => !document.getElementById("download").disabled && document.getElementById("progress-line").hidden, null, { timeout: 600000 });
  const download = await h.clickDownload(page, 600000);
  await download.path();
  const seconds = (performance.now() - t0) / 1000;
  clearInterval(sampler);
  peak = Math.max(peak, browserMemory());
  const longest = await longestTask(page);
  await download.delete();
  await context.close();
  rmSync(path);
  return { idle, peak, seconds, longest };
}

const sizes = process.argv.slice(2).map(Number);
const browser = await h.launch();
const server = await h.serve();
for (const mib of sizes.length ? sizes : [100, 700]) {
  const { idle, peak, seconds, longest } = await measure(browser, server.url, mib);
  const gib = (b) => (b / 2 ** 30).toFixed(2);
  console.log(`${mib} MiB: the browser's peak ${gib(peak)} GiB (${(peak / (mib * MiB)).toFixed(1)} times the file; ${gib(idle)} GiB with the page open before the file), choosing to downloaded in ${seconds.toFixed(1)} s; the longest task of the page's thread ${longest} ms (the aim: 100 ms)`);
}
await browser.close();
await server.close();
