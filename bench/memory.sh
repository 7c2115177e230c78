#!/usr/bin/env bash
# Peak memory of plim does not grow with the file: runs it under
# /usr/bin/time on sparse inputs of 1 MiB and 1 GiB (output to /dev/null) and
# on 1 MiB and 16 MiB with the listing on, and fails when a larger input's
# peak resident set is more than 512 KiB above the smaller one's. Then one
# run over a sparse input past 4 GiB checks that the last progress message
# gives the right byte position past 2^32.
#
# Usage: bench/memory.sh [PLIM]   (default build/plim)
set -euo pipefail

needs=/usr/bin/time hint="Debian: time"
source "$(dirname "$0")/../tests/one_plim.sh"

sparse() { rm -f "$1"; truncate -s "$2" "$1"; }

# peak KIB INPUT OUTPUT ANSWERS: the peak resident set of one run, in KiB.
peak() {
  printf "$3" > answers
  /usr/bin/time -o time.txt -f %M "$plim" "$1" "$2" < answers > stdout
  cat time.txt
}

status=0
check() {
  local name=$1 small=$2 large=$3
  printf '%-28s %8s KiB %8s KiB  difference %5s KiB\n' "$name" "$small" "$large" $((large - small))
  if ((large - small > 512)); then
    echo "memory.sh: peak memory grows with the input" >&2
    status=1
  fi
}

sparse in-1m $((1 << 20))
sparse in-1g $((1 << 30))
check "filter, 1 MiB vs 1 GiB" \
  "$(peak in-1m /dev/null '0.7\n10\n0\n')" "$(peak in-1g /dev/null '0.7\n10\n0\n')"

sparse in-16m $((16 << 20))
small=$(peak in-1m /dev/null '0.7\n10\n1\n')
large=$(peak in-16m /dev/null '0.7\n10\n1\n')
rm -f list
check "with listing, 1 MiB vs 16 MiB" "$small" "$large"

size=$(((4 << 30) + 12345))
sparse in-4g "$size"
printf '1\n255\n0\n' | "$plim" in-4g /dev/null > stdout
want="Reading input file at byte $((size / 20000 * 20000))"
got=$(tail -n 3 stdout | head -n 1)
if [ "$got" = "$want" ]; then
  echo "past 4 GiB: last message \"$got\""
else
  echo "memory.sh: past 4 GiB the last message is \"$got\", not \"$want\"" >&2
  status=1
fi
exit $status
