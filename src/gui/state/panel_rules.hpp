#pragma once
// The rules that the panels share and that need no toolkit: which drawer sections show open and what
// collapse/expand-all does to them, and the cleaning of typed names.

#include <array>
#include <string>
#include <string_view>

#include "gui/state/gui_state.hpp"

namespace qlr {

// ---- Drawers ----

inline constexpr DrawerFlags kOscDrawerMask = 127;
inline constexpr DrawerFlags kFxRackMask = 16128;

/// Whether a section shows open.
constexpr bool section_shown_open(DrawerFlags bit, DrawerFlags start, DrawerFlags open) noexcept {
  return ((start | open) & bit) != 0;
}

/// `open` after a section with `bit` was drawn `now_open`; a section held open at start-up leaves its
/// bit alone.
constexpr DrawerFlags section_after_frame(DrawerFlags bit, DrawerFlags start, DrawerFlags open,
                                          bool now_open) noexcept {
  if ((start & bit) != 0) return open;
  return now_open ? (open | bit) : (open & ~bit);
}

/// `open` after collapse all (`expand` false) or expand all on a group: the group's bits cleared or
/// set, except those held open at start-up, which keep their saved value.
constexpr DrawerFlags drawer_all_after(DrawerFlags mask, DrawerFlags start, DrawerFlags open,
                                       bool expand) noexcept {
  const DrawerFlags bits = mask & ~start;
  return expand ? (open | bits) : (open & ~bits);
}

// ---- Names ----

/// The text with every character equal to one of `chars` written as "-"; everything else, multi-byte
/// characters too, kept.
std::string replace_chars(std::string_view text, const std::array<char32_t, 3>& chars);

/// The characters a typed name may not carry into a file name.
inline constexpr std::array<char32_t, 3> kFileNameChars{U'/', U'\\', U':'};

}  // namespace qlr
