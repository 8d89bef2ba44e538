#!/usr/bin/env bash
# `quorvel overview` in text: one listing, then an alias count and a rule count for every domain, all domains
# at once, each count answered after LATENCY ms. Target: 1000 domains under 0.5 s. The counted run also gives the
# program's CPU (user and system) per domain; with LATENCY=0 that is the figure whose target is under 0.1 ms.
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
  /usr/bin/time -f '%M %U %S' -o "$BENCH_TMP/rss" "$QUORVEL" overview >"$BENCH_TMP/out.txt" ||
    { echo "quorvel overview failed against $QUORVEL_API_URL" >&2; exit 1; }
  lines="$(wc -l <"$BENCH_TMP/out.txt")"
  [ "$lines" -eq $((n + 1)) ] || { echo "$n domains: quorvel printed $lines lines, not $((n + 1))" >&2; exit 1; }
  conns="$(stat_value connections)" reqs="$(stat_value requests)"
  read -r kib user system < <(tail -n1 "$BENCH_TMP/rss")
  mb="$(ratio "$kib" 1024)"
  # The client's own CPU (user and system) in that run, and per domain: what the program costs beyond waiting.
  cpu="$(node -e 'console.log((Number(process.argv[1]) + Number(process.argv[2])).toFixed(2))' "$user" "$system")"
  cpu_domain="$(node -e 'console.log((Number(process.argv[1]) * 1000 / Number(process.argv[2])).toFixed(3))' "$cpu" "$n")"

  hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$BENCH_TMP/overview-$n.json" \
    --command-name "quorvel overview ($n domains, $LATENCY ms a count)" "$QUORVEL overview"
  read -r mean median sd min max < <(hf_ms "$BENCH_TMP/overview-$n.json" 0)
  rows+=("| $n | $median | $mean | $sd | $min | $max | $conns | $reqs | $mb | $cpu | $cpu_domain |")
  verdict=""
  [ "$n" -eq 1000 ] && verdict=" (< 500 ms: $(within "$median" 500))"
  summary "overview  $n domains, $LATENCY ms a count: median ${median} ms$verdict; $conns connections, $reqs requests, peak $mb MB; CPU $cpu s ($cpu_domain ms a domain)"
done

echo
echo "Each count request answered after $LATENCY ms; $RUNS runs each; ulimit -n $(ulimit -n); net.core.somaxconn $(cat /proc/sys/net/core/somaxconn)"
echo
echo "| domains | median ms | mean ms | ± ms | min ms | max ms | connections | requests | peak RSS MB | CPU s | CPU ms a domain |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
print_summary
