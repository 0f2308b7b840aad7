// An anchored popup that is closed, and the window begun after it in the same frame.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "gui/painterless_gui.hpp"
#include "gui/widgets/draw.hpp"

namespace qlr {
namespace {

// A caller sets the size limits of its popup's window before asking for the popup. While the popup is
// closed those limits must not fall to the next window begun: the editor's canvas region was once held
// to a wave browser's 240 × 380 while the LFO page was open.
TEST(AnchoredPopup, AClosedOneLeavesTheNextWindowItsOwnSize) {
  GuiContext gui(nullptr, 1.0f);
  qlr::testing::start_painterless_frames(gui);
  for (int frame = 0; frame < 2; ++frame) {
    ImGui::NewFrame();
    ImGui::Begin("root", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetNextWindowSizeConstraints(ImVec2(240, 0), ImVec2(240, 380));
    EXPECT_FALSE(begin_anchored_popup(ImGui::GetID("browser"), ImRect(10, 10, 60, 30)));
    ImGui::BeginChild("panel", ImVec2(578, 632));
    EXPECT_EQ(ImGui::GetWindowSize().x, 578.0f);
    EXPECT_EQ(ImGui::GetWindowSize().y, 632.0f);
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
  }
}

// The strip's scroll area: its bar floats over the content, which keeps the width but for 6 px, and it
// shows only while the pointer is over the area.
TEST(FloatingScrollArea, TheBarShowsOnlyUnderThePointerAndTakesNoContentWidth) {
  GuiContext gui(nullptr, 1.0f);
  ImGuiIO& io = qlr::testing::start_painterless_frames(gui);
  const ImRect area(ImVec2(100, 100), ImVec2(360, 300));
  for (const bool over : {false, true, true}) {
    SCOPED_TRACE(over ? "pointer over the area" : "pointer away");
    io.MousePos = over ? ImVec2(200, 200) : ImVec2(600, 600);
    ImGui::NewFrame();
    ImGui::Begin("root", nullptr, ImGuiWindowFlags_NoDecoration);
    ASSERT_TRUE(begin_floating_scroll_area(gui, "column", area, ImVec2(4, 0)));
    ImGui::Dummy(ImVec2(10, 900));  // taller than the area: the bar is there
    EXPECT_FLOAT_EQ(ImGui::GetContentRegionAvail().x, 260.0f - 4 - 6);
    EXPECT_EQ(ImGui::GetStyleColorVec4(ImGuiCol_ScrollbarGrab).w > 0, over);
    EXPECT_EQ(ImGui::GetStyleColorVec4(ImGuiCol_ScrollbarBg).w > 0, over);
    end_floating_scroll_area(gui);
    ImGui::End();
    ImGui::Render();
  }
}

}  // namespace
}  // namespace qlr
