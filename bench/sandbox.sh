#!/usr/bin/env bash
# quorvel-sandbox under load: small reads a second on one core (wrk, the sandbox pinned to one CPU), and
# `quorvel overview` of 1,000 seeded domains with LATENCY ms added to every request. Targets: 10,000 requests a
# second; the overview under 0.5 s.
# Usage: SANDBOX=build/quorvel-sandbox QUORVEL=build/quorvel DURATION=10 LATENCY=50 RUNS=5 bench/sandbox.sh
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
SANDBOX="$(realpath -m "${SANDBOX:-$BENCH_DIR/../build/quorvel-sandbox}")"
DURATION="${DURATION:-10}"
LATENCY="${LATENCY:-50}"
RUNS="${RUNS:-5}"
command -v wrk >/dev/null || { echo "missing wrk (scripts/setup installs it)" >&2; exit 1; }
ulimit -n "$(ulimit -Hn)"
# The sandbox's own listen queue is what the overview fills: count its overflows over the whole run.
OVERFLOWS_BEFORE="$(listen_overflows)"

SANDBOX_PIDS=()
stop_sandboxes() {
  for pid in "${SANDBOX_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  stop_server
}
trap stop_sandboxes EXIT

# Starts the sandbox with the given flags; sets QUORVEL_API_URL and QUORVEL_API_KEY from the lines it prints.
start_sandbox() {
  local lines="$BENCH_TMP/sandbox-${#SANDBOX_PIDS[@]}"
  "$@" --memory --port 0 >"$lines" 2>/dev/null &
  SANDBOX_PIDS+=("$!")
  for _ in $(seq 600); do
    [ "$(wc -l <"$lines")" -ge 2 ] && break
    sleep 0.05
  done
  # shellcheck disable=SC1090
  source "$lines"
}

# CPU seconds (user and system) a process has used so far.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"
}


echo "Small reads, the sandbox on CPU 0, wrk (1 thread, 50 connections, ${DURATION} s) on CPU 1:"
# One seeded domain with 25 aliases, for a full page of them (the demo domain has 4).
start_sandbox taskset -c 0 "$SANDBOX" --seed-domains 1 --seed-aliases 25
pid="${SANDBOX_PIDS[0]}"
for path in /account /domains/acme.example/aliases/count "/domains/domain-00001.example/aliases?limit=25"; do
  before="$(cpu_seconds "$pid")"
  taskset -c 1 wrk -t1 -c50 -d"${DURATION}s" -H "Authorization: Bearer $QUORVEL_API_KEY" "$QUORVEL_API_URL$path" \
    >"$BENCH_TMP/wrk.txt"
  used="$(node -e 'console.log(Number(process.argv[2]) - Number(process.argv[1]))' "$before" "$(cpu_seconds "$pid")")"
  rps="$(awk '/Requests\/sec/ {print int($2)}' "$BENCH_TMP/wrk.txt")"
  total="$(awk '/requests in/ {print $1}' "$BENCH_TMP/wrk.txt")"
  per_cpu="$(node -e 'console.log(Math.round(Number(process.argv[1]) / Number(process.argv[2])))' "$total" "$used")"
  non2xx="$(awk '/Non-2xx/ {print $NF}' "$BENCH_TMP/wrk.txt")"
  echo "  GET $path: $rps requests a second; $total requests in $used CPU seconds of the sandbox${non2xx:+ ($non2xx not 2xx)}"
  summary "sandbox   GET $path: $rps requests/s; $per_cpu requests per CPU second of the sandbox (>= 10000: $(within 10000 "$per_cpu"))"
done

echo
echo "quorvel overview of 1,000 seeded domains, $LATENCY ms added to every request:"
start_sandbox "$SANDBOX" --seed-domains 1000 --latency "$LATENCY"
pid="${SANDBOX_PIDS[1]}"
lines="$("$QUORVEL" overview | wc -l)"
[ "$lines" -eq 1002 ] || { echo "quorvel overview printed $lines lines, not 1002" >&2; exit 1; }
before="$(cpu_seconds "$pid")"
hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$BENCH_TMP/overview.json" \
  --command-name "quorvel overview (1,001 domains, $LATENCY ms a request)" "$QUORVEL overview"
# The sandbox's CPU a run (both processes share the machine's CPUs), from the warm-up and the timed runs.
sandbox_ms="$(node -e 'console.log(Math.round((Number(process.argv[2]) - Number(process.argv[1])) * 1000 / (Number(process.argv[3]) + 1)))' \
  "$before" "$(cpu_seconds "$pid")" "$RUNS")"
read -r mean median sd min max < <(hf_ms "$BENCH_TMP/overview.json" 0)
summary "sandbox   overview of 1,001 domains at $LATENCY ms a request: median $median ms, min $min, max $max (< 500 ms: $(within "$median" 500)); the sandbox's CPU ~$sandbox_ms ms a run"
print_summary
