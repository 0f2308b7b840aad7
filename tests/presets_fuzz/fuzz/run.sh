#!/usr/bin/env bash
# Builds the preset-file and WAV-import fuzz targets with clang's libFuzzer and runs each for the given
# number of seconds.
# Usage: tests/presets_fuzz/fuzz/run.sh [seconds, default 120] [extra libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
here="$root/tests/presets_fuzz/fuzz"
out=${FUZZ_BUILD:-$root/build/fuzz}
seconds=${1:-120}
shift || true
mkdir -p "$out/corpus-preset" "$out/corpus-wav"
cp -n "$here"/seeds/*.qlr2 "$out/corpus-preset/" 2>/dev/null || true
cp -n "$here"/seeds/*.wav "$out/corpus-wav/" 2>/dev/null || true

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root/src")
common=("$root"/src/common/{utf8,numeric,number_text,atomic_file}.cpp "$root"/src/json/*.cpp)

clang++ "${flags[@]}" "$here/wav_fuzz.cpp" "$root/src/files/wav_import.cpp" "${common[@]}" -o "$out/fuzz_wav_import"
clang++ "${flags[@]}" -DQLR_TRUSTED_PACK_KEYS= "$here/preset_fuzz.cpp" "$root"/src/state/*.cpp "$root"/src/files/{wav_import,folders}.cpp \
  "$root"/src/packages/*.cpp "$root/src/platform/known_folders.cpp" "${common[@]}" \
  $(pkg-config --cflags --libs libsodium icu-uc) \
  -o "$out/fuzz_preset_load"

cd "$out"
./fuzz_wav_import -max_total_time="$seconds" -max_len=300000 -timeout=5 "$@" corpus-wav
./fuzz_preset_load -max_total_time="$seconds" -max_len=65536 -timeout=5 -dict="$here/preset.dict" "$@" corpus-preset
