// Builds plim.html: the page's scripts bundled by esbuild, both WebAssembly
// modules inlined as base64, the worker's script inlined as text, the styles
// inlined, the bundled packages' licences in a comment, and a
// Content-Security-Policy that allows exactly these inline pieces and
// nothing from anywhere else.
//   node build.mjs --simd plim_web_simd.wasm --scalar plim_web_scalar.wasm --out plim.html
import { readFileSync, writeFileSync } from "node:fs";
import { createHash } from "node:crypto";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import * as esbuild from "esbuild";

const here = dirname(fileURLToPath(import.meta.url));
const { values: args } = parseArgs({
  options: { simd: { type: "string" }, scalar: { type: "string" }, out: { type: "string" } },
});
for (const name of ["simd", "scalar", "out"]) {
  if (!args[name]) throw new Error(`build.mjs: --${name} is missing`);
}

const bundle = async (entry, define = {}) => {
  const result = await esbuild.build({
    entryPoints: [join(here, "src", entry)],
    bundle: true,
    minify: true,
    format: "iife",
    target: "es2022",
    write: false,
    legalComments: "none",
    define,
  });
  return result.outputFiles[0].text.trim();
};

const base64 = (file) => JSON.stringify(readFileSync(file).toString("base64"));
const worker = await bundle("worker/large_file_worker.js");
const poolWorker = await bundle("worker/pool_worker.js");
const script = await bundle("page/main.js", {
  PLIM_SIMD_WASM: base64(args.simd),
  PLIM_SCALAR_WASM: base64(args.scalar),
  PLIM_WORKER_SOURCE: JSON.stringify(worker),
  PLIM_POOL_WORKER_SOURCE: JSON.stringify(poolWorker),
});
// A "</script" inside the script would end it early.
const safeScript = script.replaceAll("</script", "<\\/script");
const style = [readFileSync(join(here, "node_modules/uplot/dist/uPlot.min.css"), "utf8"), readFileSync(join(here, "src/page/page.css"), "utf8")].join("\n").trim();

const hash = (text) => `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
const csp = [
  "default-src 'none'",
  `script-src ${hash(safeScript)} 'wasm-unsafe-eval'`,
  `style-src ${hash(style)}`,
  "worker-src blob:",
  "img-src data:",
  "base-uri 'none'",
  "form-action 'none'",
].join("; ");

// The bundled packages' licences, in full, as they ask to be kept.
const BUNDLED = [
  ["uplot", "LICENSE"],
  ["wasm-feature-detect", "LICENSE"],
  ["client-zip", "LICENSE.txt"],
];
const licences = BUNDLED.map(([name, file]) => {
  const { version, license } = JSON.parse(readFileSync(join(here, "node_modules", name, "package.json"), "utf8"));
  const text = readFileSync(join(here, "node_modules", name, file), "utf8").replaceAll("--", "- -");
  return `${name} ${version} (${license}), bundled into this page:\n\n${text.trim()}`;
});

const template = readFileSync(join(here, "src/page/page.html"), "utf8");
const html = template
  .replace("__LICENCES__", () => licences.join("\n\n"))
  .replace("__CSP__", () => csp)
  .replace("__STYLE__", () => style)
  .replace("__SCRIPT__", () => safeScript);
writeFileSync(args.out, html);
console.log(`${args.out}: ${html.length} bytes`);
