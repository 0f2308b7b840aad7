// The two listings the library panel rebuilds when its caches were emptied: the folder tree (a walk of
// the Presets folder) and the category groups (the walk plus reading the metadata of every preset
// file). The library holds 200 presets in 10 folders; 20 of them carry 64-frame wavetables in all four
// custom slots, embedded, so each of those files is about 2.8 MB.
//
// And one frame of the Bibliotheca page with its listing already read, at 500, 2,000 and 5,000 presets
// in folders of 50, the "· ALL ·" group shown as a list: what the page costs every frame it is open.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "files/presets/library_listing.hpp"
#include "files/temp_env.hpp"
#include "gui/library/library_page.hpp"
#include "gui/painterless_gui.hpp"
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

// A Presets tree of `count` presets, 50 to a folder, the folders in groups of ten under five tops.
PresetFolderNode synthetic_tree(int count) {
  PresetFolderNode root{"Presets", "/bench/Presets", {}, {}};
  for (int top = 0; top < 5; ++top) {
    root.children.push_back({"Top " + std::to_string(top), root.path / ("Top " + std::to_string(top)), {}, {}});
  }
  for (int i = 0; i < count; i += 50) {
    PresetFolderNode& top = root.children[static_cast<std::size_t>(i / 50 % 5)];
    PresetFolderNode folder{"Folder " + std::to_string(i / 50), top.path / ("Folder " + std::to_string(i / 50)), {}, {}};
    for (int k = i; k < std::min(i + 50, count); ++k) {
      const std::string name = "Preset " + std::to_string(k);
      folder.presets.push_back({name, folder.path / (name + ".qlr2")});
    }
    top.children.push_back(std::move(folder));
  }
  return root;
}

void BM_LibraryPageFrame(benchmark::State& bench) {
  const testing::TempDir appdata;
  testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());
  GuiContext gui(nullptr, 1.0f);
  ImGuiIO& io = testing::start_painterless_frames(gui);

  LibraryState library;
  library.folder_cache = synthetic_tree(static_cast<int>(bench.range(0)));
  Prefs prefs;
  std::optional<fs::path> loaded;
  std::string loaded_name;
  bool group_clicked = false;
  LibraryPageHost host{library, prefs, loaded, loaded_name, group_clicked, nullptr};
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##editor_root_window", nullptr, ImGuiWindowFlags_NoDecoration);
    preset_editor_panel(gui, host, ImRect(ImVec2(700, 80), ImVec2(1160, 740)));
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) frame();
  if (ImGui::GetDrawData()->TotalVtxCount == 0) bench.SkipWithError("the page drew nothing");
  for (auto _ : bench) frame();
  bench.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(BM_LibraryPageFrame)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qlr::files
