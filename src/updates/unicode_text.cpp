/*
 * Classifies control characters and cuts text at character boundaries.
 */
#include "updates/unicode_text.hpp"

#include "common/utf8.hpp"

namespace qlr::updates {

bool is_control_character(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string_view first_chars(std::string_view text, std::size_t max_chars) noexcept {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < max_chars && pos < text.size(); ++count) {
    // An undecodable byte counts as one character; stepping over it keeps the loop moving.
    if (!decode_utf8(text, pos)) ++pos;
  }
  return text.substr(0, pos);
}

}  // namespace qlr::updates
