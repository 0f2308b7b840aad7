/*
 * Splits, cleans and orders preset names: both splitters run the same routine and differ in one
 * flag, and sorting compares the very form that to_upper_name returns.
 */
#include "gui/shell/preset_listing.hpp"

#include "common/lower_case.hpp"
#include "files/presets/preset_paths.hpp"

namespace qlr {

std::string replace_path_chars(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Multi-byte UTF-8 characters pass unchanged, as none of their bytes equals either character.
    if (c == ':' || c == '\\') c = '-';
  }
  return out;
}

std::vector<std::string> collect_split_parts(std::string_view text, char separator) {
  return files::split_text_items(text, separator, false, 0);
}

std::vector<std::string> collect_clean_parts(std::string_view text, char separator) {
  return files::split_text_items(text, separator, true, 0);
}

std::string to_upper_name(std::string_view name) { return to_upper(name); }

bool upper_name_less(std::string_view a, std::string_view b) { return to_upper(a) < to_upper(b); }

}  // namespace qlr
