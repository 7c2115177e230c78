// The waveform's columns: a wide view of a stream drawn as one column a
// pixel or so, each the least and greatest sample of its stretch, about
// 128. The module works them out over the sound it holds (plim_columns);
// envelope() works them out here over samples held by the page's scripts,
// and the large file's worker from its output's envelope. All lay the
// columns out as columnFrom says.

// The first sample of column `c` of `count` over [from, to).
export const columnFrom = (c, from, to, count) => from + Math.floor((c * (to - from)) / count);

// `count` columns over [from, to), each at least a sample wide:
// { xs (each column's first sample), lo, hi } about 128, with
// `extremes(a, b, pair)` writing the least and greatest byte of column
// [a, b) into `pair`.
export function columnsOver(from, to, count, extremes) {
  const xs = new Float64Array(count);
  const lo = new Float64Array(count);
  const hi = new Float64Array(count);
  const pair = [255, 0];
  for (let c = 0; c < count; c++) {
    const a = columnFrom(c, from, to, count);
    extremes(a, Math.max(a + 1, columnFrom(c + 1, from, to, count)), pair);
    xs[c] = a;
    lo[c] = pair[0] - 128;
    hi[c] = pair[1] - 128;
  }
  return { xs, lo, hi };
}

// Min and max of samples[from, to) in `count` columns.
export const envelope = (samples, from, to, count) =>
  columnsOver(from, to, count, (a, b, pair) => {
    let min = 255;
    let max = 0;
    for (let i = a; i < b; i++) {
      const v = samples[i];
      if (v < min) min = v;
      if (v > max) max = v;
    }
    pair[0] = min;
    pair[1] = max;
  });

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
