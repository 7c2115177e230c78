#!/bin/sh
# The demo run: makes the demo input examples/demo.u8 (three seconds of a tone
# at 8000 samples per second with a spike every 200 samples) and runs plim on
# it with the answers piped in: factor 1, spike limit 10, listing on. The
# filtered file and the listing land beside it, in examples/.
#
# Usage: examples/demo.sh [BUILD_DIR]   (default build; build it first)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cd "$root/examples"
"$build/make_demo" demo.u8
echo "plim demo.u8 demo-filtered.u8, answering 1 (factor), 10 (spike limit), 1 (listing):"
echo
printf '1\n10\n1\n' | "$build/plim" demo.u8 demo-filtered.u8
echo
echo "--- examples/: input, filtered output, listing"
ls -l demo.u8 demo-filtered.u8 list
echo "--- the first lines of the listing (index in block, filtered value)"
head -n 4 list
