#include "gui/shell/save_request.hpp"

#include "common/utf8.hpp"
#include "files/presets/preset_paths.hpp"
#include "gui/shell/preset_listing.hpp"

namespace qlr {

namespace {

/// The first `n` characters of well-formed UTF-8 text (a stray byte counts as one).
std::string_view first_chars(std::string_view text, size_t n) {
  size_t pos = 0;
  for (size_t count = 0; count < n && pos < text.size(); ++count) {
    const size_t len = utf8_sequence_length(text, pos);
    pos += len == 0 ? 1 : len;
  }
  return text.substr(0, pos);
}

/// A relative folder whose every piece names a folder below its parent.
bool stays_below(std::string_view folder) {
  if (folder.empty()) return true;
  const std::filesystem::path p{std::string(folder)};
  if (p.has_root_path()) return false;
  for (const auto& piece : p) {
    if (piece.empty() || piece == "." || piece == "..") return false;
  }
  return true;
}

}  // namespace

std::string preset_file_name(std::string_view name) {
  std::string cleaned(trim_unicode(name));
  for (char& c : cleaned) {
    if (c == '/' || c == '\\' || c == ':') c = '-';
  }
  return std::string(trim_unicode(first_chars(cleaned, PRESET_FILE_NAME_CHARS)));
}

std::string preset_save_folder(std::string_view new_folder, std::string_view chosen) {
  if (trim_unicode(new_folder).empty()) return std::string(chosen);
  std::string out;
  for (const std::string& piece : collect_split_parts(new_folder, '/')) {
    // Each piece made safe as one folder name; "." and ".." go like empty pieces.
    const std::string cleaned(trim_unicode(replace_path_chars(piece)));
    if (cleaned.empty() || cleaned == "." || cleaned == "..") continue;
    if (!out.empty()) out += '/';
    out += cleaned;
  }
  return out;
}

std::optional<PresetSavePlan> plan_preset_save(const SaveWindowFields& fields,
                                               const std::filesystem::path& presets_root) {
  const std::string file = preset_file_name(fields.name);
  if (file.empty()) return std::nullopt;
  PresetSavePlan plan;
  plan.folder = preset_save_folder(fields.new_folder, fields.folder);
  if (!stays_below(plan.folder)) return std::nullopt;
  plan.path = presets_root;
  if (!plan.folder.empty()) plan.path /= plan.folder;
  plan.path /= file + ".qlr2";
  if (!files::path_is_inside(plan.path, presets_root)) return std::nullopt;
  plan.meta = files::save_form_meta(fields.name, fields.author, plan.folder, fields.tags, fields.description);
  return plan;
}

}  // namespace qlr
