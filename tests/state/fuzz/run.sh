#!/usr/bin/env bash
# Builds the engine-state fuzz target with clang's libFuzzer and runs it.
# Usage: tests/state/fuzz/run.sh [seconds, default 120] [extra libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-120}
shift || true
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQLR_FUZZ=ON -DQLR_WERROR=OFF >/dev/null
cmake --build "$out" --target fuzz_engine_state
mkdir -p "$out/corpus-state"
exec "$out/tests/state/fuzz/fuzz_engine_state" "$out/corpus-state" "$root/tests/state/fuzz/corpus" \
  -max_len=20000 -max_total_time="$seconds" "$@"
