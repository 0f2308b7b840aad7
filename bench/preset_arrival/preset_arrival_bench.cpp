// The GUI thread's share of a preset load: the frame that takes the loaded file from the hand-over slot
// and shows its name, author, category, tags and description. The preset is 11 MB: four custom
// wavetables of 256 frames each, embedded. Its load (read, parse, wavetables) runs on a worker before
// the measurement, as it does in the editor; what the engine is then sent is measured by
// bench/editor_reload.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "files/temp_env.hpp"
#include "gui/shell/frame_steps.hpp"
#include "gui/state/gui_state.hpp"
#include "state/preset_file.hpp"
#include "workers/load_handover.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;

fs::path write_heavy_preset(const fs::path& folder) {
  QuilloraState sound = quillora_state_default();
  for (std::size_t slot = 0; slot < CUSTOM_WAVE_COUNT; ++slot) {
    SampleList wave(256 * 2048);
    for (std::size_t k = 0; k < wave.size(); ++k)
      wave[k] = std::sin(0.001f * static_cast<float>(k * (slot + 1)));
    sound.custom_wavetables[slot] = std::move(wave);
  }
  PresetMeta meta;
  meta.name = "Heavy Glass";
  meta.author = "bench";
  meta.category = "Pads";
  meta.tags = {"glass", "slow"};
  meta.description = "four 256-frame tables";
  const fs::path path = folder / "Heavy Glass.qlr2";
  if (!save_preset_file(sound, std::nullopt, std::nullopt, path, meta, json::Value())) std::abort();
  return path;
}

void BM_TakeLoadedPreset(benchmark::State& bench) {
  const testing::TempDir dir;
  const fs::path path = write_heavy_preset(dir.path());
  bench.counters["file_mb"] = static_cast<double>(fs::file_size(path)) / 1e6;
  // The worker's part: the whole file read and parsed once.
  auto loaded = load_v2_preset(path);
  if (!loaded) std::abort();
  const LoadedFile file{path, loaded->meta};
  GuiState state;
  double now = 0.0;
  for (auto _ : bench) {
    load_handover().loaded_path.put(file);
    if (std::optional<LoadedFile> taken = load_handover().loaded_path.take()) {
      take_loaded_preset_path(state, *taken, now += 1.0 / 60);
    }
    benchmark::DoNotOptimize(state.preset_name);
  }
}
BENCHMARK(BM_TakeLoadedPreset)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qlr
