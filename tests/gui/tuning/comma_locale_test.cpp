// The Tabulæ tab under a host's comma locale: drawn with the decimal point's locale and again with a
// comma locale it shows the same characters.

#include <gtest/gtest.h>
#include <imgui.h>

#include <regex>
#include <string>

#include "gui/locale_frames.hpp"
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
    const std::string text = testing::frame_text([&] {
      ImGui::SetNextWindowPos(ImVec2(760, 40));
      ImGui::SetNextWindowSize(ImVec2(400, 700));
      ImGui::Begin("codex", nullptr, ImGuiWindowFlags_NoDecoration);
      tabulae_tab(f.gui, f.state, context, ImRect(760, 40, 1160, 740));
      ImGui::End();
    });
    f.drop_messages();
    return text;
  };
  // The table's own lines and the reference field, whose text the page writes itself.
  const std::string point = testing::expect_same_numbers_under_a_comma_locale(frame, testing::Numbers::kOwn);
  EXPECT_TRUE(std::regex_search(point, std::regex("261\\.63"))) << point;
}

}  // namespace
}  // namespace qlr
