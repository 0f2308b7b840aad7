// Frames of the modulation panels without a window: the toolkit's frame with the Mod tab's page
// (header, LFO 1's page and a connections list of 64 routes), and the Razov tab's link node view with
// four links, each built and laid out as the editor does every frame (drawing lists included, no GPU).

#include <benchmark/benchmark.h>

#include <imgui.h>

#include "gui/modfx/mod_page_body.hpp"
#include "gui/modfx/nexus_view.hpp"
#include "gui/painterless_panels.hpp"

namespace {

struct Frame : qlr::testing::PainterlessPanels {
  double time = 0;

  template <typename F>
  void run(F&& body) {
    time += 1.0 / 60.0;
    gui.set_time(time);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(860, 40));
    ImGui::SetNextWindowSize(ImVec2(300, 700));
    ImGui::Begin("codex", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::Render();
    drop_messages();
  }
};

void BM_ModTabFrameWith64Routes(benchmark::State& bench) {
  Frame f;
  for (std::size_t i = 0; i < qlr::MOD_ROUTE_COUNT; ++i) {
    f.state.patch.mod_matrix[i] = {.source = 1, .dest = static_cast<std::uint16_t>(i + 20), .depth = 0.3f,
                                   .enabled = i % 3 != 0, .pol = static_cast<std::uint8_t>(i % 3)};
  }
  f.state.mod_page = 0;
  qlr::PanelContext context;
  context.params = f.params.get();
  context.gestures = &f.host;
  context.messages = f.sender.get();
  for (auto _ : bench) f.run([&] { qlr::mod_codex_page(f.gui, f.state, context); });
}
BENCHMARK(BM_ModTabFrameWith64Routes)->Unit(benchmark::kMicrosecond);

void BM_NodeViewFrameWithFourLinks(benchmark::State& bench) {
  Frame f;
  qlr::OscSet& o = f.state.working_osc;
  for (auto& c : o) c.enabled = true;
  o[1].follow = {.mode = qlr::FollowMode::kRatio, .target = 0, .ratio_num = 3, .ratio_den = 2};
  o[2].follow = {.mode = qlr::FollowMode::kMath, .target = 0, .math_op = qlr::MathOp::kMul, .math_constant = 2.0};
  o[3].follow = {.mode = qlr::FollowMode::kBwe, .target = 1, .bwe_delta_hz = 7.83f};
  o[0].follow = {.mode = qlr::FollowMode::kBwe, .target = -1, .bwe_delta_hz = 4.0f};
  f.state.nexus_springs[1] = {6.0f, 40.0f};
  for (auto _ : bench) f.run([&] { qlr::follow_pages_host(f.gui, f.state, f.sender.get(), false, false); });
}
BENCHMARK(BM_NodeViewFrameWithFourLinks)->Unit(benchmark::kMicrosecond);

}  // namespace
