#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
# The lists live in scripts/deps/*.txt (one package per line, '#' starts a comment); optional groups
# live in scripts/deps/<group>/*.txt and are added by naming them: `install-deps.sh fuzz`.
# Idempotent: runs apt-get only when something is missing, and `apt-get update` once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

lists=("$here"/deps/*.txt)
for group in "$@"; do
  [ -d "$here/deps/$group" ] || { echo "install-deps: no package group '$group'" >&2; exit 1; }
  lists+=("$here/deps/$group"/*.txt)
done
mapfile -t wanted < <(cat "${lists[@]}" | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: missing packages (${missing[*]}) and no sudo to install them" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
