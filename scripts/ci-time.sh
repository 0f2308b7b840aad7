#!/usr/bin/env bash
# Times CI as a new machine runs it: a clean clone of the committed HEAD in a temporary folder, an empty
# compiler cache, and `.ci/run` (make test, the CLAP editor suites whole, then make release) under `time`.
#   scripts/ci-time.sh              on every core
#   scripts/ci-time.sh 0,1          pinned to those cores with taskset (nproc then says 2)
#   scripts/ci-time.sh --busy 0,1   the same with two busy loops on those cores all the while, as a CI
#                                   machine shared with other work runs it
# KEEP=1 keeps the temporary folder; the log is printed at the end either way.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
busy=0
if [ "${1:-}" = --busy ]; then
  busy=1
  shift
fi
cores=${1:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/qlr-ci-time.XXXXXX")
busy_pids=()
cleanup() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ "${KEEP:-0}" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT

git clone --quiet --no-local "$here" "$work/clone"
mkdir "$work/ccache"
run=(bash .ci/run)
[ -n "$cores" ] && run=(taskset -c "$cores" "${run[@]}")

echo "ci-time: $(git -C "$work/clone" log -1 --format='%h %s' | cut -c1-100)"
echo "ci-time: cores ${cores:-all} (nproc $( [ -n "$cores" ] && taskset -c "$cores" nproc || nproc)), empty ccache in $work/ccache"
if [ "$busy" = 1 ]; then
  loop=(sh -c 'while :; do :; done')
  [ -n "$cores" ] && loop=(taskset -c "$cores" "${loop[@]}")
  for _ in 1 2; do
    "${loop[@]}" &
    busy_pids+=("$!")
  done
  echo "ci-time: two busy loops on cores ${cores:-all} (pids ${busy_pids[*]})"
fi
start=$(date +%s)
status=0
(cd "$work/clone" && CCACHE_DIR="$work/ccache" CI=true "${run[@]}") >"$work/ci.log" 2>&1 </dev/null || status=$?
end=$(date +%s)
grep -E '^ci: |tests passed|tests failed' "$work/ci.log" || true
echo "ci-time: .ci/run took $((end - start)) s, status $status (log: $work/ci.log$( [ "${KEEP:-0}" = 1 ] || echo ', removed'))"
[ "$status" = 0 ] || tail -50 "$work/ci.log"
exit "$status"
