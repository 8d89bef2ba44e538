#!/usr/bin/env bash
# `quorvel overview` over HTTPS with HTTP/2, as the real API serves it, against curl fetching the same count URLs
# from the same server with as many transfers in flight as there are domains (`curl --http2 --parallel`). Every
# count is answered after LATENCY ms. Target: within 1.2x of curl, and under 60 MB peak, at 1,000 and 5,000.
# Usage: QUORVEL=build/quorvel SIZES="1000 5000" LATENCY=50 RUNS=5 bench/overview_h2.sh
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
SIZES="${SIZES:-1000 5000}"
LATENCY="${LATENCY:-50}"
RUNS="${RUNS:-5}"
command -v openssl >/dev/null || { echo "missing openssl (scripts/setup installs it)" >&2; exit 1; }

ulimit -n "$(ulimit -Hn)"
start_tls_server

export QUORVEL_API_KEY="k"

rows=()
for n in $SIZES; do
  export QUORVEL_API_URL="$BASE/d$n/l$LATENCY/v1"
  config="$BENCH_TMP/curl-$n.config"
  {
    echo 'silent'
    echo 'header = "Authorization: Bearer k"'
    for ((i = 0; i < n; i++)); do
      d="$(printf 'bench-%06d.example.com' "$i")"
      echo "url = \"$QUORVEL_API_URL/domains/$d/aliases/count\""
      echo 'output = "/dev/null"'
      echo "url = \"$QUORVEL_API_URL/domains/$d/rules/count\""
      echo 'output = "/dev/null"'
    done
  } >"$config"
  curl_cmd="curl -s --http2 --parallel --parallel-max $n --config $config"  # curl caps its parallel transfers at 300

  reset_stats
  /usr/bin/time -f '%M' -o "$BENCH_TMP/rss" "$QUORVEL" overview >"$BENCH_TMP/out.txt" ||
    { echo "quorvel overview failed against $QUORVEL_API_URL" >&2; exit 1; }
  lines="$(wc -l <"$BENCH_TMP/out.txt")"
  [ "$lines" -eq $((n + 1)) ] || { echo "$n domains: quorvel printed $lines lines, not $((n + 1))" >&2; exit 1; }
  # Every count as the server gives it (aliases i % 50, rules i % 7): none failed and showed 0 instead.
  wrong="$(sed 's/not active/not_active/g' "$BENCH_TMP/out.txt" |
    awk 'NR > 1 { i = substr($1, 7, 6) + 0; if ($4 != i % 50 || $5 != i % 7) bad++ } END { print bad + 0 }')"
  [ "$wrong" -eq 0 ] || { echo "$n domains: $wrong rows with a wrong count" >&2; exit 1; }
  q_conns="$(stat_value connections)" q_mb="$(ratio "$(tail -n1 "$BENCH_TMP/rss")" 1024)"
  reset_stats
  # curl 7.88 against Node's http2 server loses a few of thousands of streams ("Error in the HTTP2 framing
  # layer"); the reference still stands when they are few, and the count is shown.
  c_failed="$(/usr/bin/time -f '%M' -o "$BENCH_TMP/rss" $curl_cmd -w '%{exitcode}\n' | grep -cv '^0$' || true)"
  c_conns="$(stat_value connections)" c_mb="$(ratio "$(tail -n1 "$BENCH_TMP/rss")" 1024)"

  hyperfine -N -i --warmup 1 --runs "$RUNS" --export-json "$BENCH_TMP/h2-$n.json" \
    --command-name "quorvel overview ($n domains)" "$QUORVEL overview" \
    --command-name "curl --http2 --parallel ($((2 * n)) URLs)" "$curl_cmd"
  read -r q_mean q_median q_sd q_min q_max < <(hf_ms "$BENCH_TMP/h2-$n.json" 0)
  read -r c_mean c_median c_sd c_min c_max < <(hf_ms "$BENCH_TMP/h2-$n.json" 1)
  r="$(ratio "$q_median" "$c_median")"
  rows+=("| $n | quorvel overview | $q_median | $q_min | $q_max | $q_conns | $q_mb |")
  rows+=("| $n | curl --http2 --parallel | $c_median | $c_min | $c_max | $c_conns | $c_mb |")
  summary "overview https/h2  $n domains, $LATENCY ms a count: quorvel ${q_median} ms vs curl ${c_median} ms (medians): ${r}x (<= 1.2x: $(within "$r" 1.2)); TLS connections $q_conns vs $c_conns; peak $q_mb MB (< 60 MB: $(within "$q_mb" 60)) vs $c_mb MB; curl transfers failed: $c_failed"
done

echo
echo "Each count answered after $LATENCY ms; $RUNS runs each; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| domains | command | median ms | min ms | max ms | TLS connections | peak RSS MB |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
print_summary
