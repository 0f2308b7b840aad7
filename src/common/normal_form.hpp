#pragma once
// Unicode normalisation of UTF-8 text, for names that must match however the keyboard or the file
// system composed their letters ("é" as one code point or as "e" and a combining accent).

#include <string>
#include <string_view>

namespace qlr {

/// The text in Unicode normalisation form C (composed). Text that is not well-formed UTF-8, or that
/// cannot be normalised, comes back unchanged. [thread-safe]
std::string to_nfc(std::string_view text);

}  // namespace qlr
