/*
 * Walks a folder tree under limits and stops at the first rule it breaks. TreeWalk keeps the
 * current path as two stacks, canonical folders for comparing and listed paths for opening, and a
 * caller alternates list, enter and leave on them. Links are followed while listing, so enter need
 * not resolve them again. pack_containment_problem runs check_tree, a depth-first walk, over a
 * package's content folder and turns the resulting fault into a refusal reason.
 */
#include "packages/tree_walk.hpp"

#include <algorithm>

#include "common/utf8.hpp"
#include "packages/package_format.hpp"

namespace qlr::packages {
namespace fs = std::filesystem;

namespace {

// The kind of an entry with its link followed; a link out of `confinement` lists as Outside.
EntryKind walk_entry_kind(const std::optional<fs::path>& confinement, const fs::path& path,
                          fs::path& resolved) {
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(path, ec);
  if (ec || !fs::exists(link)) return EntryKind::Missing;
  // Stays equal to the path for an entry that is no link; enter relies on that equality to tell
  // the two cases apart.
  resolved = path;
  fs::file_status target = link;
  if (fs::is_symlink(link)) {
    auto real = canonical_path(path);
    if (!real) return EntryKind::Missing;  // a dangling link
    if (confinement && !path_within(*confinement, *real)) return EntryKind::Outside;
    resolved = std::move(*real);
    target = fs::status(resolved, ec);
    if (ec) return EntryKind::Missing;
  }
  if (fs::is_directory(target)) return EntryKind::Folder;
  if (fs::is_regular_file(target)) return EntryKind::File;
  return EntryKind::Other;
}

// Walks a package's content folder; the first fault ends the walk.
WalkFault check_tree(TreeWalk& walk) {
  std::vector<WalkEntry> entries;
  // A folder that cannot be listed is passed over and does not fail the package; a spent entry
  // budget still ends the check.
  if (!walk.list(entries)) return walk.fault() == WalkFault::Unlistable ? WalkFault::Clean : walk.fault();
  for (const WalkEntry& entry : entries) {
    if (entry.kind == EntryKind::Outside) return WalkFault::LeadsOut;
    if (entry.kind != EntryKind::Folder) continue;
    if (!walk.enter(entry)) return walk.fault();
    const WalkFault fault = check_tree(walk);
    walk.leave();
    if (fault != WalkFault::Clean) return fault;
  }
  return WalkFault::Clean;
}

}  // namespace

std::string_view walk_fault_text(WalkFault fault) {
  switch (fault) {
    case WalkFault::Clean:
      return "";
    case WalkFault::Unlistable:
      return "a folder of it cannot be listed";
    case WalkFault::LeadsOut:
      return "a link in its content leads out of the package";
    case WalkFault::LoopsBack:
      return "a folder link in it leads back into its own folder";
    case WalkFault::TooManyEntries:
      return "it holds too many files and folders";
    case WalkFault::TooDeep:
      return "its folders are nested too deep";
    case WalkFault::EnteredBefore:
      return "a folder of it is reached twice";
  }
  return "";
}

TreeWalk::TreeWalk(const fs::path& top, std::optional<fs::path> confinement, WalkLimits limits)
    : confinement_(std::move(confinement)), limits_(limits) {
  auto real = canonical_path(top);
  if (!real) {
    fault_ = WalkFault::Unlistable;
    return;
  }
  if (confinement_ && !path_within(*confinement_, *real)) {
    fault_ = WalkFault::LeadsOut;
    return;
  }
  // For /a/b/c this collects /a/b, /a and /. The root is its own parent, so the loop needs the
  // break to end there.
  for (fs::path up = real->parent_path(); !up.empty(); up = up.parent_path()) {
    ancestors_.push_back(up);
    if (up == up.root_path()) break;
  }
  if (!limits_.reenter_folders) entered_.insert(*real);
  chain_.push_back(std::move(*real));
  listed_.push_back(top);
}

bool TreeWalk::list(std::vector<WalkEntry>& out) {
  out.clear();
  if (chain_.empty()) return false;
  std::error_code ec;
  fs::directory_iterator it(listed_.back(), ec);
  if (ec) {
    fault_ = WalkFault::Unlistable;
    return false;
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      fault_ = WalkFault::Unlistable;
      return false;
    }
    // The count runs over the whole walk and is not reset per folder: with max_entries 200000 the
    // 200001st entry fails, and out then holds a partial listing.
    if (++listed_entries_ > limits_.max_entries) {
      fault_ = WalkFault::TooManyEntries;
      return false;
    }
    WalkEntry entry;
    entry.path = it->path();
    entry.name = utf8_lossy(entry.path.filename().native());
    entry.kind = walk_entry_kind(confinement_, entry.path, entry.resolved);
    out.push_back(std::move(entry));
  }
  return true;
}

bool TreeWalk::enter(const WalkEntry& folder) {
  if (chain_.empty() || folder.kind != EntryKind::Folder) return false;
  // chain_ includes the top, so its size is the depth the new folder would have: with max_depth
  // 64, size 64 still allows entry to level 64 and size 65 is refused.
  if (static_cast<int>(chain_.size()) > limits_.max_depth) {
    fault_ = WalkFault::TooDeep;
    return false;
  }
  // A folder that is no link lies where it is listed; a link's target is already canonical.
  fs::path real = folder.resolved == folder.path ? chain_.back() / folder.path.filename() : folder.resolved;
  // Only the current path is searched, so two sibling links to one folder both pass when re-entry
  // is allowed. The folders above the top count too, since a link to one would lead down into the
  // top again.
  if (std::find(chain_.begin(), chain_.end(), real) != chain_.end() ||
      std::find(ancestors_.begin(), ancestors_.end(), real) != ancestors_.end()) {
    fault_ = WalkFault::LoopsBack;
    return false;
  }
  if (!limits_.reenter_folders && !entered_.insert(real).second) {
    fault_ = WalkFault::EnteredBefore;
    return false;
  }
  chain_.push_back(std::move(real));
  listed_.push_back(folder.path);
  return true;
}

void TreeWalk::leave() {
  if (chain_.size() > 1) {
    chain_.pop_back();
    listed_.pop_back();
  }
}

std::optional<std::string> pack_containment_problem(const fs::path& package_folder) {
  const auto root = canonical_path(package_folder);
  if (!root) return std::nullopt;
  const fs::path content = package_folder / kContentFolderName;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(content, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  if (fs::is_symlink(status)) {
    const auto real = canonical_path(content);
    if (real && !path_within(*root, *real)) return std::string("its content folder leads out of the package");
  }
  if (!fs::is_directory(content, ec)) return std::nullopt;
  // Confined to the package folder and not to its content folder, so a link to another folder
  // inside the package passes. A link to the package folder itself ends as LoopsBack.
  TreeWalk walk(content, *root, kPackageWalkLimits);
  const WalkFault fault = check_tree(walk);
  if (fault == WalkFault::Clean) return std::nullopt;
  return std::string(walk_fault_text(fault));
}

}  // namespace qlr::packages
