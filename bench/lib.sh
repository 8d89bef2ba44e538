# shellcheck shell=bash
# Shared by the whole-process benchmarks: the program under test, the local API server and its counters,
# peak memory, and the summary lines run-all.sh collects. Sourced, not run.

BENCH_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
QUORVEL="$(realpath -m "${QUORVEL:-$BENCH_DIR/../build/quorvel}")"
[ -x "$QUORVEL" ] || { echo "no program at $QUORVEL (set QUORVEL=path/to/quorvel)" >&2; exit 1; }

for tool in node hyperfine curl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)" >&2; exit 1; }
done

BENCH_TMP="$(mktemp -d)"
SERVER_PID=""
# Every run starts from an empty configuration folder of its own: no saved key, nothing of the user's.
export XDG_CONFIG_HOME="$BENCH_TMP/config"
mkdir -p "$XDG_CONFIG_HOME"

stop_server() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$BENCH_TMP"
}
trap stop_server EXIT

# The system's count of connections dropped because a listen queue was full (TcpExt ListenOverflows).
listen_overflows() {
  awk '/^TcpExt:/ { if (!seen) { for (i = 1; i <= NF; i++) name[i] = $i; seen = 1 }
                    else { for (i = 1; i <= NF; i++) if (name[i] == "ListenOverflows") print $i } }' /proc/net/netstat
}

# Starts bench/server.js on a free port; sets PORT and BASE (http://127.0.0.1:PORT).
# BENCH_PREBUILD_PAGES=N in the environment has it build N listing pages before it listens.
start_server() {
  OVERFLOWS_BEFORE="$(listen_overflows)"
  node "$BENCH_DIR/server.js" 0 >"$BENCH_TMP/port" 2>"$BENCH_TMP/server.log" &
  SERVER_PID=$!
  for _ in $(seq 300); do
    [ -s "$BENCH_TMP/port" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || { cat "$BENCH_TMP/server.log" >&2; exit 1; }
    sleep 0.05
  done
  PORT="$(head -n1 "$BENCH_TMP/port")"
  [ -n "$PORT" ] || { echo "the bench server did not start" >&2; exit 1; }
  BASE="http://127.0.0.1:$PORT"
}

# As start_server, over HTTPS with HTTP/2 and a self-signed certificate made for the run, which quorvel trusts
# through SSL_CERT_FILE and curl through CURL_CA_BUNDLE. BASE is https://127.0.0.1:PORT.
start_tls_server() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$BENCH_TMP/key.pem" -out "$BENCH_TMP/cert.pem" 2>/dev/null
  export SSL_CERT_FILE="$BENCH_TMP/cert.pem" CURL_CA_BUNDLE="$BENCH_TMP/cert.pem"
  BENCH_TLS_KEY="$BENCH_TMP/key.pem" BENCH_TLS_CERT="$BENCH_TMP/cert.pem" start_server
  BASE="https://127.0.0.1:$PORT"
}

# Writes to $2 a curl config that fetches the N listing pages at URL $1 (limit=250, then cursor=c1..c{N-1}) over one
# kept-alive connection, each body discarded: the requests a paged listing makes, in its order.
listing_config() {
  local url="$1" file="$2" pages="$3" k
  {
    echo 'silent'
    echo 'header = "Authorization: Bearer k"'
    echo "url = \"$url?limit=250\""
    echo 'output = "/dev/null"'
    for ((k = 1; k < pages; k++)); do
      echo "url = \"$url?cursor=c$k&limit=250\""
      echo 'output = "/dev/null"'
    done
  } >"$file"
}

reset_stats() { curl -sf "$BASE/reset" >/dev/null; }

# One counter from /stats: connections, requests or body_bytes.
stat_value() {
  curl -sf "$BASE/stats" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s)[process.argv[1]]))' "$1"
}

# Largest peak resident set, in KiB, over several runs of a command (its output discarded).
peak_rss_kib() {
  local runs="$1"; shift
  local max=0 kib
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%M' -o "$BENCH_TMP/rss" "$@" >/dev/null 2>&1 || true
    kib="$(tail -n1 "$BENCH_TMP/rss")"
    [ "$kib" -gt "$max" ] && max="$kib"
  done
  echo "$max"
}

