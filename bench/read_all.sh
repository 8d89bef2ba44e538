#!/usr/bin/env bash
# Reading a long list: `quorvel overview -o json` pages through 400 pages of 250 domains and prints every item
# as one indented array; against it, one curl process fetching the same 400 URLs over one kept-alive connection.
# Both run in alternating rounds (hf_rounds), 24 timed runs each.
# Targets: within 1.3x of curl's time; quorvel's peak RSS under 4x the bytes of JSON it received.
# Usage: QUORVEL=build/quorvel PAGES=400 bench/read_all.sh
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
PAGES="${PAGES:-400}"
BENCH_PREBUILD_PAGES="$PAGES" start_server

export QUORVEL_API_URL="$BASE/p$PAGES/v1" QUORVEL_API_KEY="k"

# The URLs quorvel asks for, in its order, each saved nowhere.
config="$BENCH_TMP/curl.config"
listing_config "$QUORVEL_API_URL/domains" "$config" "$PAGES"

# One counted run of each: the connections opened, the requests made and the JSON bytes received.
reset_stats
"$QUORVEL" overview -o json >"$BENCH_TMP/out.json" || { echo "quorvel overview -o json failed against $BASE" >&2; exit 1; }
q_conns="$(stat_value connections)" q_reqs="$(stat_value requests)" bytes="$(stat_value body_bytes)"
reset_stats
curl --config "$config"
c_conns="$(stat_value connections)" c_reqs="$(stat_value requests)"
items="$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).length)' "$BENCH_TMP/out.json")"
[ "$items" -eq $((PAGES * 250)) ] || { echo "quorvel printed $items items, not $((PAGES * 250))" >&2; exit 1; }

hf_rounds "$BENCH_TMP/read_all.json" 6 4 \
  "quorvel overview -o json" "$QUORVEL overview -o json" \
  "curl --config ($PAGES URLs)" "curl --config $config"

read -r q_mean q_median q_sd q_min q_max < <(hf_ms "$BENCH_TMP/read_all.json" 0)
read -r c_mean c_median c_sd c_min c_max < <(hf_ms "$BENCH_TMP/read_all.json" 1)
r_median="$(ratio "$q_median" "$c_median")"
q_kib="$(peak_rss_kib 5 "$QUORVEL" overview -o json)"
c_kib="$(peak_rss_kib 5 curl --config "$config")"
rss_ratio="$(ratio "$((q_kib * 1024))" "$bytes")"

echo
echo "JSON received: $bytes bytes ($(mb "$bytes") MB) in $PAGES pages; quorvel printed $items items"
echo
echo "| command | median ms | mean ms | ± ms | min ms | max ms | peak RSS MB | connections | requests |"
echo "|---|---|---|---|---|---|---|---|---|"
echo "| quorvel overview -o json | $q_median | $q_mean | $q_sd | $q_min | $q_max | $(mb "$((q_kib * 1024))") | $q_conns | $q_reqs |"
echo "| curl --config ($PAGES URLs) | $c_median | $c_mean | $c_sd | $c_min | $c_max | $(mb "$((c_kib * 1024))") | $c_conns | $c_reqs |"
summary "read all  $PAGES pages: quorvel ${q_median} ms vs curl ${c_median} ms (medians): ${r_median}x (<= 1.3x: $(within "$r_median" 1.3)); connections quorvel $q_conns, curl $c_conns"
summary "read all  peak RSS $(mb "$((q_kib * 1024))") MB for $(mb "$bytes") MB of JSON: ${rss_ratio}x (< 4x: $(within "$rss_ratio" 4))"
print_summary
