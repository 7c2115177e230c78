// The waveform's columns: a wide view of a stream drawn as one column a
// pixel or so, each the least and greatest sample of its stretch, about
// 128. The module works them out over the sound it holds (plim_columns);
// envelope() works them out here over samples held by the page's scripts.
// Both lay the columns out as columnFrom says.

// The first sample of column `c` of `count` over [from, to).
export const columnFrom = (c, from, to, count) => from + Math.floor((c * (to - from)) / count);

// Min and max of samples[from, to) in `count` columns, each at least a
// sample wide: { xs (each column's first sample), lo, hi }.
export function envelope(samples, from, to, count) {
  const xs = new Float64Array(count);
  const lo = new Float64Array(count);
  const hi = new Float64Array(count);
  for (let c = 0; c < count; c++) {
    const a = columnFrom(c, from, to, count);
    const b = Math.max(a + 1, columnFrom(c + 1, from, to, count));
    let min = 255;
    let max = 0;
    for (let i = a; i < b; i++) {
      const v = samples[i];
      if (v < min) min = v;
      if (v > max) max = v;
    }
    xs[c] = a;
    lo[c] = min - 128;
    hi[c] = max - 128;
  }
  return { xs, lo, hi };
}

// The columns of the module's pairs (each column's least and greatest
// byte), laid out as envelope() lays its own.
export function pairColumns(pairs, from, to, count) {
  const xs = new Float64Array(count);
  const lo = new Float64Array(count);
  const hi = new Float64Array(count);
  for (let c = 0; c < count; c++) {
    xs[c] = columnFrom(c, from, to, count);
    lo[c] = pairs[2 * c] - 128;
    hi[c] = pairs[2 * c + 1] - 128;
  }
  return { xs, lo, hi };
}
