#!/usr/bin/env bash
# Many files at once: 52 files of 16 MiB through plim one at a time, then
# through GNU parallel with one run per core, the median of five of each in
# milliseconds.
#
# Usage: bench/many_files.sh [PLIM]   (default build/plim; needs parallel)
set -euo pipefail

source "$(dirname "$0")/timing.sh"
needs=parallel hint="GNU parallel; Debian: parallel"
source "$(dirname "$0")/../tests/one_plim.sh"
mkdir out
for i in $(seq -w 1 52); do head -c 16777216 /dev/urandom > "f$i.u8"; done
export PLIM=$plim

one_at_a_time() {
  for f in *.u8; do printf '1 10 0' | "$PLIM" "$f" "out/$f" > /dev/null; done
}
side_by_side() {
  parallel 'printf "1 10 0" | "$PLIM" {} out/{} > /dev/null' ::: *.u8
}

echo "52 files of 16 MiB, $(nproc) cores, median of 5:"
echo "one at a time:       $(median_of_five_ms one_at_a_time) ms"
echo "parallel, one a core: $(median_of_five_ms side_by_side) ms"
