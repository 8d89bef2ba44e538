#!/usr/bin/env bash
# `quorvel overview` in text: one listing, then an alias count and a rule count for every domain, all domains
# at once, each count answered after LATENCY ms. Target: 1000 domains under 0.5 s.
# Usage: QUORVEL=build/quorvel SIZES="10 100 1000 5000" LATENCY=50 RUNS=5 bench/overview.sh
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
SIZES="${SIZES:-10 100 1000 5000}"
LATENCY="${LATENCY:-50}"
RUNS="${RUNS:-5}"

# Every domain holds a connection open at once: as many descriptors as allowed, for this shell, the server and
# the program (which raises its own soft limit as well).
ulimit -n "$(ulimit -Hn)"
start_server

export QUORVEL_API_KEY="k"

rows=()
for n in $SIZES; do
  export QUORVEL_API_URL="$BASE/d$n/l$LATENCY/v1"
  # One counted run: its connections, requests and peak memory, and a check that every domain was printed.
  reset_stats
  /usr/bin/time -f '%M' -o "$BENCH_TMP/rss" "$QUORVEL" overview >"$BENCH_TMP/out.txt" ||
    { echo "quorvel overview failed against $QUORVEL_API_URL" >&2; exit 1; }
  lines="$(wc -l <"$BENCH_TMP/out.txt")"
  [ "$lines" -eq $((n + 1)) ] || { echo "$n domains: quorvel printed $lines lines, not $((n + 1))" >&2; exit 1; }
  conns="$(stat_value connections)" reqs="$(stat_value requests)"
  mb="$(ratio "$(tail -n1 "$BENCH_TMP/rss")" 1024)"

  hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$BENCH_TMP/overview-$n.json" \
    --command-name "quorvel overview ($n domains, $LATENCY ms a count)" "$QUORVEL overview"
  read -r mean median sd min max < <(hf_ms "$BENCH_TMP/overview-$n.json" 0)
  rows+=("| $n | $median | $mean | $sd | $min | $max | $conns | $reqs | $mb |")
  verdict=""
  [ "$n" -eq 1000 ] && verdict=" (< 500 ms: $(within "$median" 500))"
  summary "overview  $n domains, $LATENCY ms a count: median ${median} ms$verdict; $conns connections, $reqs requests, peak $mb MB"
done

echo
echo "Each count request answered after $LATENCY ms; $RUNS runs each; ulimit -n $(ulimit -n); net.core.somaxconn $(cat /proc/sys/net/core/somaxconn)"
echo
echo "| domains | median ms | mean ms | ± ms | min ms | max ms | connections | requests | peak RSS MB |"
echo "|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
print_summary
