#!/usr/bin/env bash
# The SoX workflow, for real: a WAV file becomes raw 8-bit mono with sox,
# gets clicks (full-scale single-sample spikes) written into it, goes through
# plim, and becomes a WAV file again. Checked by measurement with sox's own
# statistics on what is left of the clicks, the difference from the clean
# tone: the length is kept, each click is cut to its neighbours' average plus
# the spike limit, and what spreads to the two neighbours is at most half the
# click, so the largest difference falls to half or less.
#
# Usage: tests/sox_round_trip.sh PLIM
# Exits 77, which CTest reports as skipped, where sox is not installed.
set -euo pipefail

plim=$(realpath "$1")
if ! command -v sox > /dev/null || ! command -v soxi > /dev/null; then
  echo "skipped: sox is not installed (Debian: apt-get install sox)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A user's WAV file: two seconds of a 16-bit tone at 11025 samples a second.
sox -n -r 11025 -c 1 -b 16 tone.wav synth 2 sine 300 vol 0.4

# The three commands a user runs.
sox tone.wav -t u8 -c 1 clean.u8
cp clean.u8 clicked.u8
for at in 1000 5000 9001 13000 17777 20001; do  # clicks, two across a block end
  printf '\377' | dd of=clicked.u8 bs=1 seek=$at conv=notrunc status=none
done
printf '1\n10\n0\n' | "$plim" clicked.u8 filtered.u8 > /dev/null
sox -t u8 -r 11025 -c 1 filtered.u8 filtered.wav

sox -t u8 -r 11025 -c 1 clicked.u8 clicked.wav
sox -t u8 -r 11025 -c 1 clean.u8 clean8.wav

# stat NAME FILE: one figure of sox's "stat" effect.
stat_of() { sox "$2" -n stat 2>&1 | awk -v n="$1" -F: '$1 == n { gsub(/ /, "", $2); print $2 }'; }

failed=0
expect() {
  if awk "BEGIN { exit !($2) }"; then
    echo "ok    $1"
  else
    echo "FAIL  $1 ($2)"
    failed=1
  fi
}

samples_in=$(soxi -s tone.wav)
samples_out=$(soxi -s filtered.wav)
expect "the length is kept: $samples_out samples" "$samples_out == $samples_in"

# The peak of A - B, halved so that the mix cannot clip.
residual_peak() {
  sox -m -v 0.5 "$1" -v -0.5 "$2" residual.wav
  local top bottom
  top=$(stat_of "Maximum amplitude" residual.wav)
  bottom=$(stat_of "Minimum amplitude" residual.wav)
  awk -v t="$top" -v b="$bottom" 'BEGIN { print (t > -b ? t : -b) }'
}

clicks=$(residual_peak clicked.wav clean8.wav)
left=$(residual_peak filtered.wav clean8.wav)
expect "the clicks stand out from the tone by $clicks" "$clicks > 0.4"
expect "after plim, at most $left of them is left" "$left <= 0.55 * $clicks"
exit $failed
