#!/bin/sh
# Draws docs/spike-limits.png: the demo input against plim's output at spike
# limits 0, 10 and 255 (factor 1), side by side, over samples 50 to 350 with
# the spikes at 100 and 300. The output values are taken from plim's listing.
# Needs gnuplot (Debian: gnuplot-nox) and a build (cmake --build build).
#
# Usage: docs/make-picture.sh [BUILD_DIR]   (default build)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$build/make_demo" demo.u8
od -An -v -tu1 -w1 demo.u8 | awk '{ print NR - 1, $1 - 128 }' > input.dat
for limit in 0 10 255; do
  printf '1\n%s\n1\n' "$limit" | "$build/plim" demo.u8 out.u8 > /dev/null
  # The first block holds samples 0 to 19999: the record index is the sample.
  awk '{ print $1, $2 - 128 }' list > "limit-$limit.dat"
done

gnuplot <<'PLOT'
set terminal pngcairo size 1500,460 font "DejaVu Sans,11"
set output "spike-limits.png"
set multiplot layout 1,3 title "plim on the demo input, factor 1: input (grey) and output (blue)"
set xrange [50:350]
set yrange [-130:130]
set xlabel "sample"
set ylabel "sample value (byte - 128)"
set grid
set key bottom right
do for [limit in "0 10 255"] {
  set title sprintf("spike limit %s", limit)
  plot "input.dat" using 1:2 with lines lw 1.5 lc rgb "#aaaaaa" title "input", \
       sprintf("limit-%s.dat", limit) using 1:2 with lines lw 1.5 lc rgb "#1f5fbf" title "output"
  unset ylabel
}
unset multiplot
PLOT
cp spike-limits.png "$root/docs/spike-limits.png"
echo "wrote docs/spike-limits.png"
