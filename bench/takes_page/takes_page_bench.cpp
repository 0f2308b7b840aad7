// The GUI thread's cost of the EXPORT page with 500 takes in the Takes folder, without a window: a
// frame of the page as the editor draws it once a scan's list is there (the scans themselves run on a
// worker thread), and the scans, as the worker does them and as the GUI thread once did them every
// 2.5 s: a full one reading every take.json, and one of a folder that did not change, which reads
// none. A frame of the page used to copy the list as well; that copy is measured on its own.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "capture/take_format.hpp"
#include "capture/takes_list.hpp"
#include "files/folders.hpp"
#include "files/temp_env.hpp"
#include "gui/capture/capture_options.hpp"
#include "gui/painterless_panels.hpp"
#include "gui/widgets/text.hpp"

namespace {

using namespace qlr;
namespace fs = std::filesystem;

constexpr int kTakes = 500;

/// A user folder of its own whose Takes folder holds 500 takes as recordings leave them.
struct FiveHundredTakes {
  testing::TempDir dir;
  testing::ScopedEnv env;
  fs::path takes;
  FiveHundredTakes() {
    env.set("APPDATA", (dir / "appdata").string());
    takes = *files::takes_dir();
    for (int i = 0; i < kTakes; ++i) {
      const fs::path take = takes / ("quillora_" + std::to_string(1'700'000'000 + i * 60) + ".take");
      fs::create_directories(take);
      std::ofstream(take / "take.json") << capture::take_json_text({12.5 + i, "/x/preview.mp4", 48000.0});
    }
  }
};

std::uint64_t unix_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

struct PageFrame : testing::PainterlessPanels {
  double time = 0;
  void run() {
    time += 1.0 / 60.0;
    gui.set_time(time);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(180, 80));
    ImGui::SetNextWindowSize(ImVec2(820, 600));
    ImGui::Begin("options", nullptr, ImGuiWindowFlags_NoDecoration);
    capture_ui::capture_options_section(gui, state, std::nullopt);
    ImGui::End();
    ImGui::Render();
  }
};

void BM_TakesPageFrameWith500Takes(benchmark::State& bench) {
  FiveHundredTakes folder;
  PageFrame f;
  f.state.prefs.video_size = 1024;
  capture_ui::CaptureOptionsState& page = capture_ui::capture_options_state(f.state);
  for (int i = 0; i < 20000 && !(page.takes_shown && page.takes_shown->size() == kTakes); ++i) {
    f.run();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!page.takes_shown || page.takes_shown->size() != kTakes)
    bench.SkipWithError("the takes list never came");
  // Frames at 60 per second of the page's clock: a rescan starts every 2.5 s, on the worker.
  for (auto _ : bench) f.run();
  bench.counters["scans"] = static_cast<double>(page.takes_lister->scans_started());
}
BENCHMARK(BM_TakesPageFrameWith500Takes)->Unit(benchmark::kMicrosecond);

void BM_FullScanOf500Takes(benchmark::State& bench) {
  FiveHundredTakes folder;
  const std::uint64_t now = unix_now();
  for (auto _ : bench)
    benchmark::DoNotOptimize(capture::take_rows_for_panel(folder.takes, now, elapsed_label));
}
BENCHMARK(BM_FullScanOf500Takes)->Unit(benchmark::kMillisecond);

void BM_UnchangedScanOf500Takes(benchmark::State& bench) {
  FiveHundredTakes folder;
  const std::uint64_t now = unix_now();
  capture::TakeRowsScanner scanner;
  scanner.scan(folder.takes, now, elapsed_label);
  for (auto _ : bench) benchmark::DoNotOptimize(scanner.scan(folder.takes, now, elapsed_label));
  bench.counters["files_read"] = static_cast<double>(scanner.files_read());
}
BENCHMARK(BM_UnchangedScanOf500Takes)->Unit(benchmark::kMillisecond);

void BM_CopyOf500Rows(benchmark::State& bench) {
  FiveHundredTakes folder;
  const std::vector<capture::TakeInfo> rows =
      capture::take_rows_for_panel(folder.takes, unix_now(), elapsed_label);
  for (auto _ : bench) {
    std::vector<capture::TakeInfo> copy = rows;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyOf500Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
