#!/usr/bin/env bash
# The filter's speed on the 32-bit builds against the 64-bit build of the
# same family, each run under its qemu-user emulator on one 64 MiB input at
# factor 0.7, limit 10: the milliseconds of a whole run, the median of five.
# Emulated timings say nothing absolute; the ratio within a family is the
# figure. Each PLIM is a static build, named with its emulator, for example
#
#   bench/emulated.sh qemu-x86_64=build-static/plim \
#     qemu-i386=build-static-i686-linux-gnu/plim \
#     qemu-aarch64=build-static-aarch64-linux-gnu/plim \
#     qemu-arm=build-static-arm-linux-gnueabihf/plim \
#     "qemu-arm -cpu cortex-r5f=build-static-arm-linux-gnueabihf/plim"
#
# (a Cortex-R5F has no NEON, so the armhf build runs its scalar unit there).
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 67108864 /dev/urandom > "$work/in"
printf '0.7 10 0' > "$work/answers"

source "$(dirname "$0")/timing.sh"

run_emulated() {
  # The emulator's words are split on purpose: "qemu-arm -cpu cortex-r5f".
  # shellcheck disable=SC2086
  $emulator "$plim" "$work/in" "$work/out" < "$work/answers" > /dev/null
}

printf '%-28s %s\n' "emulator" "64 MiB, median of 5 (ms)"
for pair in "$@"; do
  emulator=${pair%%=*}
  plim=$(realpath "${pair#*=}")
  printf '%-28s %s\n' "$emulator" "$(median_of_five_ms run_emulated)"
done
