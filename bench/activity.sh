#!/usr/bin/env bash
# The activity list over the largest page the API gives (250 entries, about 210 KB), as JSON and as the text
# table, against curl making the same request; and the start-up of the credential and activity commands that
# end before any request (help, argument and flag errors, a bad expiry day, no key).
# Targets: both within 1.2x of curl; every start-up case under 3 ms (median).
# Usage: QUORVEL=build/quorvel bench/activity.sh
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
start_server

export QUORVEL_API_URL="$BASE/v1" QUORVEL_API_KEY="k"
LOGS="$BASE/v1/domains/bench.example.com/logs?limit=250"

# Fails here, with a message, rather than inside hyperfine when the program cannot reach the server.
"$QUORVEL" activity bench.example.com --last 250 >/dev/null || { echo "quorvel activity failed against $BASE" >&2; exit 1; }

hyperfine -N --warmup 20 --min-runs 200 --export-json "$BENCH_TMP/activity.json" \
  --command-name "quorvel activity -o json" "$QUORVEL activity bench.example.com --last 250 -o json" \
  --command-name "quorvel activity (text)" "$QUORVEL activity bench.example.com --last 250" \
  --command-name "curl" "curl -s -H 'Authorization: Bearer k' $LOGS"

read -r j_mean j_median j_sd j_min j_max < <(hf_ms "$BENCH_TMP/activity.json" 0)
read -r t_mean t_median t_sd t_min t_max < <(hf_ms "$BENCH_TMP/activity.json" 1)
read -r c_mean c_median c_sd c_min c_max < <(hf_ms "$BENCH_TMP/activity.json" 2)
j_kib="$(peak_rss_kib 10 "$QUORVEL" activity bench.example.com --last 250 -o json)"
t_kib="$(peak_rss_kib 10 "$QUORVEL" activity bench.example.com --last 250)"
c_kib="$(peak_rss_kib 10 curl -s -H 'Authorization: Bearer k' "$LOGS")"

echo
echo "| command | median ms | mean ms | ± ms | min ms | max ms | peak RSS MB |"
echo "|---|---|---|---|---|---|---|"
echo "| quorvel activity D --last 250 -o json | $j_median | $j_mean | $j_sd | $j_min | $j_max | $(ratio "$j_kib" 1024) |"
echo "| quorvel activity D --last 250 | $t_median | $t_mean | $t_sd | $t_min | $t_max | $(ratio "$t_kib" 1024) |"
echo "| curl -s -H 'Authorization: Bearer k' …/logs?limit=250 | $c_median | $c_mean | $c_sd | $c_min | $c_max | $(ratio "$c_kib" 1024) |"
r_json="$(ratio "$j_median" "$c_median")"
r_text="$(ratio "$t_median" "$c_median")"
summary "activity  -o json ${j_median} ms vs curl ${c_median} ms (medians): ${r_json}x (<= 1.2x: $(within "$r_json" 1.2))"
summary "activity  text list ${t_median} ms vs curl ${c_median} ms (medians): ${r_text}x (<= 1.2x: $(within "$r_text" 1.2))"

# Start-up: nothing here reaches the network (the URL points at a closed port in case one ever did).
export QUORVEL_API_URL="http://127.0.0.1:9/v1"
# --version is the reference: what any start costs on this machine at this moment.
names=("--version" "credentials new --help" "credentials new (1 arg)" "credentials new --bogus" "credentials new -o JSON"
       "credentials new --expires never" "credentials edit (nothing to change)" "activity (no args)")
args=("--version" "credentials new --help" "credentials new x.org" "credentials new x.org ada --bogus"
      "credentials new x.org ada -o JSON" "credentials new x.org ada --expires never" "credentials edit x.org ada"
      "activity")
hf=(hyperfine -N --warmup 20 --min-runs 300 -i --export-json "$BENCH_TMP/startup.json")
for i in "${!names[@]}"; do hf+=(--command-name "quorvel ${names[$i]}" "$QUORVEL ${args[$i]}"); done
"${hf[@]}"
# Without a key the first step of every command fails.
unset QUORVEL_API_KEY
hyperfine -N --warmup 20 --min-runs 300 -i --export-json "$BENCH_TMP/nokey.json" \
  --command-name "quorvel credentials show (no key)" "$QUORVEL credentials show x.org"

echo
echo "| command | median ms | mean ms | ± ms | min ms | max ms | median < 3 ms |"
echo "|---|---|---|---|---|---|---|"
row() {  # name, hyperfine file, index
  local mean median sd min max
  read -r mean median sd min max < <(hf_ms "$2" "$3")
  echo "| quorvel $1 | $median | $mean | $sd | $min | $max | $(within "$median" 3) |"
  summary "startup   quorvel $1: median ${median} ms, mean ${mean} ms (< 3 ms: $(within "$median" 3))"
}
for i in "${!names[@]}"; do row "${names[$i]}" "$BENCH_TMP/startup.json" "$i"; done
row "credentials show (no key)" "$BENCH_TMP/nokey.json" 0
print_summary
