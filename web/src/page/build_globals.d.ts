// The page's own globals: what build.mjs puts in the page's bundle in place
// of the names below (both compiled filters as base64, and each worker's
// bundled script as text), and what main.js gives a script in the page.
declare const PLIM_SIMD_WASM: string;
declare const PLIM_SCALAR_WASM: string;
declare const PLIM_WORKER_SOURCE: string;
declare const PLIM_POOL_WORKER_SOURCE: string;

interface Window {
  plim: object;
}
