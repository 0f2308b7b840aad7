// What the sound panels cost the GUI thread per frame, without a window: one toolkit frame that lays
// out and records the draw lists of the animated META keyboard (all 128 keys in view, eight META keys,
// the string's glow and rungs), and of the oscillator drawer with all seven sections open. The vertex
// count of the frame is reported beside the time.

#include <benchmark/benchmark.h>

#include <imgui.h>

#include "gui/painterless_panels.hpp"
#include "gui/shell/central_layout.hpp"
#include "gui/sound/drawer.hpp"
#include "gui/sound/keyboard_panel.hpp"

namespace {

struct Bench : qlr::testing::PainterlessPanels {
  qlr::PanelContext context;

  Bench() : PainterlessPanels(ImVec2(2400, 1600)) {
    params->meta_mode.set_normalized(1.0f);
    for (uint8_t k = 40; k < 88; k += 6) state.patch.custom_keys[k] = state.patch.quick;
    state.prefs.drawers_open = 127;
    context = qlr::PanelContext{.params = params.get(),
                                .params_share = params,
                                .gestures = &host,
                                .messages = sender.get(),
                                .meta_editing = true};
  }

  /// One toolkit frame drawing `panel`; returns the frame's vertex count.
  template <typename Panel>
  int frame(double t, Panel&& panel) {
    gui.set_time(t);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
    panel();
    ImGui::End();
    ImGui::Render();
    drop_messages();
    return ImGui::GetDrawData()->TotalVtxCount;
  }
};

void BM_MetaKeyboardFrame(benchmark::State& s) {
  Bench b;
  double t = 0;
  int vertices = 0;
  for (auto _ : s) {
    vertices = b.frame(t += 1.0 / 60.0, [&] {
      qlr::sound::keyboard_panel(b.gui, b.state, b.context, ImRect(ImVec2(22, 1400), ImVec2(2378, 1548)));
    });
  }
  s.counters["vertices"] = vertices;
}
BENCHMARK(BM_MetaKeyboardFrame)->Unit(benchmark::kMicrosecond);

void BM_OpenDrawerFrame(benchmark::State& s) {
  Bench b;
  double t = 0;
  int vertices = 0;
  for (auto _ : s) {
    vertices = b.frame(t += 1.0 / 60.0, [&] {
      qlr::sound::drawer_column(b.gui, b.state, b.context, ImRect(ImVec2(22, 160), ImVec2(282, 1500)));
    });
  }
  s.counters["vertices"] = vertices;
}
BENCHMARK(BM_OpenDrawerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
