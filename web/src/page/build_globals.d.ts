// What build.mjs puts in the page's bundle in place of these names: both
// compiled filters as base64, and each worker's bundled script as text.
declare const PLIM_SIMD_WASM: string;
declare const PLIM_SCALAR_WASM: string;
declare const PLIM_WORKER_SOURCE: string;
declare const PLIM_SWEEP_WORKER_SOURCE: string;
