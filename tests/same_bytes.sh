#!/usr/bin/env bash
# Two builds of plim (say the native one and a cross-built one run under
# emulation) give the same bytes: both run on the same inputs with the same
# answers, and their output files, listings, dialogues, standard error and
# exit statuses are compared byte for byte. With "crlf", B is a Windows
# build, whose text (the listing, the dialogue, standard error) ends its
# lines in CR LF: it must then equal A's with each LF written as CR LF.
#
# Usage: tests/same_bytes.sh PLIM_A PLIM_B [crlf]
set -euo pipefail
source "$(dirname "$0")/two_plims.sh"
a=$first
b=$second
line_ends=$third
cd "$work"
head -c 45001 /dev/urandom > random
awk 'BEGIN { for (i = 0; i < 30000; i++) printf "%c", 128 + int(100 * sin(i / 9)) }' > tone

failed=0
for input in random tone; do
  differ=0
  for answers in '0.7 10 1' '1 255 1' '300 -3 1' '-0.3 0 1' '2.5 127 1' \
      '0x1.000004p17 1000 1' '1e-3 -32768 1' '65536.5 256 1'; do
    for side in a b; do
      mkdir -p "$side"
      plim=${!side}
      (cd "$side" && echo "$answers" | "$plim" "../$input" out > stdout 2> stderr; echo $? > status)
    done
    for file in list stdout stderr; do
      if [ "$line_ends" = crlf ]; then
        perl -pe 's/\n/\r\n/' "a/$file" > "a/$file.crlf"
        mv "a/$file.crlf" "a/$file"
      fi
    done
    for file in out list stdout stderr status; do
      if ! cmp -s "a/$file" "b/$file"; then
        echo "FAIL  $input, answers $answers: $file differs"
        differ=1
      fi
    done
  done
  if [ $differ = 0 ]; then
    echo "ok    $input: the same bytes for every setting"
  fi
  failed=$((failed | differ))
done
exit $failed
