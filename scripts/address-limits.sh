#!/bin/bash
# Runs the built plug-in in a host without a window (address_limits_host.cpp) under a limit on its
# address space, once per limit: load, activate, a note, the restore of a 3.7 MB sound (10 MB with
# FRAMES=256: a fourth table of that many frames), a note, a save, destroy. Prints each run's steps and
# how it ended (its verdict, or the signal that ended it).
#
#   [FRAMES=N] scripts/address-limits.sh [BUILD_DIR] [LIMIT_KB ...]
#
# BUILD_DIR: a configured and built tree (build). LIMIT_KB: the limits, as `ulimit -v` takes them
# (150000 to 400000 in steps of 25000).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
shift || true
limits=("$@")
if [ ${#limits[@]} -eq 0 ]; then
  for ((kb = 150000; kb <= 400000; kb += 25000)); do limits+=("$kb"); done
fi
plugin="$build/src/app/clap/quillora_v2.clap"
[ -f "$plugin" ] || { echo "no plug-in at $plugin" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
host="$work/address_limits_host"
c++ -std=c++20 -O1 -I"$root/src" -I"$root/tests" -o "$host" "$root/scripts/address_limits_host.cpp" -ldl ||
  exit 2

failed=0
for kb in "${limits[@]}"; do
  echo "== ulimit -v $kb"
  (ulimit -v "$kb" && exec "$host" "$plugin" ${FRAMES:+"$FRAMES"}) 2>&1 | sed 's/^/   /'
  status=${PIPESTATUS[0]}
  if [ "$status" -gt 128 ]; then
    echo "   ended by signal $((status - 128))"
    failed=1
  elif [ "$status" -ne 0 ]; then
    failed=1
  fi
done
exit $failed