# Mean, median, stddev, min and max in milliseconds of result number $2 (0-based) in hyperfine's JSON file $1.
hf_ms() {
  node -e '
    const r = require(process.argv[1]).results[Number(process.argv[2])];
    const ms = (x) => (x * 1000).toFixed(2);
    console.log([ms(r.mean), ms(r.median), ms(r.stddev ?? 0), ms(r.min), ms(r.max)].join(" "));' "$1" "$2"
}

# Runs the named commands of a hyperfine comparison in ROUNDS short rounds (a warm-up run, then RUNS runs of each
# command; every other round in the opposite order) and pools each command's times into $1, an export file of
# hyperfine's form that hf_ms reads. One long series of each command would give the first one the machine's
# minutes of cold memory and the second one its warm minutes: on this kind of VM a first touch of tens of
# megabytes costs from 4 ms to 100 ms depending on how long the memory has lain free.
# Usage: hf_rounds out.json ROUNDS RUNS name1 command1 name2 command2 ...
hf_rounds() {
  local out="$1" rounds="$2" runs="$3" r i
  shift 3
  local -a pairs=("$@") args files=()
  for ((r = 0; r < rounds; r++)); do
    args=()
    for ((i = 0; i < ${#pairs[@]}; i += 2)); do
      if ((r % 2 == 0)); then
        args+=(--command-name "${pairs[i]}" "${pairs[i + 1]}")
      else
        args=(--command-name "${pairs[i]}" "${pairs[i + 1]}" "${args[@]}")
      fi
    done
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$BENCH_TMP/round-$r.json" "${args[@]}" >>"$BENCH_TMP/rounds.log"
    files+=("$BENCH_TMP/round-$r.json")
  done
  node -e '
    const [out, ...files] = process.argv.slice(1);
    const rounds = files.map((f) => require(f).results);
    const results = rounds[0].map((r) => r.command).map((command) => {
      const mine = rounds.map((rs) => rs.find((r) => r.command === command));
      const times = mine.flatMap((r) => r.times).sort((a, b) => a - b);
      const mean = times.reduce((a, b) => a + b, 0) / times.length;
      const mid = times.length >> 1;
      const median = times.length % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
      const stddev = Math.sqrt(times.reduce((a, t) => a + (t - mean) ** 2, 0) / Math.max(times.length - 1, 1));
      return { command, mean, median, stddev, min: times[0], max: times[times.length - 1], times };
    });
    require("fs").writeFileSync(out, JSON.stringify({ results }));' "$out" "${files[@]}"
}

# Bytes as MiB, to one place.
mb() { node -e 'console.log((process.argv[1] / 1048576).toFixed(1))' "$1"; }

# a / b to two places.
ratio() { node -e 'console.log((Number(process.argv[1]) / Number(process.argv[2])).toFixed(2))' "$1" "$2"; }

# "yes" when a <= b, else "NO".
within() { node -e 'console.log(Number(process.argv[1]) <= Number(process.argv[2]) ? "yes" : "NO")' "$1" "$2"; }

# Keeps a line for the summary; print_summary shows them after the script's own tables.
summary() { echo "$*" >>"$BENCH_TMP/summary"; }

# Shows the kept lines, and hands them to run-all.sh when it asked for them (BENCH_SUMMARY). A run during which
# a listen queue overflowed measured the server's refusals, not the program: its figures are void.
print_summary() {
  local overflows=$(( $(listen_overflows) - ${OVERFLOWS_BEFORE:-0} ))
  if [ "$overflows" -gt 0 ]; then
    summary "VOID: $overflows connections overflowed a listen queue during this run; its figures do not count"
  else
    summary "listen queue overflows during the run: 0"
  fi
  echo
  cat "$BENCH_TMP/summary"
  if [ -n "${BENCH_SUMMARY:-}" ]; then cat "$BENCH_TMP/summary" >>"$BENCH_SUMMARY"; fi
}
