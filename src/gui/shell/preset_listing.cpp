#include "gui/shell/preset_listing.hpp"

#include "common/lower_case.hpp"
#include "common/utf8.hpp"

namespace qlr {

std::string replace_path_chars(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ':' || c == '\\') c = '-';
  }
  return out;
}

std::vector<std::string> collect_split_parts(std::string_view text, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(separator, start), text.size());
    const std::string_view piece = trim_unicode(text.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

std::vector<std::string> collect_clean_parts(std::string_view text, char separator) {
  std::vector<std::string> out;
  for (const std::string& piece : collect_split_parts(text, separator)) {
    const std::string cleaned(trim_unicode(replace_path_chars(piece)));
    if (cleaned.empty() || cleaned == "." || cleaned == "..") continue;
    out.push_back(cleaned);
  }
  return out;
}

std::string to_upper_name(std::string_view name) { return to_upper(name); }

bool upper_name_less(std::string_view a, std::string_view b) { return to_upper(a) < to_upper(b); }

}  // namespace qlr
