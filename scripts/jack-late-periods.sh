#!/bin/bash
# Plays the standalone a chord pattern through a private JACK dummy server (48 kHz, 256-frame periods)
# while its editor is visible and animating, once in the sand view and once in the Lissajous view, and
# prints per view the server's xruns, the held chords that found a silent period, the times the server
# found the standalone not finished, and the periods the standalone's own log says it never rendered.
#
#   scripts/jack-late-periods.sh STANDALONE JACKPROBE [SECONDS]
#
# STANDALONE: the built quillora_v2_standalone. JACKPROBE: a JACK client taking "TARGET play SECS" that
# plays chords to TARGET's MIDI input and prints "xruns N late M peak P". SECONDS: per view (60).
# Needs Xvfb, jackd (jackd2) and xdotool. Everything it starts runs on its own display and server name
# and is ended by its process id.
set -euo pipefail

standalone=$(realpath "$1")
probe=$(realpath "$2")
seconds=${3:-60}
work=$(mktemp -d)
server="late-periods-$$"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1600x1000x24 >/dev/null 2>&1 &
pids+=($!)
read -r -t 10 display <&"$fd"
export DISPLAY=":$display" JACK_DEFAULT_SERVER="$server"
jackd -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
sleep 2

printf '%-10s %8s %12s %14s %13s\n' view xruns silent-held not-finished lost-periods
for view in sand lissajous; do
  home="$work/$view"
  mkdir -p "$home/appdata" "$home/local" "$home/programdata"
  before=$(grep -c "Quillora V2 was not finished" "$work/jackd.log" || true)
  HOME="$home" APPDATA="$home/appdata" LOCALAPPDATA="$home/local" PROGRAMDATA="$home/programdata" \
    "$standalone" --backend jack >"$home/out.log" 2>&1 &
  app=$!
  pids+=($app)
  sleep 6
  # The first-run tour's EXIT, then the view lever's Lissajous half.
  xdotool mousemove 242 184 click 1
  sleep 1
  if [ "$view" = lissajous ]; then xdotool mousemove 400 97 click 1; fi
  xdotool mousemove 800 400
  sleep 1
  result=$("$probe" "Quillora V2" play "$seconds")
  kill -TERM "$app"
  wait "$app" || true
  after=$(grep -c "Quillora V2 was not finished" "$work/jackd.log" || true)
  lost=$(grep -o "periods; [0-9]* periods were never rendered" "$home/local/Orvendel/Logs/quillora-standalone.log" |
    grep -o "; [0-9]*" | tr -d '; ' || true)
  read -r _ xruns _ silent _ <<<"$result"
  printf '%-10s %8s %12s %14s %13s\n' "$view" "$xruns" "$silent" "$((after - before))" "${lost:-0}"
done
