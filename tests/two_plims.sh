# Sourced by the scripts that compare two builds of plim: takes their paths
# as full paths (the scripts run them from other folders) and the optional
# third word, and makes a scratch folder, $work, that goes when the script
# ends.
first=$(realpath "$1")
second=$(realpath "$2")
third=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
