// Where the memory of "Find a setting for every file" goes: a folder of
// COUNT files of SIZE bytes (default 300 of 100 KiB) taken by the folder
// button and searched, in headless Chromium as bench/page_memory.mjs runs
// it, with the PSS of the browser and of its renderers sampled every
// 50 ms: their peaks above the page open, the renderer's resident
// anonymous mappings at its peak by size, the page's heap and ArrayBuffers
// (CDP's Runtime.getHeapUsage), the workers at once, and the search's time.
// With WORKER_HEAPS=1, each worker's heap too (through CDP's Target
// auto-attach: slower, since each worker is then watched). CORES makes
// navigator.hardwareConcurrency that many.
//   COUNT=2000 SIZE=102400 node bench/every_file_memory.mjs
// PLIM_PAGE is the page (default build-web/plim.html).
import { readFileSync, readdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "../web/node_modules/playwright-core/index.mjs";
import * as h from "../web/tests/browser/harness.mjs";
import { makeFolder } from "./folders.mjs";

const MiB = 1 << 20;
const mib = (b) => (b / MiB).toFixed(0);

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

const readOr = (path, or) => {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return or;
  }
};
const pss = (pid) => Number(readOr(`/proc/${pid}/smaps_rollup`, "Pss: 0 kB").match(/^Pss:\s+(\d+) kB/m)?.[1] ?? 0) * 1024;
const renderers = () => descendants().filter((pid) => /--type=renderer/.test(readOr(`/proc/${pid}/cmdline`, "")));
const sum = (pids) => pids.reduce((s, pid) => s + pss(pid), 0);

// The resident bytes of `pid`'s anonymous mappings, by the mapping's size.
function anonymousBySize(pid) {
  const bySize = new Map();
  let size = 0;
  let anonymous = false;
  for (const line of readOr(`/proc/${pid}/smaps`, "").split("\n")) {
    const head = line.match(/^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \d+\s*(.*)$/);
    if (head) {
      size = (parseInt(head[2], 16) - parseInt(head[1], 16)) >> 10;
      anonymous = head[3] === "" || head[3].startsWith("[");
      continue;
    }
    const rss = line.match(/^Rss:\s+(\d+) kB/);
    if (rss && anonymous && Number(rss[1]) > 0) {
      const was = bySize.get(size) ?? { count: 0, kB: 0 };
      bySize.set(size, { count: was.count + 1, kB: was.kB + Number(rss[1]) });
    }
  }
  return [...bySize]
    .sort((a, b) => b[1].kB - a[1].kB)
    .slice(0, 12)
    .map(([kB, { count, kB: rss }]) => `${count} of ${kB} kB: ${(rss / 1024).toFixed(1)} MiB`)
    .join(", ");
}

const count = Number(process.env.COUNT ?? 300);
const size = Number(process.env.SIZE ?? 100 * 1024);
const dir = makeFolder({ count, rate: () => 22050, frames: () => size - 44 });
const server = await h.serve();
const profile = mkdtempSync(join(tmpdir(), "plim-profile-"));
const context = await chromium.launchPersistentContext(profile, { executablePath: h.chromiumPath(), args: ["--disable-gpu", "--no-first-run"] });
const page = await context.newPage();
if (process.env.CORES) await page.addInitScript((c) => Object.defineProperty(navigator, "hardwareConcurrency", { get: () => c }), Number(process.env.CORES));
let workers = 0;
let mostWorkers = 0;
page.on("worker", (w) => {
  mostWorkers = Math.max(mostWorkers, ++workers);
  w.on("close", () => workers--);
});
const cdp = await context.newCDPSession(page);
// Each worker's last heap usage, by its session.
const workerHeaps = new Map();
let workerPeak = 0;
if (process.env.WORKER_HEAPS) {
  cdp.on("Target.attachedToTarget", ({ sessionId, targetInfo }) => targetInfo.type === "worker" && workerHeaps.set(sessionId, null));
  cdp.on("Target.detachedFromTarget", ({ sessionId }) => workerHeaps.delete(sessionId));
  cdp.on("Target.receivedMessageFromTarget", ({ sessionId, message }) => {
    const { result } = JSON.parse(message);
    if (result?.totalSize === undefined || !workerHeaps.has(sessionId)) return;
    workerHeaps.set(sessionId, result);
    workerPeak = Math.max(workerPeak, [...workerHeaps.values()].reduce((s, r) => s + (r?.totalSize ?? 0), 0));
  });
  await cdp.send("Target.setAutoAttach", { autoAttach: true, waitForDebuggerOnStart: false, flatten: false });
}
await page.goto(server.url);
await page.waitForSelector("body[data-ready=true]");
const idle = sum(descendants());
const idleRenderer = sum(renderers());
let peak = idle;
let peakRenderer = idleRenderer;
let mappings = "";
let heap = { total: 0, buffers: 0 };
const sampler = setInterval(() => {
  peak = Math.max(peak, sum(descendants()));
  const pids = renderers();
  const now = sum(pids);
  if (now > peakRenderer) {
    peakRenderer = now;
    const largest = pids.map((pid) => ({ pid, pss: pss(pid) })).sort((a, b) => b.pss - a.pss)[0];
    if (largest) mappings = anonymousBySize(largest.pid);
  }
  cdp.send("Runtime.getHeapUsage").then(
    (u) => (heap = { total: Math.max(heap.total, u.totalSize), buffers: Math.max(heap.buffers, u.backingStorageSize ?? 0) }),
    () => {},
  );
  let id = 0;
  for (const sessionId of workerHeaps.keys()) cdp.send("Target.sendMessageToTarget", { sessionId, message: JSON.stringify({ id: ++id, method: "Runtime.getHeapUsage" }) }).catch(() => {});
}, 50);
await page.setInputFiles("#folder", dir);
await h.statusReads(page, "#files-status", /^\d+ files listed/, undefined, 900000);
const listed = sum(descendants());
const t0 = performance.now();
await page.click("#find-every-file");
await h.statusReads(page, "#files-status", /^A setting was searched for in \d+ of \d+ files\.$/, undefined, 1800000);
const seconds = (performance.now() - t0) / 1000;
clearInterval(sampler);
console.log(`${count} files of ${size} bytes${process.env.CORES ? `, ${process.env.CORES} cores said` : ""}: the browser's peak above the page open ${mib(peak - idle)} MiB, the renderers' ${mib(peakRenderer - idleRenderer)} MiB (${mib(listed - idle)} MiB once listed); the search in ${seconds.toFixed(2)} s on ${mostWorkers} workers at most`);
console.log(`  the page's heap at most ${mib(heap.total)} MiB, its ArrayBuffers ${mib(heap.buffers)} MiB${process.env.WORKER_HEAPS ? `; the workers' heaps summed at most ${mib(workerPeak)} MiB` : ""}`);
console.log(`  the renderer's resident anonymous mappings at its peak, by size: ${mappings}`);
await context.close();
rmSync(profile, { recursive: true, force: true });
rmSync(dir, { recursive: true, force: true });
await server.close();
