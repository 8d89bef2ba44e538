#!/usr/bin/env bash
# A shell's completion request as the program answers it (the hidden entry): a command, a flag, a flag's fixed
# values and a file-name flag, none reaching the network. Target: under 5 ms wall (the median), so that Tab
# feels instant. Also the whole round trip through bash's completion function with bash-completion loaded.
# Usage: QUORVEL=build/quorvel bench/completion.sh
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

# No key: domain places answer without a request, as for a user who has none.
unset QUORVEL_API_KEY
export QUORVEL_API_URL="http://127.0.0.1:9/v1"

names=("reference: quorvel --version" "a command: quorvel d<Tab>" "a flag: quorvel settings x --<Tab>" "a value: quorvel -o <Tab>"
       "a domain without a key: quorvel dns <Tab>")
args=("--version" "__complete d" "__complete settings x --" "__complete -o ''" "__complete dns ''")

hf=(hyperfine -N --warmup 20 --min-runs 300 -i --export-json "$BENCH_TMP/completion.json")
for i in "${!names[@]}"; do hf+=(--command-name "${names[$i]}" "$QUORVEL ${args[$i]}"); done
"${hf[@]}"

# The same request through bash itself: the completion function, as a Tab press runs it.
"$QUORVEL" completion bash >"$BENCH_TMP/quorvel.bash"
cat >"$BENCH_TMP/tab.bash" <<SCRIPT
source /usr/share/bash-completion/bash_completion
source "$BENCH_TMP/quorvel.bash"
COMP_WORDS=("$QUORVEL" d) COMP_CWORD=1 COMP_LINE="$QUORVEL d" COMP_POINT=\${#COMP_LINE}
for _ in \$(seq 100); do __quorvel_complete quorvel d "$QUORVEL"; done
SCRIPT
hyperfine -N --warmup 2 --min-runs 10 --export-json "$BENCH_TMP/tab.json" \
  --command-name "100 Tab presses in bash (one bash start)" "bash $BENCH_TMP/tab.bash"

# CPU time per request (user + system), which a loaded machine disturbs less than wall time.
cpu_ms() {
  local runs=200 seconds
  # shellcheck disable=SC2086  # the arguments split on purpose
  seconds=$(/usr/bin/time -f '%U %S' bash -c 'for ((i = 0; i < '$runs'; i++)); do "$@" >/dev/null; done' _ "$@" 2>&1 |
    tail -1 | awk '{print $1 + $2}')
  node -e 'console.log((process.argv[1] * 1000 / process.argv[2]).toFixed(2))' "$seconds" "$runs"
}

echo
echo "| request | median ms | mean ms | ± ms | min ms | max ms | CPU ms | median < 5 ms |"
echo "|---|---|---|---|---|---|---|---|"
for i in "${!names[@]}"; do
  read -r mean median sd min max < <(hf_ms "$BENCH_TMP/completion.json" "$i")
  # shellcheck disable=SC2086
  cpu=$(eval cpu_ms "$QUORVEL" ${args[$i]})
  echo "| ${names[$i]} | $median | $mean | $sd | $min | $max | $cpu | $(within "$median" 5) |"
  summary "completion ${names[$i]}: median ${median} ms, mean ${mean} ms, CPU ${cpu} ms (< 5 ms: $(within "$median" 5))"
done
read -r mean median sd min max < <(hf_ms "$BENCH_TMP/tab.json" 0)
echo "| 100 Tab presses in bash, one bash start | $median | $mean | $sd | $min | $max | | |"
summary "completion 100 Tab presses in bash (one bash start): median ${median} ms"
print_summary
