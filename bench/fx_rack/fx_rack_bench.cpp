// One frame of the Codex Fx page with all six effect sections open: the header line, the tab strip,
// the rack's headers, summaries and bodies, drawn by the toolkit into its draw lists (no window and no
// painter: what the frame costs the GUI thread before the GPU sees it).

#include <benchmark/benchmark.h>

#include <imgui.h>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/modfx/fx_rules.hpp"
#include "gui/modfx/fx_tab_strip.hpp"
#include "gui/painterless_gui.hpp"
#include "gui/state/gui_state.hpp"
#include "params/synth_params.hpp"

namespace {

void BM_FxRackFrame(benchmark::State& state) {
  qlr::GuiContext gui(nullptr, 1.0f);
  ImGuiIO& io = qlr::testing::start_painterless_frames(gui);
  io.IniFilename = nullptr;
  auto params = qlr::params_default();
  params->filter_on.set_value(true);
  params->delay_on.set_value(true);
  params->reverb_on.set_value(true);
  params->chorus_on.set_value(true);
  qlr::framework::DirectParamGestures host;
  qlr::GuiState gui_state;
  gui_state.prefs.drawers_open = 1 | qlr::kFxDrawerMask;
  gui_state.start_drawers = qlr::kFxDrawerMask;  // nothing is saved to the disk while it runs
  double t = 0;
  for (auto _ : state) {
    t += 1.0 / 60.0;
    io.DeltaTime = 1.0f / 60.0f;
    gui.set_time(t);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 2000));
    ImGui::Begin("codex", nullptr, ImGuiWindowFlags_NoDecoration);
    qlr::fx_page(gui, gui_state, *params, host, nullptr, ImRect(ImVec2(0, 0), ImVec2(300, 2000)));
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
}
BENCHMARK(BM_FxRackFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
