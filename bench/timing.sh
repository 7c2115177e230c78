# Sourced by the benchmark scripts: how long a command takes, and the median
# of such times. The command's own output must go elsewhere, since its time
# is what stands on standard output.

# Microseconds taken by the command.
elapsed() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The median of five runs of the command, in milliseconds.
median_of_five_ms() {
  for _ in 1 2 3 4 5; do
    echo $(($(elapsed "$@") / 1000))
  done | median
}
