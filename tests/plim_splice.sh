#!/usr/bin/env bash
# plim-splice run as its user runs it: it takes the bytes at the positions
# listed and no other, in any order and with CR LF line ends, and each
# refusal (too few arguments, a missing file, a bad position, a position
# past the end, files of two lengths, OUTPUT naming an input) is told on
# standard error with its reason, with status 1, leaving OUTPUT as it was.
#
# Usage: tests/plim_splice.sh PLIM_SPLICE
set -euo pipefail
splice=$(realpath "${1:-build/plim-splice}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

failed=0
fail() {
  echo "FAIL  $1"
  failed=1
}

head -c 50000 /dev/zero > original
head -c 50000 /dev/urandom > replacement
# The bytes a splice of `positions` should give, by another way: dd once a
# position.
expected() {
  cp original expected
  while read -r at || [ -n "$at" ]; do
    at=${at%$'\r'}
    dd if=replacement of=expected bs=1 skip="$at" seek="$at" count=1 conv=notrunc status=none
  done < "$1"
}

# The positions: none, one at either end, a block's last byte, out of
# order, one listed twice, CR LF, no line end after the last.
printf '' > none
printf '0\n49999\n' > ends
printf '19999\n7\n30000\n7\n' > unordered
printf '5\r\n6\r\n' > crlf
printf '123\n456' > unended
for positions in none ends unordered crlf unended; do
  expected "$positions"
  if ! "$splice" original replacement "$positions" out 2> stderr; then
    fail "$positions: status $? ($(cat stderr))"
  elif ! cmp -s out expected; then
    fail "$positions: not the bytes listed alone"
  else
    echo "ok    $positions: the bytes listed, and no others"
  fi
done

# Each refusal: its reason on standard error, status 1, OUTPUT untouched.
printf 'kept' > kept
head -c 10 /dev/zero > short
printf '1\nx2\n' > bad
printf '\n' > empty-line
printf '50000\n' > past
refuse() {
  local what=$1 reason=$2
  shift 2
  local status=0
  "$splice" "$@" 2> stderr > /dev/null || status=$?
  if [ "$status" != 1 ]; then
    fail "$what: status $status"
  elif ! grep -q -- "^plim-splice: $reason" stderr; then
    fail "$what: said '$(cat stderr)'"
  elif [ "$(cat kept)" != kept ]; then
    fail "$what: OUTPUT changed"
  else
    echo "ok    $what: $(head -n 1 stderr)"
  fi
}
refuse "too few arguments" "expected 4 arguments, got 3" original replacement ends
refuse "a missing original" "cannot open ORIGINAL 'missing': No such file or directory" missing replacement ends kept
refuse "a missing replacement" "cannot open REPLACEMENT 'missing': No such file or directory" original missing ends kept
refuse "missing positions" "cannot open POSITIONS 'missing': No such file or directory" original replacement missing kept
refuse "two lengths" "REPLACEMENT 'short' is 10 bytes, ORIGINAL 'original' 50000" original short ends kept
refuse "a bad position" "POSITIONS 'bad' line 2: 'x2' is not a position" original replacement bad kept
refuse "an empty line" "POSITIONS 'empty-line' line 1: '' is not a position" original replacement empty-line kept
refuse "a position past the end" "POSITIONS 'past' line 1: position 50000 is past the end of ORIGINAL (50000 bytes)" original replacement past kept
cp original same
refuse "OUTPUT the original" "OUTPUT 'same' is the same file as ORIGINAL 'same'" same replacement ends same
cmp -s same original || fail "OUTPUT the original: the original changed"
ln -s replacement linked
refuse "OUTPUT the replacement by another name" "OUTPUT 'linked' is the same file as REPLACEMENT 'replacement'" original replacement ends linked
refuse "OUTPUT the positions" "OUTPUT 'ends' is the same file as POSITIONS 'ends'" original replacement ends ends
exit $failed
