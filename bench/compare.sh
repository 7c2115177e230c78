#!/usr/bin/env bash
# Times plim against the limits of the machine and against the tools a user
# would otherwise reach for, on one generated file that is in the page cache:
#   plim IN /dev/null        vs  dd if=IN of=/dev/null bs=20000  (read limit)
#   plim IN OUT              vs  dd if=IN of=OUT bs=20000        (read+write)
#   plim IN OUT, 0.7 / 255   vs  sox ... vol 0.7                 (pure volume)
#   plim with the listing    vs  od -An -v -tu1 -w1 IN > OUT.txt (one record a byte)
#   plim IN /dev/null, its dialogue on a terminal (a pseudo-terminal under
#   script)  vs  the same dialogue text saved earlier, cat to the same
#   terminal, then the same run with its dialogue to /dev/null (the floor:
#   the plain run plus moving the text across the terminal once)
#   plim SMALL20K OUT        vs  dd if=SMALL20K of=OUT bs=20000, per run,
#   over SMALL_RUNS runs a repetition: the cost of one small file, for
#   plim as built and, when STATIC_PLIM is given, for a static plim
#   plim.exe under Wine vs plim, with the listing, on a 64 MiB input (when
#   WINE_PLIM names a Windows build; Wine's server should be running, as
#   `wineserver -p` and `wineboot` leave it, so that no run pays its start)
# The two sides of a pair run alternately, REPS times each. Before every run,
# outside the timing, the output files are deleted (emptying an existing file
# costs as much again and would hide the difference) and the dirty pages of
# the run before are written back with sync, so that no run pays for another.
# Prints the medians and the ratio plim / peer (below 1: plim is faster).
#
# Usage: bench/compare.sh [PLIM [STATIC_PLIM]]   (default build/plim)
# Environment: SIZE_MIB (input size, default 256), LIST_MIB (input of the
# listing pair, default 16), REPS (default 7), SMALL_RUNS (runs of a small
# file a repetition, default 100), WINE_PLIM (a plim.exe).
set -euo pipefail
source "$(dirname "$0")/timing.sh"

plim=$(realpath "${1:-build/plim}")
static_plim=${2:+$(realpath "$2")}
small_runs=${SMALL_RUNS:-100}
size_mib=${SIZE_MIB:-256}
list_mib=${LIST_MIB:-16}
reps=${REPS:-7}
for tool in dd od sox script; do
  command -v "$tool" > /dev/null || { echo "compare.sh: $tool is needed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((size_mib << 20)) /dev/urandom > in
head -c $((list_mib << 20)) in > small
head -c 20000 in > small20k
if [ -n "${WINE_PLIM:-}" ]; then
  wine_plim=$(realpath "$WINE_PLIM")
  head -c $((64 << 20)) /dev/urandom > in64
fi
printf '0.7\n10\n0\n' > answers
cat in small > /dev/null
printf '0.7\n10\n0\n' | "$plim" in /dev/null > dialogue.txt


plim_null()   { printf '0.7\n10\n0\n' | "$plim" in /dev/null > /dev/null; }
dd_null()     { dd if=in of=/dev/null bs=20000 status=none; }
plim_file()   { printf '0.7\n10\n0\n' | "$plim" in out > /dev/null; }
dd_file()     { dd if=in of=out bs=20000 status=none; }
plim_volume() { printf '0.7\n255\n0\n' | "$plim" in out > /dev/null; }
sox_volume()  { sox -D -t u8 -r 8000 -c 1 in -t u8 out vol 0.7; }
plim_list()   { printf '1\n10\n1\n' | "$plim" small out > /dev/null; }
od_list()     { od -An -v -tu1 -w1 small > out.txt; }
on_terminal() { script -q -e -c "$1" /dev/null < /dev/null > /dev/null; }
plim_tty()    { on_terminal "printf '0.7\n10\n0\n' | '$plim' in /dev/null"; }
floor_tty()   { on_terminal "cat dialogue.txt; printf '0.7\n10\n0\n' | '$plim' in /dev/null > /dev/null"; }

# The small-file pair runs each side many times, answers from a file, so
# that no extra process is started for plim.
small_runs_of() { local i; for ((i = 0; i < small_runs; i++)); do "$1" small20k out < answers > /dev/null; done; }
small_plim()    { small_runs_of "$plim"; }
small_static()  { small_runs_of "$static_plim"; }
small_dd()      { local i; for ((i = 0; i < small_runs; i++)); do dd if=small20k of=out bs=20000 status=none; done; }

wine_list()     { printf '0.7\n10\n1\n' | wine "$wine_plim" in64 out > /dev/null; }
native_list()   { printf '0.7\n10\n1\n' | "$plim" in64 out > /dev/null; }

clean() { rm -f out out.txt list; sync; }

# compare NAME PLIM_FUNCTION PEER_FUNCTION [RUNS]: the times are per run of
# the RUNS (default 1) that each call makes.
compare() {
  local name=$1 ours=$2 theirs=$3 runs=${4:-1} a=() b=() i
  for ((i = 0; i < reps; i++)); do
    clean; a+=("$(elapsed "$ours")")
    clean; b+=("$(elapsed "$theirs")")
  done
  clean
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  awk -v n="$name" -v a="$ma" -v b="$mb" -v r="$runs" \
    'BEGIN { printf "%-34s %10.2f %10.2f %8.3f\n", n, a / 1000 / r, b / 1000 / r, a / b }'
}

echo "input ${size_mib} MiB (listing pair ${list_mib} MiB), ${reps} runs each, medians"
printf '%-34s %10s %10s %8s\n' "pair (plim vs peer)" "plim ms" "peer ms" "ratio"
compare "read: plim IN /dev/null vs dd" plim_null dd_null
compare "read+write: plim IN OUT vs dd" plim_file dd_file
compare "volume 0.7: plim vs sox" plim_volume sox_volume
compare "listing: plim vs od" plim_list od_list
compare "terminal: plim vs cat + plim" plim_tty floor_tty
compare "small file: plim vs dd, per run" small_plim small_dd "$small_runs"
if [ -n "$static_plim" ]; then
  compare "small file: static plim vs dd" small_static small_dd "$small_runs"
fi
if [ -n "${WINE_PLIM:-}" ]; then
  compare "listing 64 MiB: Wine plim.exe vs plim" wine_list native_list
fi
