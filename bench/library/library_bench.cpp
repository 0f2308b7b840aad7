// The two listings the library panel rebuilds when its caches were emptied: the folder tree (a walk of
// the Presets folder) and the category groups (the walk plus reading the metadata of every preset
// file). The library holds 200 presets in 10 folders; 20 of them carry 64-frame wavetables in all four
// custom slots, embedded, so each of those files is about 2.8 MB.
//
// And one frame of the Bibliotheca page with its listing already read, at 500, 2,000 and 5,000 presets
// in folders of 50, the "· ALL ·" group shown as a list: what the page costs every frame it is open.
//
// And the first open of the page on a big library, each tab: 20,000 small presets in one folder, and
// 300 presets whose metadata holds a 1 MB description and 10,000 tags. The page's frames run (1 ms
// apart) until the tab shows its listing; counters: the GUI thread's longest frame and the time until
// the listing shows.
//
// And one frame of the page while the selected preset's metadata holds a 1 MB description and 10,000
// tags, which its details strip shows.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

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
    root.children.push_back(
        {"Top " + std::to_string(top), root.path / ("Top " + std::to_string(top)), {}, {}});
  }
  for (int i = 0; i < count; i += 50) {
    PresetFolderNode& top = root.children[static_cast<std::size_t>(i / 50 % 5)];
    PresetFolderNode folder{
        "Folder " + std::to_string(i / 50), top.path / ("Folder " + std::to_string(i / 50)), {}, {}};
    for (int k = i; k < std::min(i + 50, count); ++k) {
      const std::string name = "Preset " + std::to_string(k);
      folder.presets.push_back({name, folder.path / (name + ".qlr2")});
    }
    top.children.push_back(std::move(folder));
  }
  return root;
}

// One frame of the editor's root window holding the Bibliotheca page.
void draw_page_frame(GuiContext& gui, ImGuiIO& io, LibraryPageHost& host) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##editor_root_window", nullptr, ImGuiWindowFlags_NoDecoration);
  preset_editor_panel(gui, host, ImRect(ImVec2(700, 80), ImVec2(1160, 740)));
  ImGui::End();
  ImGui::Render();
}

// The Bibliotheca page in a data folder of its own over a listing given to it, with no worker.
struct PageOverListing {
  testing::TempDir appdata;
  testing::ScopedEnv env;
  GuiContext gui{nullptr, 1.0f};
  ImGuiIO* io = nullptr;
  LibraryState library;
  Prefs prefs;
  std::optional<fs::path> loaded;
  std::string loaded_name;
  bool group_clicked = false;
  LibraryPageHost host{library, prefs, loaded, loaded_name, group_clicked, nullptr};

  explicit PageOverListing(PresetFolderNode tree) {
    env.set("APPDATA", appdata.path().string());
    io = &testing::start_painterless_frames(gui);
    library.folder_cache = std::move(tree);
  }
  void frame() { draw_page_frame(gui, *io, host); }
};

