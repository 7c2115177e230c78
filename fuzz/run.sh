#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from the committed seed corpus
# and fails on any finding. New inputs go to a scratch folder, so the
# committed corpus is left as it is.
#
# Usage: fuzz/run.sh BUILD_DIR [SECONDS]   (default 60 seconds a target)
# Build first with clang:
#   CXX=clang++ cmake -S . -B build-fuzz -DPLIM_FUZZ=ON -DBUILD_TESTING=OFF -DPLIM_BENCHMARKS=OFF
#   cmake --build build-fuzz
set -euo pipefail

build=$(realpath "$1")
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for target in filter_fuzz answers_fuzz; do
  name=${target%_fuzz}
  mkdir -p "$work/$name"
  if "$build/$target" -max_total_time="$seconds" -max_len=40100 \
    -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/$name" "$here/corpus/$name" > "$work/$target.log" 2>&1; then
    runs=$(grep -o 'number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$')
    echo "ok    $target: $runs runs in ${seconds} s, no finding"
  else
    echo "FAIL  $target:"
    tail -n 40 "$work/$target.log"
    for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
      [ -e "$artifact" ] && { echo "input (hex):"; od -An -tx1 "$artifact" | head -20; }
    done
    status=1
  fi
done
exit $status
