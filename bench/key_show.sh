#!/usr/bin/env bash
# One authenticated request end to end: `quorvel key show` against curl fetching the same account answer from
# the local server. Target: quorvel within 1.2x of curl.
# Usage: QUORVEL=build/quorvel bench/key_show.sh
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
start_server

export QUORVEL_API_URL="$BASE/v1" QUORVEL_API_KEY="k"

# Fails here, with a message, rather than inside hyperfine when the program cannot reach the server.
"$QUORVEL" key show >/dev/null || { echo "quorvel key show failed against $BASE" >&2; exit 1; }

hyperfine -N --warmup 20 --min-runs 200 --export-json "$BENCH_TMP/key_show.json" \
  --command-name "quorvel key show" "$QUORVEL key show" \
  --command-name "curl" "curl -s -H 'Authorization: Bearer k' $BASE/v1/account"

read -r q_mean q_median q_sd q_min q_max < <(hf_ms "$BENCH_TMP/key_show.json" 0)
read -r c_mean c_median c_sd c_min c_max < <(hf_ms "$BENCH_TMP/key_show.json" 1)
r_median="$(ratio "$q_median" "$c_median")"
r_mean="$(ratio "$q_mean" "$c_mean")"
q_kib="$(peak_rss_kib 10 "$QUORVEL" key show)"
c_kib="$(peak_rss_kib 10 curl -s -H 'Authorization: Bearer k' "$BASE/v1/account")"

echo
echo "| command | median ms | mean ms | ± ms | min ms | max ms | peak RSS MB |"
echo "|---|---|---|---|---|---|---|"
echo "| quorvel key show | $q_median | $q_mean | $q_sd | $q_min | $q_max | $(ratio "$q_kib" 1024) |"
echo "| curl -s -H 'Authorization: Bearer k' …/v1/account | $c_median | $c_mean | $c_sd | $c_min | $c_max | $(ratio "$c_kib" 1024) |"
summary "key show  quorvel ${q_median} ms vs curl ${c_median} ms (medians): ${r_median}x (mean ${r_mean}x) (<= 1.2x: $(within "$r_median" 1.2))"
print_summary
