// One frame of the Tabulæ tab with four different live tables, LOADED PER OSC and TABVLA VIVA open and
// a user's scale file selected: the fingerprint of the live tables, the selected file checked by path,
// size and modification time, and the toolkit's layout of every section and of the apply panel.
// The context has no painter, so the editor's own fonts are not built: the toolkit's font lays out
// its widgets and the painted texts are measured as empty; nothing is drawn on a GPU.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>

#include "gui/painterless_gui.hpp"
#include "gui/tuning/scales_folder.hpp"
#include "gui/tuning/live_tables.hpp"
#include "gui/tuning/tuning_apply.hpp"
#include "gui/tuning/tuning_page.hpp"
#include "tuning/edo.hpp"
#include "tuning/scale_db.hpp"

namespace {

namespace fs = std::filesystem;

void BM_TabulaeFrame(benchmark::State& bench) {
  const qlr::testing::TempDir appdata;
  const fs::path scales = qlr::testing::make_scales_folder(appdata);
  for (int i = 0; i < 20; ++i) {
    std::ofstream(scales / ("scale " + std::to_string(i) + ".scl")) << "! s\nScale " << i << "\n2\n3/2\n2/1\n";
  }
  qlr::testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());

  qlr::GuiContext gui(nullptr, 1.0f);
  qlr::testing::start_painterless_frames(gui);

  qlr::GuiState state;
  for (std::size_t o = 0; o < qlr::OSC_COUNT; ++o) {
    qlr::apply_table_to_oscillators(state, nullptr, qlr::scale_to_key_table(qlr::edo_scale(12 + 7 * o), 69, 432.0),
                                    static_cast<std::uint8_t>(1u << o), "");
  }
  state.selected_table = scales / "scale 7.scl";
  qlr::tuning_page_state(state).builtin_selection.reset();
  const qlr::PanelContext context;
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(860, 40));
    ImGui::SetNextWindowSize(ImVec2(300, 640));
    ImGui::Begin("codex", nullptr, ImGuiWindowFlags_NoDecoration);
    // Both closed-by-default sections held open: every body is laid out.
    state.tabulae_request = 1;
    qlr::tabulae_tab(gui, state, context, ImRect(ImVec2(862, 60), ImVec2(1158, 678)));
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) frame();
  if (qlr::live_tables(state).size() != 4 || !qlr::resolve_selected_table(state)) {
    bench.SkipWithError("the tab does not show four tables and the file");
  }
  for (auto _ : bench) frame();
}
BENCHMARK(BM_TabulaeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
