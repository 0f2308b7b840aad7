#include "gui/state/panel_rules.hpp"

#include <optional>

#include "common/utf8.hpp"

namespace qlr {

std::string replace_chars(std::string_view text, const std::array<char32_t, 3>& chars) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const std::optional<char32_t> c = decode_utf8(text, pos);
    if (!c) {
      // A byte that starts no character is kept as it is.
      out.push_back(text[start]);
      pos = start + 1;
      continue;
    }
    if (*c == chars[0] || *c == chars[1] || *c == chars[2]) {
      out.push_back('-');
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace qlr
