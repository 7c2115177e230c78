#!/usr/bin/env bash
# A static plim needs nothing around it: `file` calls it statically linked,
# and run in an empty root (a chroot holding the binary and the run's files
# alone; for another processor, its emulator started without a library
# path, in a folder holding the same) it writes the same output, listing,
# dialogue and exit status as a reference build.
#
# Usage: tests/static_binary.sh STATIC_PLIM REFERENCE_PLIM [EMULATOR]
# The chroot needs root; elsewhere the script says so and exits with 77.
set -euo pipefail
source "$(dirname "$0")/two_plims.sh"
static=$first
reference=$second
emulator=$third

description=$(file -b "$static")
echo "file: $description"
case $description in
  *"statically linked"* | *"static-pie linked"*) ;;
  *) echo "FAIL  $static is not statically linked"; exit 1 ;;
esac
if [ -z "$emulator" ] && [ "$(id -u)" != 0 ]; then
  echo "skip  the empty-root run needs root for chroot"
  exit 77
fi

mkdir "$work/root" "$work/reference"
cp "$static" "$work/root/plim"
head -c 45001 /dev/urandom > "$work/root/in"
cp "$work/root/in" "$work/reference/in"
printf '0.7 10 1' > "$work/answers"

status=0
if [ -z "$emulator" ]; then
  chroot "$work/root" /plim in out < "$work/answers" > "$work/static.out" || status=$?
else
  (cd "$work/root" && $emulator ./plim in out < "$work/answers" > "$work/static.out") || status=$?
fi
(cd "$work/reference" && "$reference" in out < "$work/answers" > "$work/reference.out")

failed=0
[ "$status" = 0 ] || { echo "FAIL  the static plim exited with $status"; failed=1; }
for file in root/out root/list static.out; do
  other=${file/root/reference}
  other=${other/static.out/reference.out}
  if cmp -s "$work/$file" "$work/$other"; then
    echo "ok    $file is the same as the reference build's"
  else
    echo "FAIL  $file differs from the reference build's"
    failed=1
  fi
done
ls "$work/root" | tr '\n' ' ' | sed 's/^/      the empty root held: /; s/ $/\n/'
exit $failed
