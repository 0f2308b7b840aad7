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

}  // namespace
}  // namespace qlr
