#!/usr/bin/env bash
# Runs plim under valgrind on a few runs, listing on and off and some error
# paths, and fails on any invalid access or leak (valgrind's own exit status
# 99) or on an exit status other than the run's own.
#
# Usage: tests/valgrind.sh [PLIM]   (default build/plim)
set -euo pipefail

needs=valgrind hint="Debian: valgrind"
source "$(dirname "$0")/one_plim.sh"
head -c 50000 /dev/urandom > in

failed=0
# run NAME EXPECTED_STATUS ANSWERS ARGS...
run() {
  local name=$1 want=$2 answers=$3 got=0
  shift 3
  printf "$answers" | valgrind -q --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect "$plim" "$@" > stdout 2> stderr || got=$?
  if [ "$got" = "$want" ]; then
    echo "ok    $name (exit $got)"
  else
    echo "FAIL  $name: exit $got, expected $want"
    cat stderr
    failed=1
  fi
  rm -f list out
}

run "listing on" 0 '0.7\n10\n1\n' in out
run "listing off" 0 '300\n-3\n0\n' in out
run "missing input" 1 '' nosuch out
run "no answer" 1 '' in out
run "factor overflow" 3 '1e39\n' in out
run "product out of range" 3 'nan\n10\n0\n' in out
run "output on a full disk" 1 '1\n10\n0\n' in /dev/full
exit $failed
