// Feeds arbitrary bytes to the preset reader as a file and checks what must hold: the metadata reader
// never fails on what the loader reads, every loaded table is finite, and a loaded preset saves and
// loads again as the same sound (a slot that refers to a package keeps only its reference). An in-place
// metadata edit that refuses the file leaves it byte for byte as it was; one that succeeds keeps the
// sound.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/folders.hpp"
#include "fuzz_support/fuzz_check.hpp"
#include "json/json.hpp"
#include "state/preset_content.hpp"
#include "state/preset_file.hpp"

namespace fs = std::filesystem;

namespace {

using qlr::fuzz::check;

// A private set of data folders whose Wavetables folder holds one good WAV file, "Glass.wav".
const fs::path& work_dir() {
  static const qlr::fuzz::ScratchDir scratch("preset");
  static const fs::path dir = [] {
    const fs::path d = scratch.path();
    const fs::path wt = d / "appdata" / qlr::files::kMakerFolderName / "Wavetables";
    fs::create_directories(wt);
    qlr::fuzz::write_file(wt / "Glass.wav", qlr::fuzz::tiny_wav());
    for (const char* var : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"}) {
      const fs::path base = d / var;
      fs::create_directories(base);
      ::setenv(var, (std::string(var) == "APPDATA" ? d / "appdata" : base).c_str(), 1);
    }
    return d;
  }();
  return dir;
}

// The state as a save keeps it: a slot that refers to a package keeps only its reference, and a slot
// whose plain reference leads to no file keeps its samples without the reference.
qlr::QuilloraState comparable(qlr::QuilloraState s) {
  const auto wavetables = qlr::files::wavetables_dir();
  for (std::size_t i = 0; i < qlr::CUSTOM_WAVE_COUNT; ++i) {
    auto& path = s.custom_wavetable_paths[i];
    if (!path) continue;
    if (qlr::preset_ref_pack_id(*path)) {
      s.custom_wavetables[i].reset();
    } else if (s.custom_wavetables[i] && !qlr::find_wavetable_file(*path, wavetables)) {
      path.reset();
    }
  }
  return s;
}

// An in-place metadata edit: refused, it leaves the file as it was; done, the sound is kept.
void check_meta_edit(const fs::path& file, std::string_view bytes,
                     const qlr::Result<qlr::LoadedPreset>& before) {
  qlr::PresetMeta meta;
  meta.name = "Edited";
  meta.tags = {"fuzz"};
  if (!qlr::update_preset_meta(file, meta).ok()) {
    check(qlr::fuzz::read_file(file) == bytes, "a refused metadata edit leaves the file as it was");
    return;
  }
  const auto edited = qlr::read_preset_meta_file(file);
  check(edited && edited->name == "Edited" && edited->tags == meta.tags, "an edit stores the metadata");
  if (!before.ok()) return;
  const auto reloaded = qlr::load_v2_preset(file);
  check(reloaded.ok(), "an edited preset loads");
  check(comparable(reloaded->state) == comparable(before->state), "an edit keeps the sound");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& dir = work_dir();
  const fs::path file = dir / "input.qlr2";
  const std::string_view bytes = qlr::fuzz::as_text(data, size);
  qlr::fuzz::write_file(file, bytes);

  const auto loaded = qlr::load_v2_preset(file);
  const auto meta = qlr::read_preset_meta_file(file);
  check_meta_edit(file, bytes, loaded);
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
