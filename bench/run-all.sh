#!/usr/bin/env bash
# Runs every whole-process benchmark against the built program and prints their summary lines together.
# Usage: QUORVEL=build/quorvel bench/run-all.sh   (builds nothing)
set -euo pipefail
BENCH_DIR="$(cd "$(dirname "$0")" && pwd)"

BENCH_SUMMARY="$(mktemp)"
export BENCH_SUMMARY
trap 'rm -f "$BENCH_SUMMARY"' EXIT

machine() {
  echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(uname -sr)"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); net.core.somaxconn $(cat /proc/sys/net/core/somaxconn); ulimit -n hard $(ulimit -Hn)"
  echo "program: ${QUORVEL:-$BENCH_DIR/../build/quorvel}; $(node --version) for the server; $(hyperfine --version); $(curl --version | head -n1 | cut -d' ' -f1-2)"
}

machine
failed=()
for bench in startup key_show read_all overview overview_h2 activity addresses send completion; do
  echo
  echo "=== $bench"
  "$BENCH_DIR/$bench.sh" || failed+=("$bench")
done

echo
echo "=== summary"
machine
cat "$BENCH_SUMMARY"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
