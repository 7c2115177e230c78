# Sourced by the scripts that run one plim in a scratch folder, after they
# set `needs` to the command they cannot do without and `hint` to where it
# comes from: $plim is the program named first (build/plim by default) as
# a full path, and $work the scratch folder, made the current folder and
# removed when the script ends.
plim=$(realpath "${1:-build/plim}")
command -v "$needs" > /dev/null || {
  echo "$(basename "$0"): $needs ($hint) is needed" >&2
  exit 2
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
