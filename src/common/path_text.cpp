/*
 * Turns a path's native bytes into a display name, slicing views and building a string only at the
 * end.
 */
#include "common/path_text.hpp"

#include <string_view>

#include "common/utf8.hpp"

namespace qlr {

std::string file_stem_text(const std::filesystem::path& path) {
  std::string_view whole(path.native());
  while (whole.size() > 1 && whole.back() == '/') whole.remove_suffix(1);
  const std::size_t slash = whole.rfind('/');
  std::string_view name = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name == "/") return {};
  const std::size_t dot = name.rfind('.');
  // A dot at position 0 stays, so ".profile" is kept whole; "a.tar.gz" loses only ".gz".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return utf8_lossy(name);
}

}  // namespace qlr
