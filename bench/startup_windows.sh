#!/usr/bin/env bash
# Start-up of the Windows build under Wine: `quorvel.exe --version` against a do-nothing MinGW-w64 program
# (main returns 0, built here the same way: static, -O2), both run by wine in the same hyperfine run.
# Target: quorvel.exe's median within 1.5 times the do-nothing program's.
# Usage: bench/startup_windows.sh   (after scripts/build-windows --target quorvel; QUORVEL=path/to/quorvel.exe)
set -euo pipefail
QUORVEL="${QUORVEL:-$(dirname "$0")/../build-windows/quorvel.exe}"
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
for tool in wine wineserver x86_64-w64-mingw32-gcc-posix; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/test-windows installs it)" >&2; exit 1; }
done

OVERFLOWS_BEFORE="$(listen_overflows)"
printf 'int main(void) { return 0; }\n' >"$BENCH_TMP/nothing.c"
x86_64-w64-mingw32-gcc-posix -O2 -static -o "$BENCH_TMP/nothing.exe" "$BENCH_TMP/nothing.c"

export WINEDEBUG=-all
# One Wine server for the whole run, so that no run pays for starting it; it leaves 30 s after the last program.
wineserver -p30 2>/dev/null || true  # (or the one already running)

hyperfine -N --warmup 5 --min-runs "${RUNS:-40}" --export-json "$BENCH_TMP/startup_windows.json" \
  --command-name "do-nothing MinGW program" "wine $BENCH_TMP/nothing.exe" \
  --command-name "quorvel.exe --version" "wine $QUORVEL --version"

read -r nmean nmedian nsd nmin nmax < <(hf_ms "$BENCH_TMP/startup_windows.json" 0)
read -r qmean qmedian qsd qmin qmax < <(hf_ms "$BENCH_TMP/startup_windows.json" 1)
times="$(ratio "$qmedian" "$nmedian")"
# The mean system time: steadier than the wall time on a busy machine, and where Wine's loading shows.
system_ms() {
  node -e 'console.log((require(process.argv[1]).results[Number(process.argv[2])].system * 1000).toFixed(1))' "$1" "$2"
}
echo
echo "| program (under wine) | median ms | mean ms | ± ms | min ms | max ms | system ms |"
echo "|---|---|---|---|---|---|---|"
echo "| do-nothing MinGW program | $nmedian | $nmean | $nsd | $nmin | $nmax | $(system_ms "$BENCH_TMP/startup_windows.json" 0) |"
echo "| quorvel.exe --version | $qmedian | $qmean | $qsd | $qmin | $qmax | $(system_ms "$BENCH_TMP/startup_windows.json" 1) |"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
summary "startup_windows   quorvel.exe --version under wine: median ${qmedian} ms, do-nothing program ${nmedian} ms: ${times}x (<= 1.5x: $(within "$times" 1.5))"
print_summary
