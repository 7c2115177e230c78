// The page's figures worked out here, straight from their definitions, for
// the tests to hold the page's against: samples about 128, each channel
// with its own neighbours, over the input x and the program's output y,
// the clicks found under the click finder's rule { height, roughness }.
const REACH = 32;

// The rule the page finds clicks by until its fields say otherwise.
export const PAGE_RULE = { height: 64, roughness: 6 };

export function referenceFigures(inputs, outputs, { height, roughness }) {
  let found = 0;
  let sx = 0;
  let sy = 0;
  let dx = 0;
  let dy = 0;
  const clicks = [];
  inputs.forEach((bytes, c) => {
    const x = new Int16Array(bytes.length);
    const y = new Int16Array(bytes.length);
    for (let i = 0; i < bytes.length; i++) {
      x[i] = bytes[i] - 128;
      y[i] = outputs[c][i] - 128;
    }
    const n = x.length;
    const d = (s, i) => Math.abs(s[i] - (s[i - 1] + s[i + 1]) / 2);
    const dOf = new Float32Array(n);
    for (let i = 1; i < n - 1; i++) dOf[i] = d(x, i);
    // The lower median of d over i − 32..i + 32 (where d is formed) is at
    // most `bound` where more than half of those are.
    const medianAtMost = (i, bound) => {
      const from = Math.max(1, i - REACH);
      const to = Math.min(n - 2, i + REACH);
      const need = Math.floor((to - from) / 2) + 1;
      let at = 0;
      let above = 0;
      for (let j = from; j <= to && at < need && above <= to - from + 1 - need; j++) {
        if (dOf[j] <= bound) at++;
        else above++;
      }
      return at >= need;
    };
    // A click two or three samples wide at a..a + w − 1: its samples all
    // depart to one side from the line through its neighbours, by at
    // least the height and the roughness times the median of d about a;
    // its neighbours depart by less than the height from the line through
    // the samples beyond them. { w, least } or null, three tried first.
    const off = (k, a, b) => x[k] - (x[a] + ((k - a) * (x[b] - x[a])) / (b - a));
    const wide = (a) => {
      for (const w of [3, 2]) {
        if (a < 2 || a + w + 1 > n - 1) continue;
        // Its first and last departures add up to the steps into and out
        // of it: one of them must be at least the height.
        if (Math.abs(x[a] - x[a - 1]) < height && Math.abs(x[a + w - 1] - x[a + w]) < height) continue;
        if (Math.abs(off(a - 1, a - 2, a + w + 1)) >= height || Math.abs(off(a + w, a - 2, a + w + 1)) >= height) continue;
        let least = Infinity;
        let oneSide = true;
        const first = Math.sign(off(a, a - 1, a + w));
        for (let k = a; k < a + w; k++) {
          least = Math.min(least, Math.abs(off(k, a - 1, a + w)));
          oneSide &&= Math.sign(off(k, a - 1, a + w)) === first;
        }
        if (oneSide && least >= height && medianAtMost(a, least / roughness)) return { w, least };
      }
      return null;
    };
    const mine = [];
    let clear = 1;
    for (let i = 1; i < n - 1; i++) {
      if (i < clear) continue;
      const here = dOf[i];
      const c = wide(i);
      // Taken unless a wide click starting within it or next to it departs further.
      if (c && ![...Array(c.w).keys()].some((k) => (wide(i + k + 1)?.least ?? 0) > c.least)) {
        mine.push(c.w === 3 ? i + 1 : i);
        clear = i + c.w + 1;
        continue;
      }
      if (here < height) continue;
      if (wide(i + 1)) continue;
      if (i - 1 >= 1 && dOf[i - 1] > here) continue;
      if (i + 1 <= n - 2 && dOf[i + 1] > here) continue;
      if (!medianAtMost(i, here / roughness)) continue;
      mine.push(i);
    }
    const out = new Uint8Array(n);
    for (const i of mine) for (let j = Math.max(0, i - 2); j <= Math.min(n - 1, i + 2); j++) out[j] = 1;
    for (let i = 0; i < n; i++) {
      if (out[i]) continue;
      sx += x[i] ** 2;
      sy += y[i] ** 2;
      if (i >= 1 && !out[i - 1]) {
        dx += (x[i] - x[i - 1]) ** 2;
        dy += (y[i] - y[i - 1]) ** 2;
      }
    }
    found += mine.length;
    clicks.push({ at: mine, x, y });
  });
  const level = Math.sqrt(sy / sx);
  const treble = Math.sqrt(dy / dx) / level;
  // The straight line through y two samples either side of a click (or a
  // channel's end), and the output's departures from it.
  const departures = (y, i) => {
    const a = Math.max(0, i - 2);
    const b = Math.min(y.length - 1, i + 2);
    return [i - 1, i, i + 1].map((k) => y[k] - (y[a] + ((k - a) * (y[b] - y[a])) / (b - a)));
  };
  const left = clicks.map(({ at, y }) => at.filter((i) => Math.max(...departures(y, i).map(Math.abs)) >= height * level));
  // The estimated SNR, its sums over the samples neither a click nor next
  // to one, the output fitted to the input there by least squares.
  let xy = 0;
  let xx = 0;
  let error = 0;
  const counted = clicks.map(({ at, x }) => {
    const near = new Uint8Array(x.length);
    for (const i of at) near[i - 1] = near[i] = near[i + 1] = 1;
    return near;
  });
  clicks.forEach(({ x, y }, c) => {
    for (let i = 0; i < x.length; i++) {
      if (counted[c][i]) continue;
      xy += x[i] * y[i];
      xx += x[i] * x[i];
    }
  });
  const fit = xy / xx;
  let signal = 0;
  clicks.forEach(({ at, x, y }, c) => {
    for (let i = 0; i < x.length; i++) {
      if (counted[c][i]) continue;
      signal += (fit * x[i]) ** 2;
      error += (y[i] - fit * x[i]) ** 2;
    }
    for (const i of at) for (const e of departures(y, i)) error += e * e;
  });
  const snr = 10 * Math.log10(signal / error);
  return { found, level, treble, snr, left: left.reduce((s, l) => s + l.length, 0), clicks: clicks.map((c) => c.at), leftAt: left };
}

// Figure `f`'s value in `figures` (as referenceFigures gives them) as the
// page words it, in its unit and digits.
export function shownAs({ key, unit, digits }, figures) {
  const v = figures[key];
  if (unit === "%") return `${(100 * v).toFixed(digits)}%`;
  if (unit === "dB") return `${v.toFixed(digits)} dB`;
  return key === "left" ? `${v} of ${figures.found}` : String(v);
}

// The SNR of `outputs` against the clean sound `cleans`, in dB: the clean
// sound scaled by g, the least-squares fit, against what is left.
export function trueSnr(cleans, outputs) {
  let cy = 0;
  let cc = 0;
  cleans.forEach((clean, k) => {
    for (let i = 0; i < clean.length; i++) {
      cy += (clean[i] - 128) * (outputs[k][i] - 128);
      cc += (clean[i] - 128) ** 2;
    }
  });
  const g = cy / cc;
  let signal = 0;
  let error = 0;
  cleans.forEach((clean, k) => {
    for (let i = 0; i < clean.length; i++) {
      signal += (g * (clean[i] - 128)) ** 2;
      error += (outputs[k][i] - 128 - g * (clean[i] - 128)) ** 2;
    }
  });
  return 10 * Math.log10(signal / error);
}
