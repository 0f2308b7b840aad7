// Feeds arbitrary bytes to the preset reader as a file and checks what must hold: the metadata reader
// never fails on what the loader reads, every loaded table is finite, and a loaded preset saves and
// loads again as the same sound (a slot that refers to a package keeps only its reference).
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "json/json.hpp"
#include "state/preset_content.hpp"
#include "state/preset_file.hpp"

namespace fs = std::filesystem;

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    __builtin_printf("invariant broken: %s\n", what);
    std::abort();
  }
}

// A private data folder whose Wavetables folder holds one good WAV file, "Glass.wav".
const fs::path& work_dir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("qlr-preset-fuzz-" + std::to_string(::getpid()));
    const fs::path wt = d / "appdata" / "Orvendel" / "Wavetables";
    fs::create_directories(wt);
    std::string wav = "RIFF";
    const auto put = [&](std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(36 + 16, 4);
    wav += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(44100, 4), put(88200, 4), put(2, 2), put(16, 2);
    wav += "data";
    put(16, 4);
    for (int k = 0; k < 8; ++k) put(static_cast<std::uint32_t>(k * 4000), 2);
    std::ofstream(wt / "Glass.wav", std::ios::binary) << wav;
    ::setenv("APPDATA", (d / "appdata").c_str(), 1);
    return d;
  }();
  return dir;
}

// The state with the tables of package-referring slots left out: a save keeps only their reference.
qlr::QuilloraState comparable(qlr::QuilloraState s) {
  for (std::size_t i = 0; i < qlr::CUSTOM_WAVE_COUNT; ++i) {
    if (s.custom_wavetable_paths[i] && qlr::preset_ref_pack_id(*s.custom_wavetable_paths[i])) {
      s.custom_wavetables[i].reset();
    }
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& dir = work_dir();
  const fs::path file = dir / "input.qlr2";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

  const auto loaded = qlr::load_v2_preset(file);
  const auto meta = qlr::read_preset_meta_file(file);
  if (!loaded.ok()) return 0;
  check(meta.has_value(), "a file that loads has metadata");
  for (const auto& table : loaded->state.custom_wavetables) {
    if (!table) continue;
    for (float s : *table) check(std::isfinite(s), "loaded tables are finite");
  }

  const fs::path again = dir / "again.qlr2";
  const auto saved = qlr::save_preset_file(loaded->state, loaded->visual, loaded->host, again, *meta,
                                           loaded->liquid_lab.value_or(qlr::json::Value()));
  check(saved.ok(), "a loaded preset saves");
  const auto reloaded = qlr::load_v2_preset(again);
  check(reloaded.ok(), "a saved preset loads");
  check(comparable(reloaded->state) == comparable(loaded->state), "the sound survives a save");
  check(reloaded->visual == loaded->visual && reloaded->host == loaded->host, "the look survives a save");
  check(reloaded->liquid_lab == loaded->liquid_lab, "the liquid-lab value survives a save");
  return 0;
}
