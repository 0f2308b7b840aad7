/*
 * Each function hands the typed text to the files layer's rules. The folder lookup and the full
 * plan share one target function, so both place a preset alike.
 */
#include "gui/shell/save_request.hpp"

#include "files/presets/preset_paths.hpp"

namespace qlr {

std::string preset_file_name(std::string_view name) { return files::clean_preset_file_name(name); }

// Name and root stay empty because only the target's folder is read.
std::string preset_save_folder(std::string_view new_folder, std::string_view chosen) {
  return files::preset_save_target(chosen, new_folder, {}, std::nullopt).folder;
}

std::optional<PresetSavePlan> plan_preset_save(const SaveWindowFields& fields,
                                               const std::filesystem::path& presets_root) {
  const files::SaveTarget target = files::preset_save_target(fields.folder, fields.new_folder, fields.name, presets_root);
  if (!target.path) return std::nullopt;
  PresetSavePlan plan;
  plan.folder = target.folder;
  plan.path = *target.path;
  // Takes the resolved folder, not the typed one, so metadata and path agree.
  plan.meta = files::save_form_meta(fields.name, fields.author, target.folder, fields.tags, fields.description);
  return plan;
}

}  // namespace qlr
