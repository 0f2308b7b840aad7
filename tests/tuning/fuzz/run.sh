#!/usr/bin/env bash
# Builds the tuning fuzz target with clang's libFuzzer and runs it.
# Usage: tests/tuning/fuzz/run.sh [seconds, default 120] [extra libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${FUZZ_BUILD:-$root/build/fuzz}
seconds=${1:-120}
shift || true
mkdir -p "$out/corpus-tuning"
cp -n "$root"/tests/tuning/fixtures/* "$out/corpus-tuning/" 2>/dev/null || true

clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" \
  "$root"/src/tuning/*.cpp "$root/src/common/utf8.cpp" "$root/src/common/numeric.cpp" \
  "$root/src/state/key_table.cpp" "$root/tests/tuning/fuzz/fuzz_tuning.cpp" \
  $(pkg-config --cflags --libs icu-uc) -o "$out/fuzz_tuning"

cd "$out"
exec ./fuzz_tuning -max_total_time="$seconds" -max_len=65536 -timeout=5 "$@" corpus-tuning
