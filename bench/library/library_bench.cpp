// The two listings the library panel rebuilds when its caches were emptied: the folder tree (a walk of
// the Presets folder) and the category groups (the walk plus reading every preset file whole). The
// library holds 200 presets in 10 folders; 20 of them carry 64-frame wavetables in all four custom
// slots, embedded, so each of those files is about 2.8 MB.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "files/presets/library_listing.hpp"
#include "json/value.hpp"
#include "state/preset_file.hpp"

namespace qlr::files {
namespace {

namespace fs = std::filesystem;

constexpr int kPresets = 200;
constexpr int kHeavy = 20;
constexpr int kFolders = 10;

// A data folder of its own with the library written once, removed at exit.
class Library {
 public:
  Library() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("qlr-bench-library-" + std::to_string(rd()));
    ::setenv("APPDATA", root_.string().c_str(), 1);
    const fs::path presets = root_ / "Orvendel" / "Quillora V2" / "Presets";
    QuilloraState heavy = quillora_state_default();
    for (std::size_t slot = 0; slot < CUSTOM_WAVE_COUNT; ++slot) {
      SampleList wave(64 * 2048);
      for (std::size_t k = 0; k < wave.size(); ++k)
        wave[k] = std::sin(0.001f * static_cast<float>(k * (slot + 1)));
      heavy.custom_wavetables[slot] = std::move(wave);
      heavy.custom_wavetable_names[slot] = "wave" + std::to_string(slot);
    }
    const QuilloraState light = quillora_state_default();
    for (int i = 0; i < kPresets; ++i) {
      const fs::path folder = presets / ("Folder " + std::to_string(i % kFolders));
      fs::create_directories(folder);
      PresetMeta meta;
      meta.name = "Preset " + std::to_string(i);
      meta.category = i % 3 == 0 ? "" : (i % 3 == 1 ? "Pads" : "Leads");
      const QuilloraState& state = i < kHeavy ? heavy : light;
      if (!save_preset_file(state, std::nullopt, std::nullopt, folder / (meta.name + ".qlr2"), meta,
                            json::Value())) {
        std::abort();
      }
    }
  }
  ~Library() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  fs::path root_;
};

Library& library() {
  static Library lib;
  return lib;
}

void BM_FolderTree(benchmark::State& state) {
  library();
  for (auto _ : state) {
    PresetFolderNode tree = scan_presets_folder(false);
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_FolderTree)->Unit(benchmark::kMillisecond);

void BM_CategoryGroups(benchmark::State& state) {
  library();
  for (auto _ : state) {
    PresetLibrary groups = build_preset_library(false);
    benchmark::DoNotOptimize(groups);
  }
}
BENCHMARK(BM_CategoryGroups)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qlr::files
