# Shared by the shell tests: a temporary folder, the program on PATH as "quorvel", and expectations.
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
ln -s "$program" "$work/bin/quorvel"
export PATH="$work/bin:$PATH"
# No key and no API: completion of commands and flags must not need either.
unset QUORVEL_API_KEY QUORVEL_API_URL
export XDG_CONFIG_HOME="$work/config"
failures=0

# expect NAME EXPECTED ACTUAL
expect() {
  if [[ $2 == "$3" ]]; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    echo "  expected: $(printf '%q' "$2")"
    echo "  actual:   $(printf '%q' "$3")"
    failures=$((failures + 1))
  fi
}

finish() {
  [[ $failures -eq 0 ]] || { echo "$failures failed"; exit 1; }
}
