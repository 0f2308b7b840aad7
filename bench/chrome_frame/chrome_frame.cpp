// One frame of the editor's chrome at 1180 × 760: the margins with their inscription, the top bar with
// the header, the side strip with the oscillator cards, the drawer and MASTER, and the Codex frame on its
// first page, laid out by the central layout as the editor does, without the visual core's canvas. The
// context has no painter, so the editor's own fonts and images are not built: the toolkit's font lays
// out the widgets and the panels draw their fallbacks; nothing is drawn on a GPU.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/params/param_set.hpp"
#include "gui/shell/central_layout.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/state/gui_state.hpp"
#include "params/synth_params.hpp"
#include "files/temp_env.hpp"
#include "gui/painterless_gui.hpp"

namespace {

void BM_ChromeFrame(benchmark::State& bench) {
  // The preferences and the presets folder the panels read live in a folder of the bench's own.
  const qlr::testing::TempDir appdata;
  qlr::testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());

  qlr::GuiContext gui(nullptr, 1.0f);
  ImGuiIO& io = qlr::testing::start_painterless_frames(gui);

  qlr::ShellPanels panels = qlr::chrome_shell_panels();
  panels.visual_core_panel = nullptr;
  const std::shared_ptr<qlr::SynthParams> params = qlr::params_default();
  qlr::framework::DirectParamGestures gestures;
  // Levels that keep both meters lit, one of them in the red.
  std::atomic<float> left{0.4f}, right{1.2f}, peak{1.2f};
  const qlr::PanelContext context{.params = params.get(),
                                  .params_share = params,
                                  .gestures = &gestures,
                                  .peak_left = &left,
                                  .peak_right = &right,
                                  .peak_max = &peak};
  qlr::GuiState state;
  state.prefs.first_run_done = state.prefs.update_notice_shown = true;
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##editor_root_window", nullptr, ImGuiWindowFlags_NoDecoration);
    qlr::central_layout(gui, state, panels, qlr::LayoutInput{.context = context});
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) frame();
  if (ImGui::GetDrawData()->TotalVtxCount == 0) bench.SkipWithError("the chrome drew nothing");
  for (auto _ : bench) frame();
  bench.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(BM_ChromeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
