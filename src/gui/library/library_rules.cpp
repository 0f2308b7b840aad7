/*
 * Supplies the library browser's logic without drawing: it groups presets by folder or category,
 * makes texts and sizes for display, and renames, rewrites and files a preset on SAVE.
 * build_library_groups polls a record shared with a worker, which scans and groups unlocked and
 * hands its result over under the record's mutex. A metadata edit is filled by open_meta_edit and
 * take_meta_edit_read, then start_meta_edit_save runs save_meta_edit on a copy of it. Workers are
 * detached, so each job owns its record through a shared pointer.
 */
#include "gui/library/library_rules.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>
#include <thread>

#include "common/ascii.hpp"
#include "common/atomic_file.hpp"
#include "common/lower_case.hpp"
#include "common/path_text.hpp"
#include "common/utf8.hpp"
#include "files/presets/preset_paths.hpp"
#include "workers/meta_reads.hpp"

namespace qlr {

namespace {

namespace fs = std::filesystem;

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Keeps a category to one path component: "Bass/Sub" becomes "Bass-Sub", so it cannot turn into
// nested folders.
std::string dashed(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/' || c == '\\' || c == ':') c = '-';
  }
  return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

void append_group(std::vector<LibraryGroup>& groups, std::string label,
                  const std::vector<LibraryEntry>& entries) {
  groups.push_back({std::move(label), entries});
}

// Adds the folder before its children, with labels such as "Bass/Sub". A folder without presets
// gets no group, but its name still stands in its children's labels.
void flatten(const files::PresetFolderNode& folder, const std::string& prefix,
             std::vector<LibraryGroup>& groups) {
  const std::string label = prefix.empty() ? folder.name : prefix + "/" + folder.name;
  if (!folder.presets.empty()) append_group(groups, label, folder.presets);
  for (const files::PresetFolderNode& child : folder.children) flatten(child, label, groups);
}

// Compares the text of the paths without asking the file system, so callers normalise both sides
// first.
bool same_path(const fs::path& a, const fs::path& b) { return a.compare(b) == 0; }

// Runs `body` on a detached thread, or here when no thread can be had.
template <typename F>
void run_on_worker(F body) {
  // std::thread copies the body, so it is still whole for the direct call when starting the thread
  // fails. That call blocks the caller, who must therefore hold no lock the body takes.
  try {
    std::thread(body).detach();
  } catch (const std::system_error&) {
    body();
  }
}

}  // namespace

bool is_featured_collection(std::string_view label) {
  return starts_with(label, "\u2605") || ascii_iequals(label, "TALVEN") || ascii_iequals(label, "Tolvane") ||
         ascii_iequals(label, "Pellandro");
}

// Turns the tree into a flat list: presets lying directly in the root first, then each child with
// its sub-folders. Factory sub-folders and packages lose their outer name, so different folders
// can end up with equal labels, which the last step merges.
std::vector<LibraryGroup> folder_groups(const files::PresetFolderNode& tree) {
  std::vector<LibraryGroup> groups;
  if (!tree.presets.empty()) append_group(groups, std::string(kPresetsGroup), tree.presets);
  for (const files::PresetFolderNode& child : tree.children) {
    // The factory folder's own presets go under FACTORY, but its sub-folders are flattened with an
    // empty prefix: its "Bass" is labelled "Bass", not "FACTORY/Bass", and shares a group with a
    // player's folder "Bass".
    if (child.name == kFactoryFolder) {
      if (!child.presets.empty()) append_group(groups, "FACTORY", child.presets);
      for (const files::PresetFolderNode& sub : child.children) flatten(sub, "", groups);
    } else if (starts_with(child.name, kPackagePrefix)) {
      // The tree is const, so the prefix is cut from the name of a copy; the labels of its
      // sub-folders then start with the shortened name too.
      files::PresetFolderNode renamed = child;
      renamed.name = child.name.substr(kPackagePrefix.size());
      flatten(renamed, "", groups);
    } else {
      flatten(child, "", groups);
    }
  }
  // Equal labels merge into the first group with that label, which keeps its place.
  std::vector<LibraryGroup> merged;
  // Maps a label to its index in `merged`; an index stays valid when the vector grows, a pointer
  // would not.
  std::map<std::string, std::size_t, std::less<>> first;
  for (LibraryGroup& g : groups) {
    // merged.size() is the place the group will take if its label is new. The key is a copy of the
    // label, so the group can be moved from afterwards.
    const auto [it, fresh] = first.try_emplace(g.label, merged.size());
    if (fresh) {
      merged.push_back(std::move(g));
    } else {
      LibraryGroup& m = merged[it->second];
      m.entries.insert(m.entries.end(), g.entries.begin(), g.entries.end());
    }
  }
  return merged;
}

std::vector<LibraryGroup> category_groups(const files::PresetLibrary& library) {
  std::vector<LibraryGroup> groups;
  groups.reserve(library.size());
  for (const auto& [category, entries] : library) {
    groups.push_back({category.empty() ? std::string(kUncategorisedGroup) : category, entries});
  }
  return groups;
}

namespace {

// Keeps the stored label while a group given here still bears it. Otherwise ALL is written back
// into the stored selection, so the old choice does not return when its group does.
std::string fixed_selection(const std::vector<const LibraryGroup*>& groups,
                            std::optional<std::string>& stored) {
  const bool shown =
      stored && !stored->empty() &&
      std::any_of(groups.begin(), groups.end(), [&](const LibraryGroup* g) { return g->label == *stored; });
  if (!shown) stored = std::string(kAllGroupLabel);
  return *stored;
}

}  // namespace

namespace {

// Reads and groups one tab's listing into `build`; run on the worker.
void run_listing_build(LibraryListingBuild& build, bool folders, bool show_v1) {
  // The slow scan and grouping run before the mutex is taken, so a drawing thread that polls the
  // record waits for a few moves at most.
  files::PresetFolderNode tree = files::scan_presets_folder(show_v1);
  std::optional<files::PresetFolderNode> kept_tree;
  std::optional<files::PresetLibrary> library;
  std::shared_ptr<LibraryGroupIndex> index;
  if (folders) {
    // The groups are made from the tree before it is moved away on the next line.
    index = std::make_shared<LibraryGroupIndex>(folder_groups(tree));
    kept_tree = std::move(tree);
  } else {
    library = files::preset_library_from_tree(tree);
    index = std::make_shared<LibraryGroupIndex>(category_groups(*library));
  }
  std::lock_guard lock(build.mutex);
  build.tree = std::move(kept_tree);
  build.library = std::move(library);
  build.index = std::move(index);
  // Set under the same lock as the results, so whoever sees it true finds them complete.
  build.finished = true;
}

// Caller and worker share the record: the caller may drop its pointer while the scan still runs.
// When no thread could be started, the record comes back already finished.
std::shared_ptr<LibraryListingBuild> start_listing_build(bool folders, bool show_v1) {
  auto build = std::make_shared<LibraryListingBuild>();
  run_on_worker([build, folders, show_v1] { run_listing_build(*build, folders, show_v1); });
  return build;
}

// Static, so the reference outlives the call.
const std::vector<const LibraryGroup*>& no_groups() {
  static const std::vector<const LibraryGroup*> none;
  return none;
}
const std::vector<LibraryEntry>& no_entries() {
  static const std::vector<LibraryEntry> none;
  return none;
}

}  // namespace

// Gives the groups and entries of the open tab and is meant to be called again and again. Without
// a cached listing it starts one build, polls it on later calls and adopts its result; clearing
// the cache thus asks for a new listing. Until that arrives, the previous index, if there is one,
// goes on being shown.
BuiltGroups build_library_groups(LibraryState& library, bool show_v1, std::string_view lower_query) {
  const bool folders = library.tab == LibraryTab::Folders;
  std::shared_ptr<LibraryGroupIndex>& index = folders ? library.folder_index : library.category_index;
  std::shared_ptr<LibraryListingBuild>& build = folders ? library.folder_build : library.category_build;
  const bool have_listing = folders ? library.folder_cache.has_value() : library.category_cache.has_value();
  if (!have_listing) {
    if (!build) build = start_listing_build(folders, show_v1);
    std::unique_lock lock(build->mutex);
    if (build->finished) {
      if (folders) {
        library.folder_cache = std::move(build->tree);
      } else {
        library.category_cache = std::move(build->library);
      }
      index = std::move(build->index);
      // The mutex lives in the record, and the reset below may destroy the record, so the lock has
      // to be released first.
      lock.unlock();
      build.reset();
    }
  } else if (!index || build) {
    // A listing handed over directly: its groups now.
    build.reset();
    // Grouped on the calling thread. A worker still scanning keeps its share of the dropped
    // record, and its result is not taken over.
    index = std::make_shared<LibraryGroupIndex>(folders ? folder_groups(*library.folder_cache)
                                                        : category_groups(*library.category_cache));
  }
  // Can be true together with a usable index: the old groups are on show while a new scan runs.
  const bool building = build != nullptr;
  if (!index) return BuiltGroups{nullptr, no_groups(), std::string(), no_entries(), true, building};
  const std::vector<const LibraryGroup*>& groups = index->groups(lower_query);
  // The selection is settled before the entries are fetched, so a label that has gone falls back
  // to ALL rather than being looked up.
  std::string selected = fixed_selection(groups, folders ? library.group_folders : library.group_categories);
  const std::vector<LibraryEntry>& entries = index->entries(selected, lower_query);
  return BuiltGroups{index, groups, std::move(selected), entries, false, building};
}

std::string group_display_text(std::string_view label) {
  if (label == kAllGroupLabel) return "\u2726 ALL";
  if (is_featured_collection(label))
    return starts_with(label, "\u2605") ? std::string(label) : "\u2605 " + std::string(label);
  return std::string(label);
}

// Adds 5 for each digit after the first to a base of 8: 7 gives 8, 42 gives 13, 100 gives 18. Zero
// is handled apart because log10(0) is minus infinity.
float count_badge_width(std::size_t n) {
  const double digits = n == 0 ? 0.0 : std::floor(std::log10(static_cast<double>(n)));
  return 5.0f * static_cast<float>(std::max(digits, 0.0)) + 8.0f;
}

// One column per full 78 units of width: 400 gives 5. A narrow, negative or non-finite width gives
// 1, so callers can divide by the result, and no infinity or NaN reaches the integer cast.
std::size_t grid_columns(float width) {
  const float columns = std::floor(width / 78.0f);
  return columns >= 1.0f && std::isfinite(columns) ? static_cast<std::size_t>(columns) : 1;
}

bool is_v1_entry(const fs::path& path) { return files::is_v1_preset_file_name(path); }

// The limit counts bytes, not characters, and the ellipsis is added on top of it.
std::string cut_details_text(std::string_view text) {
  if (text.size() <= kDetailsTextBytes) return std::string(text);
  return std::string(cut_utf8(text, kDetailsTextBytes)) + "\u2026";
}

std::string preset_summary_line(const PresetMeta& meta) {
  std::string line = meta.name;
  if (!meta.author.empty()) line += " \u2014 " + meta.author;
  // Stops once the line is past the limit, so a huge tag list is not joined in full. A line that
  // stops here is longer than the limit, so dropped tags show as an ellipsis.
  for (std::size_t i = 0; i < meta.tags.size() && line.size() <= kDetailsTextBytes; ++i) {
    line += i ? ", " : "  \u00b7  ";
    line += meta.tags[i];
  }
  return cut_details_text(line);
}

// Lists sub-folders at every depth, parents before children, under their names on disk. Unlike the
// group labels, empty folders are included and no prefix is cut; the root itself is left out.
void flatten_preset_folders(const files::PresetFolderNode& node, const std::string& prefix,
                            std::vector<std::string>& list) {
  for (const files::PresetFolderNode& child : node.children) {
    const std::string name = prefix.empty() ? child.name : prefix + "/" + child.name;
    list.push_back(name);
    flatten_preset_folders(child, name, list);
  }
}

// Tries the clicked group first, then the loaded preset's folder; an empty result stands for
// Presets itself. ALL, the uncategorised group and the Presets group name no sub-folder, so a
// click on them falls through to the loaded preset.
std::string save_window_start_folder(bool group_clicked, LibraryTab tab,
                                     const std::optional<std::string>& folders_label,
                                     const std::optional<std::string>& categories_label,
                                     const std::optional<fs::path>& loaded,
                                     const std::optional<fs::path>& presets) {
  if (group_clicked) {
    std::optional<std::string> candidate;
    if (tab == LibraryTab::Folders) {
      candidate = folders_label;
    } else if (categories_label) {
      // A category counts by its last part: "Keys/Organ" suggests the folder "Organ".
      const size_t slash = categories_label->rfind('/');
      candidate = slash == std::string::npos ? *categories_label : categories_label->substr(slash + 1);
    }
    if (candidate && *candidate != kAllGroupLabel && *candidate != kUncategorisedGroup &&
        *candidate != kPresetsGroup) {
      return *candidate;
    }
  }
  if (loaded && presets && files::path_is_inside(*loaded, *presets)) {
    std::string relative = loaded->parent_path().lexically_relative(*presets).generic_string();
    // A preset lying directly in Presets yields ".", which becomes the empty result.
    if (relative == ".") relative.clear();
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return relative;
  }
  return {};
}

// For Presets/Bass/Sub/x.qlr2 the label is "Bass/Sub". A destination directly in Presets, outside
// it, or with no Presets folder known gets the Presets label.
std::string move_folder_label(const fs::path& destination, const std::optional<fs::path>& presets) {
  const fs::path folder = destination.parent_path();
  if (!presets || folder.empty() || !files::path_is_inside(folder, *presets))
    return std::string(kPresetsGroup);
  std::string relative = folder.lexically_relative(*presets).generic_string();
  std::replace(relative.begin(), relative.end(), '\\', '/');
  if (relative.empty() || relative == ".") return std::string(kPresetsGroup);
  return relative;
}

std::string move_conflict_text(std::string_view file_name, std::string_view folder_label) {
  return "\"" + std::string(file_name) + "\" already exists in " + std::string(folder_label) + ".";
}

// Tries the read once at once. If the metadata is still pending, `reading` stays set and
// take_meta_edit_read must be called again until it returns true; the file name is there from the
// start, as it comes from the path.
PresetMetaEdit open_meta_edit(const fs::path& path) {
  PresetMetaEdit edit;
  edit.path = path;
  edit.file = file_stem_text(path);
  edit.reading = true;
  take_meta_edit_read(edit);
  return edit;
}

bool take_meta_edit_read(PresetMetaEdit& edit) {
  // Once filled, the fields belong to the player; a further call must not overwrite what was
  // typed.
  if (!edit.reading) return true;
  ListedMeta listed = listed_preset_meta(edit.path);
  if (listed.pending) return false;
  // Without a worker the edit reads here rather than open on empty fields that SAVE would write.
  if (listed.unread) listed.meta = read_preset_meta_front(edit.path);
  // Metadata that could not be read leaves the fields empty.
  const PresetMeta meta = std::move(listed.meta).value_or(PresetMeta{});
  edit.name = meta.name;
  edit.author = meta.author;
  edit.category = meta.category;
  edit.description = meta.description;
  edit.tags = joined(meta.tags, ", ");
  edit.reading = false;
  return true;
}

namespace {

// Moves the preset and its picture back after a rename whose metadata write failed.
void undo_rename(const fs::path& renamed, const fs::path& original) {
  // Errors are dropped: the caller already reports the failed write, and a preset need not have a
  // side file.
  std::error_code ignored;
  fs::rename(renamed, original, ignored);
  fs::rename(files::preset_side_file(renamed), files::preset_side_file(original), ignored);
}

// Files a preset that lies in Presets or a direct sub-folder into its category's folder. Returns the
// preset's path afterwards and, when the category could not be its folder, why.
std::pair<fs::path, std::optional<std::string>> file_into_category(const fs::path& path,
                                                                   const std::string& category,
                                                                   const fs::path& presets) {
  // Presets/Bass/x.qlr2 may be filed elsewhere, but Presets/Bass/Sub/x.qlr2 stays put, so a deeper
  // folder order made by hand is kept. A bare file name counts as lying in Presets.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : presets;
  const bool top = same_path(folder.lexically_normal(), presets.lexically_normal());
  const bool direct = same_path(folder.parent_path().lexically_normal(), presets.lexically_normal());
  if (!top && !direct) return {path, std::nullopt};
  // The metadata is already written by now, so a refusal returns the unchanged path with a note,
  // not a failure.
  const auto refused = [&](std::string_view why) {
    return std::pair{path,
                     std::optional<std::string>("Saved, but the category \u201c" + category + "\u201d " +
                                                std::string(why) + ": the preset stays where it is")};
  };
  // A folder name as the save window makes them; the category is filed only under its own name.
  if (!category.empty() && files::split_text_items(category, '/', true, 0) != std::vector{category}) {
    return refused("is no folder name");
  }
  // An empty category targets Presets itself, so clearing the category brings a preset up out of
  // its sub-folder.
  const fs::path target = category.empty() ? presets : presets / fs::path(category);
  if (same_path(folder.lexically_normal(), target.lexically_normal())) return {path, std::nullopt};
  std::error_code ec;
  fs::create_directories(target, ec);
  // This check decides, not the error of the creation: it also catches a plain file that bears the
  // category's name.
  if (!fs::is_directory(target, ec)) return refused("cannot be a folder");
  const fs::path moved = target / path.filename();
  // A preset of the same name already in that folder: it stays, and nothing needs saying.
  if (something_at(moved)) return {path, std::nullopt};
  fs::rename(path, moved, ec);
  if (ec) return refused("cannot be a folder (" + ec.message() + ")");
  return {moved, std::nullopt};
}

}  // namespace

// Works in the order rename, write, file into the category. An empty result means the save failed
// and the message says why; a path together with a message means it was saved but not filed.
std::optional<fs::path> save_meta_edit(PresetMetaEdit& edit, const std::optional<fs::path>& presets) {
  edit.message.reset();
  fs::path path = edit.path;
  const fs::path before_rename = path;
  const std::string wanted = files::clean_preset_file_name(edit.file);
  // A blank file field keeps the present name; text that cleans down to nothing is refused.
  if (wanted.empty() && !trim_unicode(edit.file).empty()) {
    edit.message =
        "\"" + std::string(trim_unicode(edit.file)) + "\" leaves no file name \u2014 type letters or digits";
    return std::nullopt;
  }
  const std::string stem = file_stem_text(path);
  // An unchanged name must skip the rename, or the check below would find the preset itself and
  // refuse.
  const bool renaming = !wanted.empty() && wanted != stem;
  if (renaming) {
    const fs::path target = path.parent_path() / fs::path(wanted + ".qlr2");
    // Checked beforehand because fs::rename can replace an existing file without an error.
    if (something_at(target)) {
      edit.message = "\"" + wanted +
                     ".qlr2\" already exists in this folder \u2014 pick another name (e.g. \"" + wanted +
                     "-2\")";
      return std::nullopt;
    }
    std::error_code ec;
    fs::rename(path, target, ec);
    if (ec) {
      edit.message = "Rename failed: " + ec.message();
      return std::nullopt;
    }
    std::error_code ignored;
    // A missing or stuck side file does not fail the save.
    fs::rename(files::preset_side_file(path), files::preset_side_file(target), ignored);
    path = target;
  }

  PresetMeta meta;
  meta.name = std::string(trim_unicode(edit.name));
  meta.author = std::string(trim_unicode(edit.author));
  meta.description = std::string(trim_unicode(edit.description));
  meta.category = dashed(trim_unicode(edit.category));
  meta.tags = files::split_tag_list(edit.tags);
  // The form has no fields for these three, so they are carried over from the file; otherwise the
  // write would replace them with defaults.
  if (const std::optional<PresetMeta> current = read_preset_meta_front(path)) {
    meta.created = current->created;
    meta.app_version = current->app_version;
    meta.thumb = current->thumb;
  }
  if (const Result<void> written = update_preset_meta(path, meta); !written) {
    // The preset keeps the name it had, so that a failed SAVE changes nothing.
    if (renaming) undo_rename(path, before_rename);
    edit.message = written.error();
    return std::nullopt;
  }
  // A further SAVE of this edit works on the renamed file.
  edit.path = path;

  if (presets) {
    auto [filed, why] = file_into_category(path, meta.category, *presets);
    path = std::move(filed);
    edit.message = std::move(why);
  }
  return path;
}

std::shared_ptr<MetaEditSave> start_meta_edit_save(const PresetMetaEdit& edit,
                                                   std::optional<fs::path> presets) {
  auto save = std::make_shared<MetaEditSave>();
  save->edit = edit;
  // The worker gets its own copy, so the form's edit is not touched from another thread. The
  // copy's flag is cleared so that the finished record does not claim a save is still running.
  save->edit.saving = false;
  run_on_worker([save, presets = std::move(presets)] {
    // The worker alone touches the record's edit until it is finished.
    std::optional<fs::path> saved = save_meta_edit(save->edit, presets);
    // The edit was changed before this lock, so a reader who sees `finished` under the mutex also
    // sees the final edit and message.
    std::lock_guard lock(save->mutex);
    save->saved = std::move(saved);
    save->finished = true;
  });
  return save;
}

}  // namespace qlr
