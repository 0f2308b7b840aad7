#include "files/presets/preset_paths.hpp"

#include <algorithm>
#include <system_error>

#include "common/normal_form.hpp"
#include "common/utf8.hpp"

namespace qlr::files {

namespace fs = std::filesystem;

namespace {

std::string join(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& p : pieces) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::string_view strip_dots(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

// Dots and white space off both ends, until neither is left there ("a. ." gives "a", not "a.").
std::string_view tidy_ends(std::string_view s) {
  for (;;) {
    const std::string_view tidied = trim_unicode(strip_dots(trim_unicode(s)));
    if (tidied.size() == s.size()) return s;
    s = tidied;
  }
}

std::string clean_piece(std::string_view piece, std::string_view replaced) {
  std::string out(trim_unicode(piece));
  for (char& c : out) {
    // Control characters too: a line break or an escape in a file name only confuses.
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    if (control || replaced.find(c) != std::string_view::npos) c = '-';
  }
  return std::string(tidy_ends(out));
}

// The first `count` characters of a text (a byte that starts no character counts as one).
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    const std::size_t length = utf8_sequence_length(text, pos);
    pos += length == 0 ? 1 : length;
  }
  return text.substr(0, pos);
}

// A folder picked from the listing, level by level as it is named on disk; only empty, "." and ".."
// levels are left out, so that it never leads out of the Presets folder.
std::string picked_folder_path(std::string_view folder) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    const std::string_view level = folder.substr(start, end - start);
    if (!level.empty() && level != "." && level != "..") levels.emplace_back(level);
    start = end + 1;
  }
  return join(levels);
}

// The entry of `path`'s folder that is its name in another composition of the same letters ("é" as
// one code point or as "e" and an accent), when nothing has the name as spelled. Only a name beyond
// ASCII can be spelled otherwise, so only such a name costs a look through the folder.
std::optional<fs::path> same_name_spelled_otherwise(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
  const std::string name = path.filename().string();
  if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) return std::nullopt;
  const std::string composed = to_nfc(name);
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (to_nfc(it->path().filename().string()) == composed) return it->path();
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> split_text_items(std::string_view text, char separator, bool folder_form,
                                          std::size_t limit) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    std::string piece = folder_form ? clean_piece(raw, ":\\") : std::string(trim_unicode(raw));
    if (!piece.empty()) {
      if (limit != 0 && out.size() == limit) break;
      out.push_back(std::move(piece));
    }
    start = end + 1;
  }
  return out;
}

std::vector<std::string> split_tag_list(std::string_view text) {
  return split_text_items(text, ',', false, 0);
}

std::string clean_preset_file_name(std::string_view name) {
  const std::string cleaned = clean_piece(name, "/\\:");
  return std::string(tidy_ends(first_characters(cleaned, kPresetFileNameCharacters)));
}

SaveTarget preset_save_target(std::string_view folder, std::string_view new_folder, std::string_view name,
                              const std::optional<fs::path>& presets) {
  SaveTarget t;
  t.typed_folder = !trim_unicode(new_folder).empty();
  if (t.typed_folder) {
    std::vector<std::string> levels = split_text_items(new_folder, '/', true, 0);
    if (levels.size() > kTypedFolderLevels) {
      t.dropped_levels.assign(levels.begin() + kTypedFolderLevels, levels.end());
      levels.resize(kTypedFolderLevels);
    }
    t.folder = join(levels);
  } else {
    t.folder = picked_folder_path(folder);
  }
  t.file_name = clean_preset_file_name(name);
  if (!presets) return t;
  fs::path dir = *presets;
  if (!t.folder.empty()) dir /= fs::path(t.folder);
  if (t.folder.empty() || path_is_inside(dir, *presets)) {
    t.folder_path = dir;
    if (!t.file_name.empty()) {
      t.path = dir / fs::path(t.file_name + ".qlr2");
      // The preset that is there under the same name, however its letters are composed, is the one
      // the save replaces (after the window's question), never a second one that looks the same.
      if (const std::optional<fs::path> there = same_name_spelled_otherwise(*t.path)) {
        t.path = *there;
        t.file_name = there->stem().string();
      }
    }
  }
  return t;
}

std::string category_of_save_folder(std::string_view folder) {
  const std::size_t slash = folder.rfind('/');
  return std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}

PresetMeta save_form_meta(std::string_view name, std::string_view author, std::string_view folder,
                          std::string_view tags, std::string_view description) {
  PresetMeta meta;
  meta.name = std::string(trim_unicode(name));
  meta.author = std::string(trim_unicode(author));
  meta.category = category_of_save_folder(folder);
  meta.tags = split_tag_list(tags);
  meta.description = std::string(trim_unicode(description));
  return meta;
}

bool path_is_inside(const fs::path& path, const fs::path& root) {
  const fs::path p = path.lexically_normal();
  const fs::path r = root.lexically_normal();
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri) {
    if (ri->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *ri) return false;
    ++pi;
  }
  while (pi != p.end() && pi->empty()) ++pi;
  if (pi == p.end()) return false;
  for (; pi != p.end(); ++pi) {
    if (*pi == "..") return false;
  }
  return true;
}

std::optional<fs::path> drop_target_folder(const fs::path& presets, std::string_view group_label) {
  if (group_label == kPresetsGroupLabel) return presets;
  fs::path target = presets;
  std::size_t start = 0;
  while (start <= group_label.size()) {
    std::size_t end = group_label.find('/', start);
    if (end == std::string_view::npos) end = group_label.size();
    const std::string_view level = group_label.substr(start, end - start);
    if (level.empty() || level == "." || level == "..") return std::nullopt;
    target /= fs::path(std::string(level));
    start = end + 1;
  }
  if (!path_is_inside(target, presets)) return std::nullopt;
  // A group whose label names no folder (a package's or the factory's, listed without their folder's
  // prefix) moves nothing: the drop never makes a folder of its own.
  std::error_code ec;
  if (!fs::is_directory(target, ec)) return std::nullopt;
  return target;
}

fs::path preset_side_file(const fs::path& preset) {
  fs::path side = preset;
  side.replace_extension("png");
  return side;
}

bool move_preset_files(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  if (destination.has_parent_path()) fs::create_directories(destination.parent_path(), ec);
  const bool replacing = fs::exists(fs::symlink_status(destination, ec));
  fs::rename(source, destination, ec);
  if (ec) return false;
  const fs::path source_side = preset_side_file(source);
  const fs::path destination_side = preset_side_file(destination);
  if (fs::exists(fs::symlink_status(source_side, ec))) {
    fs::rename(source_side, destination_side, ec);
  } else if (replacing) {
    fs::remove(destination_side, ec);
  }
  return true;
}

std::optional<std::string> package_store_link(std::string_view base, std::string_view package_id) {
  if (package_id.empty() || package_id == "." || package_id == "..") return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(base);
  out += "/packs/";
  for (const char ch : package_id) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace qlr::files
