#!/usr/bin/env bash
# Starts the standalone program from the build folder given as the first argument.
set -euo pipefail
build=${1:-build}
prog="$build/src/app/standalone/quillora_v2_standalone"
if [ ! -x "$prog" ]; then
  echo "The standalone program is not built yet ($prog is missing)." >&2
  exit 1
fi
shift || true
exec "$prog" "$@"
