#!/usr/bin/env bash
# Runs the FBX reader fuzzer for a bounded time on a fresh seed corpus.
#   run_fuzzer.sh <fuzzer> <seed corpus writer> <seconds> <dictionary>
# Fails when the fuzzer finds a crash, a sanitizer report, a leak or a slow input; the
# input that triggered it is kept in the test's working folder as crash-*/leak-*/timeout-*.
set -euo pipefail
fuzzer=$1
seeds=$2
seconds=$3
dictionary=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/fbxfuzz.XXXXXX")
mkdir -p "$work/corpus"
"$seeds" "$work/corpus"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -dict="$dictionary" -artifact_prefix="$PWD/" "$work/corpus"
