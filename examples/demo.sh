#!/bin/sh
# Runs plim on the demo input: factor 1, spike limit 10, listing on.
# Works in build/demo/, so the list file lands there. Run from the repo root
# after building (cmake -S . -B build && cmake --build build).
set -e
build=${1:-build}
mkdir -p "$build/demo"
"$build/make_demo" "$build/demo/demo.u8"
cd "$build/demo"
printf '1\n10\n1\n' | ../plim demo.u8 demo-filtered.u8
echo
echo "--- in $build/demo:"
ls -l demo.u8 demo-filtered.u8 list
echo "--- first records of list:"
head -n 5 list
