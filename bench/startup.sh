#!/usr/bin/env bash
# Start-up cost of commands that make no request: wall time (hyperfine, no shell) and peak RSS.
# Targets: under 3 ms wall (the median, so that a stray pause of a busy machine does not decide) and under
# 8 MB peak each.
# Usage: QUORVEL=build/quorvel bench/startup.sh
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

# No key anywhere: an empty configuration folder and no QUORVEL_API_KEY. No case reaches the network, and the
# URL points at a closed local port in case one ever did.
unset QUORVEL_API_KEY
export QUORVEL_API_URL="http://127.0.0.1:9/v1"

names=("--version" "--help" "plan --bogus" "plan (no key)")
args=("--version" "--help" "plan --bogus" "plan")

hf=(hyperfine -N --warmup 20 --min-runs 300 -i --export-json "$BENCH_TMP/startup.json")
for i in "${!names[@]}"; do hf+=(--command-name "quorvel ${names[$i]}" "$QUORVEL ${args[$i]}"); done
"${hf[@]}"

echo
echo "| command | median ms | mean ms | ± ms | min ms | max ms | peak RSS MB | median < 3 ms | RSS < 8 MB |"
echo "|---|---|---|---|---|---|---|---|---|"
for i in "${!names[@]}"; do
  read -r mean median sd min max < <(hf_ms "$BENCH_TMP/startup.json" "$i")
  # shellcheck disable=SC2086  # the arguments split on purpose
  kib="$(peak_rss_kib 10 "$QUORVEL" ${args[$i]})"
  mb="$(node -e 'console.log((process.argv[1] / 1024).toFixed(1))' "$kib")"
  echo "| quorvel ${names[$i]} | $median | $mean | $sd | $min | $max | $mb | $(within "$median" 3) | $(within "$mb" 8) |"
  summary "startup   quorvel ${names[$i]}: median ${median} ms, mean ${mean} ms (< 3 ms: $(within "$median" 3)); peak ${mb} MB (< 8 MB: $(within "$mb" 8))"
done
print_summary
