#!/usr/bin/env bash
# Times CI as a new machine runs it: a clean clone of the committed HEAD in a temporary folder, an empty
# compiler cache, and `.ci/run` (make test, then make release) under `time`.
#   scripts/ci-time.sh            on every core
#   scripts/ci-time.sh 0,1        pinned to those cores with taskset (nproc then says 2)
# KEEP=1 keeps the temporary folder; the log is printed at the end either way.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cores=${1:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/qlr-ci-time.XXXXXX")
cleanup() { [ "${KEEP:-0}" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

git clone --quiet --no-local "$here" "$work/clone"
mkdir "$work/ccache"
run=(bash .ci/run)
[ -n "$cores" ] && run=(taskset -c "$cores" "${run[@]}")

echo "ci-time: $(git -C "$work/clone" log -1 --format='%h %s' | cut -c1-100)"
echo "ci-time: cores ${cores:-all} (nproc $( [ -n "$cores" ] && taskset -c "$cores" nproc || nproc)), empty ccache in $work/ccache"
start=$(date +%s)
status=0
(cd "$work/clone" && CCACHE_DIR="$work/ccache" CI=true "${run[@]}") >"$work/ci.log" 2>&1 </dev/null || status=$?
end=$(date +%s)
grep -E '^ci: |tests passed|tests failed' "$work/ci.log" || true
echo "ci-time: .ci/run took $((end - start)) s, status $status (log: $work/ci.log$( [ "${KEEP:-0}" = 1 ] || echo ', removed'))"
[ "$status" = 0 ] || tail -50 "$work/ci.log"
exit "$status"
