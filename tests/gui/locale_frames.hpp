#pragma once
// Painterless frames read back under a host's comma locale. The editor's own text routines draw in the
// toolkit's font here (the editor's fonts are not built without a painter), so the frame's text can be
// read from its drawing lists (drawn_text.hpp).

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

#include "common/c_locale.hpp"
#include "common/comma_locale.hpp"
#include "gui/drawn_text.hpp"

namespace qlr::testing {

/// The text of one frame of `draw`, called between NewFrame and Render.
inline std::string frame_text(const std::function<void()>& draw) {
  ImGuiIO& io = ImGui::GetIO();
  io.FontDefault =
      io.Fonts->Fonts[0];  // what the editor's text routines draw with when its fonts are not built
  ImGui::NewFrame();
  draw();
  ImGui::Render();
  return drawn_text();
}

/// Where a frame's numbers come from.
enum class Numbers {
  kOwn,           // all from the editor's own formatting: the same under a comma locale as they are
  kToolkitFields  // some from the toolkit's fields, which format through the C library: the same
                  // under a comma locale inside the guard the editor's frame runs in
};

/// Runs `frame` (the text of one frame of a page) a few times until its layout has settled, then once
/// more under the C locale, under a comma locale without the frame's guard (for kOwn) and with it, and
/// expects the same text every time. Returns the text under the C locale.
inline std::string expect_same_numbers_under_a_comma_locale(const std::function<std::string()>& frame,
                                                            Numbers numbers) {
  for (int i = 0; i < 3; ++i) frame();
  const std::string point = frame();
  std::string comma, guarded;
  {
    CommaLocale de;
    if (!de.active()) {
      ADD_FAILURE() << "localedef could not make de_DE.UTF-8 (package `locales`)";
      return point;
    }
    if (numbers == Numbers::kOwn) comma = frame();
    const ScopedCNumericLocale frame_guard;
    guarded = frame();
  }
  if (numbers == Numbers::kOwn) {
    EXPECT_EQ(comma, point) << "the editor's own number text depends on the locale";
  }
  EXPECT_EQ(guarded, point) << "a number depends on the locale inside the editor frame's guard";
  return point;
}

}  // namespace qlr::testing
