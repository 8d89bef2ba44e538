#!/usr/bin/env bash
# A domain's aliases: `quorvel addresses show D -o json` and the text table over 400 pages of 250 aliases, against
# one curl process fetching the same 400 URLs over one kept-alive connection; and `quorvel addresses pause`
# (one filtered listing, then one PUT) against one curl process making the same two requests.
# The listings run in alternating rounds (hf_rounds), 24 timed runs each.
# Targets: JSON within 1.3x of curl, peak RSS under 4x the JSON received; the table within 1.5x; pause within 1.3x.
# Usage: QUORVEL=build/quorvel PAGES=400 bench/addresses.sh
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
PAGES="${PAGES:-400}"
BENCH_PREBUILD_ALIAS_PAGES="$PAGES" start_server

DOMAIN="bench.example.com"
export QUORVEL_API_URL="$BASE/p$PAGES/v1" QUORVEL_API_KEY="k"
aliases="$QUORVEL_API_URL/domains/$DOMAIN/aliases"

# The URLs quorvel asks for, in its order, each saved nowhere.
list_config="$BENCH_TMP/list.config"
listing_config "$aliases" "$list_config" "$PAGES"

# The two requests of a pause: the filtered listing, then the PUT of the change set.
pause_config="$BENCH_TMP/pause.config"
cat >"$pause_config" <<CONFIG
silent
header = "Authorization: Bearer k"
url = "$aliases?limit=250&query=user-000123"
output = "/dev/null"
next
header = "Authorization: Bearer k"
header = "Content-Type: application/json"
request = "PUT"
data = "{\"enabled\":false,\"paused_handling\":\"bounce\"}"
url = "$aliases/124"
output = "/dev/null"
CONFIG

# One counted run of each: connections, requests and the JSON bytes received; and what was printed.
reset_stats
"$QUORVEL" addresses show "$DOMAIN" -o json >"$BENCH_TMP/out.json"
q_conns="$(stat_value connections)" q_reqs="$(stat_value requests)" bytes="$(stat_value body_bytes)"
reset_stats
curl --config "$list_config"
c_conns="$(stat_value connections)"
items="$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).length)' "$BENCH_TMP/out.json")"
[ "$items" -eq $((PAGES * 250)) ] || { echo "quorvel printed $items items, not $((PAGES * 250))" >&2; exit 1; }
rows="$("$QUORVEL" addresses show "$DOMAIN" | wc -l)"
[ "$rows" -eq $((PAGES * 250 + 1)) ] || { echo "the table has $rows lines, not $((PAGES * 250 + 1))" >&2; exit 1; }
reset_stats
"$QUORVEL" addresses pause "user-000123@$DOMAIN" >/dev/null
p_conns="$(stat_value connections)" p_reqs="$(stat_value requests)"
[ "$p_reqs" -eq 2 ] || { echo "pause made $p_reqs requests, not 2" >&2; exit 1; }

hf_rounds "$BENCH_TMP/list.json" 6 4 \
  "quorvel addresses show -o json" "$QUORVEL addresses show $DOMAIN -o json" \
  "quorvel addresses show (table)" "$QUORVEL addresses show $DOMAIN" \
  "curl --config ($PAGES URLs)" "curl --config $list_config"
hyperfine -N --warmup 3 --min-runs 30 --export-json "$BENCH_TMP/pause.json" \
  --command-name "quorvel addresses pause" "$QUORVEL addresses pause user-000123@$DOMAIN" \
  --command-name "curl --config (GET, PUT)" "curl --config $pause_config"

read -r j_mean j_median j_sd j_min j_max < <(hf_ms "$BENCH_TMP/list.json" 0)
read -r t_mean t_median t_sd t_min t_max < <(hf_ms "$BENCH_TMP/list.json" 1)
read -r c_mean c_median c_sd c_min c_max < <(hf_ms "$BENCH_TMP/list.json" 2)
read -r p_mean p_median p_sd p_min p_max < <(hf_ms "$BENCH_TMP/pause.json" 0)
read -r pc_mean pc_median pc_sd pc_min pc_max < <(hf_ms "$BENCH_TMP/pause.json" 1)
j_kib="$(peak_rss_kib 5 "$QUORVEL" addresses show "$DOMAIN" -o json)"
t_kib="$(peak_rss_kib 5 "$QUORVEL" addresses show "$DOMAIN")"

echo
echo "JSON received: $bytes bytes ($(mb "$bytes") MB) in $PAGES pages; quorvel printed $items items"
echo
echo "| command | median ms | mean ms | ± ms | min ms | max ms | peak RSS MB | connections | requests |"
echo "|---|---|---|---|---|---|---|---|---|"
echo "| quorvel addresses show -o json | $j_median | $j_mean | $j_sd | $j_min | $j_max | $(mb "$((j_kib * 1024))") | $q_conns | $q_reqs |"
echo "| quorvel addresses show (table) | $t_median | $t_mean | $t_sd | $t_min | $t_max | $(mb "$((t_kib * 1024))") | | |"
echo "| curl --config ($PAGES URLs) | $c_median | $c_mean | $c_sd | $c_min | $c_max | | $c_conns | |"
echo "| quorvel addresses pause | $p_median | $p_mean | $p_sd | $p_min | $p_max | | $p_conns | $p_reqs |"
echo "| curl --config (GET, PUT) | $pc_median | $pc_mean | $pc_sd | $pc_min | $pc_max | | | |"
r_json="$(ratio "$j_median" "$c_median")" r_table="$(ratio "$t_median" "$c_median")" r_pause="$(ratio "$p_median" "$pc_median")"
rss_ratio="$(ratio "$((j_kib * 1024))" "$bytes")"
summary "aliases   $PAGES pages -o json: quorvel ${j_median} ms vs curl ${c_median} ms (medians): ${r_json}x (<= 1.3x: $(within "$r_json" 1.3)); connections quorvel $q_conns, curl $c_conns"
summary "aliases   peak RSS $(mb "$((j_kib * 1024))") MB for $(mb "$bytes") MB of JSON: ${rss_ratio}x (< 4x: $(within "$rss_ratio" 4))"
summary "aliases   $PAGES pages as a table: quorvel ${t_median} ms vs curl ${c_median} ms: ${r_table}x (<= 1.5x: $(within "$r_table" 1.5))"
summary "pause     quorvel ${p_median} ms vs curl ${pc_median} ms (two requests): ${r_pause}x (<= 1.3x: $(within "$r_pause" 1.3))"
print_summary
