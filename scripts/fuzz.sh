#!/usr/bin/env bash
# Builds every fuzz target as a libFuzzer program (clang, address and undefined-behaviour sanitizers) in
# a build folder of its own and runs each for the given number of seconds, then reports per target the
# executions, the coverage counters and any finding. Exits non-zero when a target found something.
#
# Usage: scripts/fuzz.sh [seconds, default 60] [target names...]
# Environment: FUZZ_BUILD (build folder, default build-fuzz), FUZZ_PARALLEL (targets run at once,
# default 2), FUZZ_BUILD_JOBS (compile jobs, default 4), FUZZ_RSS_MB (memory limit, default 2048),
# FUZZ_MALLOC_MB (largest single allocation, default 512).
#
# New inputs collect in <build>/fuzz/corpus/<name> and carry over to the next run; findings land in
# <build>/fuzz/findings/<name>/ (add each one to the target's seeds once it is fixed), logs in
# <build>/fuzz/logs/<name>.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD:-$root/build-fuzz}
[[ "$build" = /* ]] || build=$root/$build
parallel=${FUZZ_PARALLEL:-2}
jobs=${FUZZ_BUILD_JOBS:-4}
rss_mb=${FUZZ_RSS_MB:-2048}
malloc_mb=${FUZZ_MALLOC_MB:-512}
generator=$(command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQLR_FUZZ=ON
else
  cmake "$build" >/dev/null
fi
cmake --build "$build" -j "$jobs" --target fuzz_targets

out=$build/fuzz
mkdir -p "$out/logs"
mapfile -t targets < "$build/fuzz_targets.txt"
if [ $# -gt 0 ]; then
  wanted=" $* "
  chosen=()
  for line in "${targets[@]}"; do
    name=${line%%$'\t'*}
    [[ "$wanted" == *" $name "* ]] && chosen+=("$line")
  done
  targets=("${chosen[@]}")
fi

# Runs one target; its libFuzzer output goes to its log.
run_one() {
  local name exe seeds dict max_len
  IFS=$'\t' read -r name exe seeds dict max_len <<< "$1"
  [ -n "$name" ] || return 0
  local corpus=$out/corpus/$name findings=$out/findings/$name
  mkdir -p "$corpus" "$findings"
  local args=(-max_total_time="$seconds" -timeout=5 -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb"
              -print_final_stats=1 -artifact_prefix="$findings/")
  [ "$dict" != - ] && args+=(-dict="$dict")
  [ "$max_len" != - ] && args+=(-max_len="$max_len")
  echo "== $name: fuzzing for ${seconds} s"
  touch "$out/logs/$name.log.start"
  (cd "$out" && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$exe" "${args[@]}" "$corpus" "$seeds") > "$out/logs/$name.log" 2>&1 || true
}

running=0
for line in "${targets[@]}"; do
  run_one "$line" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
printf '\n%-18s %12s %8s %8s  %s\n' target executions cov ft result
for line in "${targets[@]}"; do
  IFS=$'\t' read -r name exe _ <<< "$line"
  [ -n "$name" ] || continue
  log=$out/logs/$name.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1 || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2 || true)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2 || true)
  # A unit libFuzzer reported slow is run again alone under the same timeout: a busy machine can stall
  # any unit for seconds, and only a unit that is slow on its own is a finding. Units that pass move to
  # <build>/fuzz/slow/<name>/ and the result says how long they took alone.
  note=
  while IFS= read -r unit; do
    [ -n "$unit" ] || continue
    t0=$(date +%s%N)
    if (cd "$out" && ASAN_OPTIONS=detect_leaks=1 "$exe" -timeout=5 -rss_limit_mb="$rss_mb" \
          -malloc_limit_mb="$malloc_mb" "$unit") >/dev/null 2>&1; then
      ms=$(( ($(date +%s%N) - t0) / 1000000 ))
      mkdir -p "$out/slow/$name"
      mv "$unit" "$out/slow/$name/"
      note="$note (slow unit ran alone in $ms ms: $out/slow/$name/${unit##*/})"
    fi
  done < <(find "$out/findings/$name" -type f -name 'slow-unit-*' -newer "$log.start" 2>/dev/null)
  found=$(find "$out/findings/$name" -type f -newer "$log.start" 2>/dev/null | head -n 5 || true)
  if [ -z "$found" ]; then
    found=$(grep -E '^==[0-9]+==ERROR|^SUMMARY|runtime error|property broken|DEADLYSIGNAL' "$log" | head -n 1 || true)
  fi
  result="ok$note"
  if [ -n "$found" ] || [ -z "$execs" ]; then
    result="FINDING: ${found:-no final statistics, see $log}"
    status=1
  fi
  printf '%-18s %12s %8s %8s  %s\n' "$name" "${execs:--}" "${cov:--}" "${ft:--}" "$result"
done
exit $status
