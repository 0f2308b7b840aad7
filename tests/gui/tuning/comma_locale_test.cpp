// The Tabulæ tab under a host's comma locale: drawn with the decimal point's locale and again with a
// comma locale it shows the same characters.

#include "common/comma_locale.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <regex>
#include <string>

#include "gui/drawn_text.hpp"
#include "gui/painterless_panels.hpp"
#include "gui/tuning/scales_folder.hpp"
#include "gui/tuning/tuning_page.hpp"

namespace qlr {
namespace {

TEST(CommaLocale, TheTabulaeTabDrawsTheSameNumbersUnderACommaLocale) {
  testing::ScalesFolder folder;
  testing::PainterlessPanels f;
  PanelContext context;
  context.params = f.params.get();
  context.gestures = &f.host;
  context.messages = f.sender.get();
  f.state.tuning_reference_hz = 261.63;
  f.state.tabulae_request = 1;  // every section open
  const auto frame = [&] {
    f.gui.set_time(10.0);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(760, 40));
    ImGui::SetNextWindowSize(ImVec2(400, 700));
    ImGui::Begin("codex", nullptr, ImGuiWindowFlags_NoDecoration);
    tabulae_tab(f.gui, f.state, context, ImRect(760, 40, 1160, 740));
    ImGui::End();
    ImGui::Render();
    f.drop_messages();
    return testing::drawn_text();
  };
  for (int i = 0; i < 3; ++i) frame();
  const std::string point = frame();
  EXPECT_TRUE(std::regex_search(point, std::regex("261\\.63"))) << point;
  std::string comma;
  {
    QLR_UNDER_COMMA_LOCALE(de);
    comma = frame();
  }
  EXPECT_EQ(comma, point);
}

}  // namespace
}  // namespace qlr
