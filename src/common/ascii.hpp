#pragma once
// ASCII-only case and space handling, for names and fields whose letter case or padding is ignored
// only in the ASCII range (file extensions, host names, hexadecimal keys). Locale-free.

#include <string>
#include <string_view>

namespace qlr {

/// The letter in lower case when it is an ASCII capital; every other byte as it is.
constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// The text with its ASCII capitals in lower case.
std::string ascii_lower(std::string_view text);

/// True when both texts are equal but for the letter case of ASCII letters.
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;

/// The text without ASCII white space (space, tab, line feed, vertical tab, form feed, carriage
/// return) at either end.
std::string_view trim_ascii_space(std::string_view text) noexcept;

}  // namespace qlr
