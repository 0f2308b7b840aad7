#pragma once
// The editor's toolkit context without a painter, for frames that lay out and draw into lists that
// nothing paints (the widgets' geometry in tests, a frame's work in benchmarks): the editor's own fonts
// and images are not built, the toolkit's font lays out the widgets.

#include <imgui.h>

#include "framework/editor/gui_context.hpp"

namespace qlr::testing {

/// Makes `gui` current with the toolkit's font built, a display of `size` and frames of 1/60 s.
inline ImGuiIO& start_painterless_frames(GuiContext& gui, ImVec2 size = ImVec2(1180, 760)) {
  gui.make_current();
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->AddFontDefault();
  io.Fonts->Build();
  io.DisplaySize = size;
  io.DeltaTime = 1.0f / 60;
  return io;
}

}  // namespace qlr::testing