void BM_LibraryPageFrame(benchmark::State& bench) {
  PageOverListing page(synthetic_tree(static_cast<int>(bench.range(0))));
  for (int i = 0; i < 3; ++i) page.frame();
  if (ImGui::GetDrawData()->TotalVtxCount == 0) bench.SkipWithError("the page drew nothing");
  for (auto _ : bench) page.frame();
  bench.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(BM_LibraryPageFrame)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// A data folder with a big library, written once per kind without flushing each file to the disk.
class BigLibrary {
 public:
  enum Kind { kManySmall = 0, kHeavyMetadata = 1 };
  explicit BigLibrary(Kind kind) : root_(dir_.path()) {
    const fs::path presets = root_ / "Orvendel" / "Quillora V2" / "Presets";
    fs::create_directories(presets);
    PresetFile file;
    file.format = std::string(PRESET_FORMAT);
    file.version = PRESET_VERSION;
    file.engine = quillora_state_default();
    const int count = kind == kManySmall ? 20000 : 300;
    if (kind == kHeavyMetadata) {
      file.meta.description = std::string(std::size_t{1} << 20, 'd');
      for (int t = 0; t < 10000; ++t) file.meta.tags.push_back("tag" + std::to_string(t));
    }
    for (int i = 0; i < count; ++i) {
      file.meta.name = "Preset " + std::to_string(i);
      file.meta.category = i % 2 ? "Pads" : "Leads";
      std::ofstream(presets / (file.meta.name + ".qlr2"), std::ios::binary) << preset_file_text(file);
    }
  }
  const fs::path& root() const { return root_; }

 private:
  testing::TempDir dir_;
  fs::path root_;
};

BigLibrary& big_library(BigLibrary::Kind kind) {
  static BigLibrary many(BigLibrary::kManySmall);
  static BigLibrary heavy(BigLibrary::kHeavyMetadata);
  return kind == BigLibrary::kManySmall ? many : heavy;
}

void BM_FirstOpenLongestFrame(benchmark::State& bench) {
  const auto kind = static_cast<BigLibrary::Kind>(bench.range(0));
  const auto tab = static_cast<LibraryTab>(bench.range(1));
  const BigLibrary& big = big_library(kind);
  testing::ScopedEnv env;
  env.set("APPDATA", big.root().string());
  GuiContext gui(nullptr, 1.0f);
  ImGuiIO& io = testing::start_painterless_frames(gui);
  double longest = 0.0, shown = 0.0;
  for (auto _ : bench) {
    LibraryState library;
    library.tab = tab;
    Prefs prefs;
    std::optional<fs::path> loaded;
    std::string loaded_name;
    bool group_clicked = false;
    LibraryPageHost host{library, prefs, loaded, loaded_name, group_clicked, nullptr};
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double frame_max = 0.0;
    // The listing shows once the tab's groups exist.
    const auto listed = [&] {
      return (tab == LibraryTab::Folders ? library.folder_index : library.category_index) != nullptr;
    };
    while (!listed()) {
      const Clock::time_point frame_start = Clock::now();
      draw_page_frame(gui, io, host);
      frame_max =
          std::max(frame_max, std::chrono::duration<double, std::milli>(Clock::now() - frame_start).count());
      if (!listed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    longest = std::max(longest, frame_max);
    shown = std::max(shown, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  bench.counters["longest_frame_ms"] = longest;
  bench.counters["shown_after_ms"] = shown;
}
BENCHMARK(BM_FirstOpenLongestFrame)
    ->ArgNames({"heavy_metadata", "categories"})
    ->Args({BigLibrary::kManySmall, 0})
    ->Args({BigLibrary::kManySmall, 1})
    ->Args({BigLibrary::kHeavyMetadata, 0})
    ->Args({BigLibrary::kHeavyMetadata, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// One frame of the page while the selected preset's metadata holds a 1 MB description and 10,000
// tags (the details strip shows both).
void BM_HeavySelectionFrame(benchmark::State& bench) {
  PageOverListing page(synthetic_tree(50));
  LibraryState& library = page.library;
  library.selected_path = library.folder_cache->children[0].children[0].presets[0].path;
  library.selected_meta.name = "Heavy";
  library.selected_meta.description = std::string(std::size_t{1} << 20, 'd');
  for (int t = 0; t < 10000; ++t) library.selected_meta.tags.push_back("tag" + std::to_string(t));
  for (int i = 0; i < 3; ++i) page.frame();
  for (auto _ : bench) page.frame();
}
BENCHMARK(BM_HeavySelectionFrame)->Unit(benchmark::kMillisecond);

// A click on a 60 MB preset whose `meta` comes after its wavetables, as a shared file or a package may
// hold: the reading the GUI thread did before (the front read to the end of the file, Whole = 1), and
// the one it does now (the capped front read, the rest left to a worker, Whole = 0). The file is
// touched before each click, so no answer a worker kept serves it.
void BM_ClickOnMetaLastPreset(benchmark::State& bench) {
  const testing::TempDir dir;
  const fs::path path = dir.path() / "Meta Last.qlr2";
  {
    std::ofstream out(path, std::ios::binary);
    out << R"({"format": "quillora-preset", "version": 2, "engine": {"filler": ")";
    const std::string chunk(std::size_t{1} << 20, 'a');
    for (int i = 0; i < 60; ++i) out << chunk;
    out << R"("}, "meta": {"name": "Far", "category": "Pads"}})";
  }
  const bool whole = bench.range(0) != 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
    LibraryState lib;
    lib.selected_path = path;
    bench.ResumeTiming();
    if (whole) {
      lib.selected_meta = read_preset_meta_front(path).value_or(PresetMeta{});
    } else {
      take_selected_meta(lib);
    }
    bench.PauseTiming();
    while (lib.selected_meta_pending) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      take_selected_meta(lib);
    }
    if (lib.selected_meta.name != "Far") bench.SkipWithError("the metadata was not read");
    bench.ResumeTiming();
  }
  bench.counters["file_mb"] = static_cast<double>(fs::file_size(path)) / 1e6;
}
BENCHMARK(BM_ClickOnMetaLastPreset)
    ->ArgName("whole")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qlr::files
