// Loading the filter at start: the build with WebAssembly SIMD where the
// browser runs it, else the one that filters a byte at a time (the address
// may ask for either with ?unit=simd128 or ?unit=scalar); both are inlined
// in the page as base64.
import { simd } from "wasm-feature-detect";
import { instantiate } from "../common/engine.js";

const decodeBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

// Sets the page's compiled module as soon as it is compiled, then its
// engine and unit.
export async function loadFilter(page, search) {
  const forced = new URLSearchParams(search).get("unit");
  const useSimd = forced ? forced === "simd128" : await simd();
  const bytes = decodeBase64(useSimd ? PLIM_SIMD_WASM : PLIM_SCALAR_WASM);
  page.module = await WebAssembly.compile(bytes);
  page.engine = await instantiate(page.module);
  page.unit = page.engine.unit;
}
