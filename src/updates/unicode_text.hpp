#pragma once
// Small UTF-8 text helpers for the texts the update service sends: trimming, character counts and the
// white-space and control-character classes a download URL must not contain.

#include <cstddef>
#include <string>
#include <string_view>

namespace qlr::updates {

/// Whether `c` is a Unicode white-space character (space, tab, line breaks, no-break and wide spaces).
bool is_unicode_white_space(char32_t c) noexcept;

/// Whether `c` is a control character: U+0000 to U+001F or U+007F to U+009F.
bool is_control_character(char32_t c) noexcept;

/// `text` without Unicode white space at either end. Bytes that are not valid UTF-8 are never trimmed.
std::string_view trim_unicode(std::string_view text) noexcept;

/// The first `max_chars` characters (Unicode scalar values) of valid UTF-8 `text`, or all of it.
std::string_view first_chars(std::string_view text, std::size_t max_chars) noexcept;

}  // namespace qlr::updates
