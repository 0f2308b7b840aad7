#pragma once
// Window tests on a loaded machine: a frame there can take longer than a user's double-click interval.

#include <imgui.h>

#include "framework/editor/gui_context.hpp"

namespace qlr::testing {

/// Around a test's pair of clicks: they read as one double click however slowly the frames between
/// them come, and never as the third and fourth clicks of an earlier pair at the same place.
class PatientDoubleClick {
 public:
  explicit PatientDoubleClick(const GuiContext& gui) : gui_(gui) {
    gui_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    kept_ = io.MouseDoubleClickTime;
    io.MouseDoubleClickTime = 2.0f;
    io.MouseClickedTime[0] = -1.0e30;
  }
  ~PatientDoubleClick() {
    gui_.make_current();
    ImGui::GetIO().MouseDoubleClickTime = kept_;
  }
  PatientDoubleClick(const PatientDoubleClick&) = delete;
  PatientDoubleClick& operator=(const PatientDoubleClick&) = delete;

 private:
  const GuiContext& gui_;
  float kept_ = 0.3f;
};

}  // namespace qlr::testing
