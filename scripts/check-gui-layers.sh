#!/bin/bash
# The editor's folders are its layers: a file of src/gui includes files of its own folder and of the
# layers below it, never of a layer above it or of a folder beside it. Lists every include that breaks
# this and fails; also fails for a folder that is in no layer.
# Usage: check-gui-layers.sh [src/gui folder]
set -uo pipefail
gui=${1:-"$(dirname "$0")/../src/gui"}
gui=${gui%/}

# From the ground up; folders on one line stand side by side.
layers=(
  "state"
  "widgets"
  "library capture"
  "canvas"
  "tuning"
  "sound"
  "modfx"
  "shell"
)

declare -A floor
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do floor[$folder]=$i; done
done

bad=0
for dir in "$gui"/*/; do
  folder=$(basename "$dir")
  if [ -z "${floor[$folder]+set}" ]; then
    echo "src/gui/$folder is in no layer: add it to the list in $0"
    bad=1
  fi
done
ranks=$(for folder in "${!floor[@]}"; do printf '%s=%s ' "$folder" "${floor[$folder]}"; done)
upward=$(grep -rnE --include='*.hpp' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"gui/' "$gui" |
  sort -t: -k1,1 -k2,2n |
  awk -v root="$gui/" -v ranks="$ranks" '
    BEGIN { n = split(ranks, pairs, " "); for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); floor[kv[1]] = kv[2] } }
    {
      split($0, parts, ":"); file = substr(parts[1], length(root) + 1); line = parts[2]
      from = file; sub(/\/.*/, "", from)
      header = $0; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
      to = header; sub(/^gui\//, "", to); sub(/\/.*/, "", to)
      if (from == to || !(from in floor) || !(to in floor)) next
      if (floor[to] >= floor[from])
        printf "src/gui/%s:%s: includes \"%s\", but %s does not stand below %s\n", file, line, header, to, from
    }')
if [ -n "$upward" ]; then
  echo "$upward"
  bad=1
fi

if [ $bad -ne 0 ]; then
  order=$(printf '%s\n' "${layers[@]}" | sed 's/ / + /g' | paste -sd '<' | sed 's/</ ← /g')
  echo "The layers of src/gui, from the ground up: $order"
  exit 1
fi
echo "src/gui: every include stays in its folder or reaches a layer below"
