// What the sound panels compute every frame and what the wave library's scan costs: the card's
// 72-point thumbnail curve (a basic shape and a 64-frame custom slot mid-morph), the drawer's
// 96-point wave preview, and the scan of a Wavetables folder of 2,000 files in 40 folders with the
// factory content merged in, flattened for stepping.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "gui/sound/wave_kinds.hpp"
#include "gui/sound/wave_library.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;

CustomSlots sixty_four_frames() {
  CustomSlots slots;
  SampleList wave(64 * 2048);
  for (std::size_t k = 0; k < wave.size(); ++k) wave[k] = std::sin(0.003f * static_cast<float>(k));
  slots[0] = std::move(wave);
  return slots;
}

void BM_ThumbnailCurve(benchmark::State& state) {
  const CustomSlots slots = sixty_four_frames();
  const uint32_t kind = static_cast<uint32_t>(state.range(0));
  std::array<float, 72> values{};
  std::array<ImVec2, 72> points{};
  const FrameBlend f = morph_frames(kind == 4 ? 64 : 1, 0.37f);
  for (auto _ : state) {
    shape_curve_values(values, 2.0f, kind, slots, f.a, f.b, f.t);
    shape_curve_points(values, ImVec2(3, 3), ImVec2(43, 29), points);
    benchmark::DoNotOptimize(points.data());
  }
}
BENCHMARK(BM_ThumbnailCurve)->Arg(0)->Arg(8)->Arg(4);

void BM_DrawerPreview(benchmark::State& state) {
  const CustomSlots slots = sixty_four_frames();
  for (auto _ : state) {
    std::vector<ImVec2> p = drawer_wave_points(0, 96, PreviewBlend{20, 21, 0.4f}, 4, slots, 10, 230, 60, 24);
    benchmark::DoNotOptimize(p.data());
  }
}
BENCHMARK(BM_DrawerPreview);

// 2,000 small files: 40 folders of 50, half of them in a FACTORY tree that the factory content merges into.
class WaveFolders {
 public:
  WaveFolders() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("qlr-bench-waves-" + std::to_string(rd()));
    for (int folder = 0; folder < 40; ++folder) {
      const fs::path dir = folder < 20 ? root_ / "Wavetables" / ("Pads " + std::to_string(folder))
                                       : root_ / "Wavetables" / "FACTORY" / ("Kit " + std::to_string(folder));
      fs::create_directories(dir);
      for (int i = 0; i < 50; ++i) std::ofstream(dir / ("Wave " + std::to_string(i) + ".wav")) << "x";
    }
    for (int i = 0; i < 40; ++i) {
      fs::create_directories(root_ / "factory" / "Basic");
      std::ofstream(root_ / "factory" / "Basic" / ("Shape " + std::to_string(i) + ".wav")) << "x";
    }
  }
  ~WaveFolders() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path wavetables() const { return root_ / "Wavetables"; }
  fs::path factory() const { return root_ / "factory"; }

 private:
  fs::path root_;
};

void BM_Scan2000Files(benchmark::State& state) {
  static const WaveFolders folders;
  std::size_t waves = 0;
  for (auto _ : state) {
    const FolderNode tree = build_user_wave_tree(folders.wavetables(), folders.factory());
    const std::vector<WaveListingEntry> flat = wave_flat_list(tree, {});
    waves = flat.size();
    benchmark::DoNotOptimize(flat.data());
  }
  state.counters["waves"] = static_cast<double>(waves);
}
BENCHMARK(BM_Scan2000Files)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qlr

