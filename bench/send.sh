#!/usr/bin/env bash
# Sending with a 25 MB attachment end to end: `quorvel send --attach` against curl posting a ready-made body of
# the same email (the attachment already in Base64) to the local server. Targets: quorvel within 1.3x of curl,
# peak memory under 3x the attachment.
# Usage: QUORVEL=build/quorvel bench/send.sh
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
start_server

export QUORVEL_API_URL="$BASE/v1" QUORVEL_API_KEY="k"

ATTACHMENT="$BENCH_TMP/bench.bin"
BODY="$BENCH_TMP/body.json"
head -c $((25 * 1024 * 1024)) /dev/urandom >"$ATTACHMENT"
{
  printf '{"from":{"email":"ana@example.com"},"to":[{"email":"guest@example.net"}],"subject":"Bench",'
  printf '"text_body":"See the file.","attachments":[{"filename":"bench.bin","content_base64":"'
  base64 -w0 "$ATTACHMENT"
  printf '"}]}'
} >"$BODY"

SEND=("$QUORVEL" send --from ana@example.com --to guest@example.net --subject Bench --text "See the file."
      --attach "$ATTACHMENT")
CURL=(curl -s -H 'Authorization: Bearer k' -H 'Content-Type: application/json'
      -H 'Idempotency-Key: 7b0c5e1a-2f4d-4c3b-9a8e-1d2c3b4a5f60' --data-binary "@$BODY" "$BASE/v1/domains/example.com/send")

# Fails here, with a message, rather than inside hyperfine when the program cannot reach the server.
"${SEND[@]}" >/dev/null || { echo "quorvel send failed against $BASE" >&2; exit 1; }

quoted() { printf '%q ' "$@"; }
hyperfine -N --warmup 3 --min-runs 30 --export-json "$BENCH_TMP/send.json" \
  --command-name "quorvel send --attach (25 MB)" "$(quoted "${SEND[@]}")" \
  --command-name "curl --data-binary (same body)" "$(quoted "${CURL[@]}")"

read -r q_mean q_median q_sd q_min q_max < <(hf_ms "$BENCH_TMP/send.json" 0)
read -r c_mean c_median c_sd c_min c_max < <(hf_ms "$BENCH_TMP/send.json" 1)
r_median="$(ratio "$q_median" "$c_median")"
r_mean="$(ratio "$q_mean" "$c_mean")"
q_kib="$(peak_rss_kib 5 "${SEND[@]}")"
c_kib="$(peak_rss_kib 5 "${CURL[@]}")"
attachment_kib=$((25 * 1024))

echo
echo "| command | median ms | mean ms | ± ms | min ms | max ms | peak RSS MB |"
echo "|---|---|---|---|---|---|---|"
echo "| quorvel send --attach (25 MB) | $q_median | $q_mean | $q_sd | $q_min | $q_max | $(ratio "$q_kib" 1024) |"
echo "| curl --data-binary (same body) | $c_median | $c_mean | $c_sd | $c_min | $c_max | $(ratio "$c_kib" 1024) |"
summary "send 25 MB  quorvel ${q_median} ms vs curl ${c_median} ms (medians): ${r_median}x (mean ${r_mean}x) (<= 1.3x: $(within "$r_median" 1.3))"
summary "send 25 MB  peak memory $(ratio "$q_kib" 1024) MB = $(ratio "$q_kib" "$attachment_kib")x the attachment (< 3x: $(within "$(ratio "$q_kib" "$attachment_kib")" 2.99))"
print_summary
