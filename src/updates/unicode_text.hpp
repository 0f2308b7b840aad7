#pragma once
// Small UTF-8 text helpers for the texts the update service sends: character counts and the
// control-character class a download URL must not contain.

#include <cstddef>
#include <string>
#include <string_view>

namespace qlr::updates {

/// Whether `c` is a control character: U+0000 to U+001F or U+007F to U+009F.
bool is_control_character(char32_t c) noexcept;

/// The first `max_chars` characters (Unicode scalar values) of valid UTF-8 `text`, or all of it.
std::string_view first_chars(std::string_view text, std::size_t max_chars) noexcept;

}  // namespace qlr::updates
