#!/usr/bin/env bash
# The SoX workflows of docs/workflows.md, for real: a mono WAV file with clicks
# (full-scale single-sample spikes) becomes raw 8-bit samples with sox, goes
# through plim, and becomes a WAV file again at its own rate; a stereo one
# is split into its channels, each filtered, and merged again. Checked by
# measurement with sox's own statistics on what is left of the clicks, the
# difference from the clean tone: the rate and the length are kept, each
# click is cut to its neighbours' average plus the spike limit, and what
# spreads to the two neighbours is at most half the click, so the largest
# difference falls to half or less.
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

rate=22050

# A user's WAV file: two seconds of a 16-bit tone.
sox -n -r $rate -c 1 -b 16 tone.wav synth 2 sine 300 vol 0.4

# clicks RAW: writes full-scale one-sample clicks into a raw file, two of
# them across a block end.
clicks() {
  for at in 1000 5000 9001 13000 17777 20001; do
    printf '\377' | dd of="$1" bs=1 seek=$at conv=notrunc status=none
  done
}

# The mono workflow, as docs/workflows.md gives it, on a WAV file with clicks.
sox tone.wav -t u8 -c 1 clean.u8
cp clean.u8 clicked.u8
clicks clicked.u8
sox -t u8 -r "$(soxi -r tone.wav)" -c 1 clicked.u8 clicked-in.wav
sox clicked-in.wav -t u8 -c 1 in.u8
printf '1\n10\n0\n' | "$plim" in.u8 out.u8 > /dev/null
sox -t u8 -r "$(soxi -r clicked-in.wav)" -c 1 out.u8 filtered.wav
sox -t u8 -r $rate -c 1 clicked.u8 clicked.wav
sox -t u8 -r $rate -c 1 clean.u8 clean8.wav

# The stereo workflow, as docs/workflows.md gives it: a different tone on each
# channel, clicks in both, the channels split, filtered and merged.
sox -n -r $rate -c 1 -b 16 tone-right.wav synth 2 sine 440 vol 0.4
sox -M tone.wav tone-right.wav stereo-clean.wav
sox stereo-clean.wav -t u8 left-clean.u8 remix 1
sox stereo-clean.wav -t u8 right-clean.u8 remix 2
cp left-clean.u8 left-clicked.u8
cp right-clean.u8 right-clicked.u8
clicks left-clicked.u8
clicks right-clicked.u8
sox -M -t u8 -r $rate -c 1 left-clicked.u8 -t u8 -r $rate -c 1 right-clicked.u8 in.wav
rate_in=$(soxi -r in.wav)
sox in.wav -t u8 left.u8 remix 1
sox in.wav -t u8 right.u8 remix 2
printf '1\n10\n0\n' | "$plim" left.u8 left-out.u8 > /dev/null
printf '1\n10\n0\n' | "$plim" right.u8 right-out.u8 > /dev/null
sox -M -t u8 -r "$rate_in" -c 1 left-out.u8 -t u8 -r "$rate_in" -c 1 right-out.u8 out.wav
for side in left right; do
  sox -t u8 -r $rate -c 1 $side-clicked.u8 $side-clicked.wav
  sox -t u8 -r $rate -c 1 $side-clean.u8 $side-clean8.wav
done
sox out.wav filtered-left.wav remix 1
sox out.wav filtered-right.wav remix 2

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

expect "mono: the rate is kept: $(soxi -r filtered.wav)" "$(soxi -r filtered.wav) == $rate"
expect "mono: the length is kept: $(soxi -s filtered.wav) samples" \
  "$(soxi -s filtered.wav) == $(soxi -s tone.wav)"
expect "stereo: two channels, rate $(soxi -r out.wav)" \
  "$(soxi -c out.wav) == 2 && $(soxi -r out.wav) == $rate"
expect "stereo: the length is kept: $(soxi -s out.wav) samples" \
  "$(soxi -s out.wav) == $(soxi -s stereo-clean.wav)"

# The peak of A - B, halved so that the mix cannot clip.
residual_peak() {
  sox -m -v 0.5 "$1" -v -0.5 "$2" residual.wav
  local top bottom
  top=$(stat_of "Maximum amplitude" residual.wav)
  bottom=$(stat_of "Minimum amplitude" residual.wav)
  awk -v t="$top" -v b="$bottom" 'BEGIN { print (t > -b ? t : -b) }'
}

# what CLICKED CLEAN FILTERED: the clicks stand out, and after plim at most
# about half of them is left.
clicks_reduced() {
  local clicks left
  clicks=$(residual_peak "$2" "$3")
  left=$(residual_peak "$4" "$3")
  expect "$1: the clicks stand out from the tone by $clicks" "$clicks > 0.4"
  expect "$1: after plim, at most $left of them is left" "$left <= 0.55 * $clicks"
}
clicks_reduced mono clicked.wav clean8.wav filtered.wav
clicks_reduced "stereo left" left-clicked.wav left-clean8.wav filtered-left.wav
clicks_reduced "stereo right" right-clicked.wav right-clean8.wav filtered-right.wav
exit $failed
