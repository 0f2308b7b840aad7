#pragma once
// One tab of a tab strip: its label in the lapidary face, a gold underline and a small diamond under
// the open tab. The caller lays the tabs out in a row and switches its page on a click.

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

#include "framework/editor/gui_context.hpp"

namespace qlr {

struct TabResponse {
  bool clicked = false;
  bool hovered = false;
  ImRect rect;
};

/// Paints the tab at the current layout position and reports clicks on it.
TabResponse paint_tab_bar(GuiContext& gui, std::string_view label, bool open);

/// The label colour of a tab.
ImU32 tab_label_colour(bool open, bool hovered);

}  // namespace qlr
