#include "packages/install.hpp"

#include <unicode/uchar.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "common/atomic_file.hpp"
#include "common/utf8.hpp"
#include "packages/confined_fs.hpp"

namespace qlr::packages {
namespace fs = std::filesystem;

namespace {

// Largest single file a presets package may install.
constexpr std::size_t kMaxInstalledFileBytes = 256u << 20;

struct CopyRules {
  Path source_root;                              // canonical; links must stay inside it
  std::function<bool(const Path&)> may_replace;  // whether an existing file at a target may go
};

bool copy_tree(const CopyRules& rules, const Path& source, const Path& destination,
               std::vector<std::string>& files, std::vector<std::string>& dirs) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  // The destination must be a folder of its own, not a link that leads somewhere else.
  if (!fs::is_directory(fs::symlink_status(destination, ec))) return false;
  fs::directory_iterator it(source, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const Path entry = it->path();
    if (is_os_metadata_file(utf8_lossy(entry.filename().native()))) continue;
    const Path target = destination / entry.filename();
    Path resolved;
    switch (confined_kind(rules.source_root, entry, &resolved)) {
      case EntryKind::Folder:
        if (!copy_tree(rules, entry, target, files, dirs)) return false;
        break;
      case EntryKind::File: {
        std::error_code there_ec;
        const bool exists = fs::exists(fs::symlink_status(target, there_ec));
        if (exists && !rules.may_replace(target)) break;  // somebody else's file keeps its place
        const auto bytes = read_regular_file(resolved, kMaxInstalledFileBytes);
        if (!bytes || !write_file_atomic(target, *bytes)) return false;
        files.push_back(target.string());
        break;
      }
      case EntryKind::Missing:  // vanished meanwhile, or a dangling link
      case EntryKind::Outside:
      case EntryKind::Other:
        return false;
    }
  }
  dirs.push_back(destination.string());
  return true;
}

bool has_dot_components(const Path& path) {
  for (const Path& part : path) {
    if (part == "." || part == "..") return true;
  }
  return false;
}

// Deletes a regular file or an empty folder that a receipt names, only when it lies strictly inside
// the Presets folder once the links of its parent folders are resolved. A link is never removed or
// followed.
void remove_recorded(const std::optional<Path>& presets_root, const Path& path, fs::file_type kind) {
  if (!presets_root || !path.is_absolute() || has_dot_components(path) || !path.has_filename()) return;
  const auto parent = canonical_path(path.parent_path());
  if (!parent || !path_within(*presets_root, *parent)) return;
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != kind) return;
  const Path real = *parent / path.filename();
  if (kind == fs::file_type::directory) {
    ::rmdir(real.c_str());
  } else {
    ::unlink(real.c_str());
  }
}

Path as_key(const std::string& path) { return Path(path).lexically_normal(); }

bool records_any(const Receipt& receipt, const std::set<Path>& paths) {
  for (const std::string& file : receipt.files) {
    if (paths.count(as_key(file))) return true;
  }
  return false;
}

bool is_current(const PackRootSync& root, const std::string& id, const Receipt& receipt) {
  const auto it = root.eligible.find(id);
  return it != root.eligible.end() && root.pack_entries[it->second].manifest.version == receipt.version;
}

bool is_unicode_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

void sanitize_file_name(std::string_view title, std::string& out) {
  for (std::size_t pos = 0; pos < title.size();) {
    const auto c = decode_utf8(title, pos);
    if (!c) {  // a stray byte counts as one character that is not alphanumeric
      ++pos;
      out += ' ';
      continue;
    }
    if (*c == U' ' || *c == U'-' || *c == U'_' || *c == U'\u00B7' || is_unicode_alphanumeric(*c)) {
      append_utf8(out, *c);
    } else {
      out += ' ';
    }
  }
}

std::string preset_folder_name(std::string_view title) {
  std::string cleaned;
  sanitize_file_name(title, cleaned);
  std::string folder_title;
  std::size_t pos = 0;
  while (pos < cleaned.size()) {
    const std::size_t start = cleaned.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    std::size_t end = cleaned.find(' ', start);
    if (end == std::string::npos) end = cleaned.size();
    if (!folder_title.empty()) folder_title += ' ';
    folder_title.append(cleaned, start, end - start);
    pos = end;
  }
  if (folder_title.empty()) folder_title = "package";
  return "\u27E1 " + folder_title;
}

bool copy_pack_tree(const Path& source, const Path& destination, std::vector<std::string>& files,
                    std::vector<std::string>& dirs) {
  const auto root = canonical_path(source);
  if (!root) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    return false;
  }
  const CopyRules rules{*root, [](const Path&) { return true; }};
  return copy_tree(rules, source, destination, files, dirs);
}

void install_pack_content(std::vector<PackRootSync>& roots, const Path& presets_folder,
                          JpkxSyncReport& report) {
  const std::optional<Path> presets_root = canonical_path(presets_folder);

  // Every file some installation wrote, as the receipts said at the start: only these may be replaced.
  std::set<Path> written;
  for (const PackRootSync& root : roots) {
    for (const auto& [id, receipt] : root.receipts) {
      for (const std::string& file : receipt.files) written.insert(as_key(file));
    }
  }

  // 1. Files of installations that stay are never deleted.
  std::set<Path> protected_files;
  for (const PackRootSync& root : roots) {
    for (const auto& [id, receipt] : root.receipts) {
      if (!is_current(root, id, receipt)) continue;
      for (const std::string& file : receipt.files) protected_files.insert(as_key(file));
    }
  }

  // 2. Remove stale installations.
  std::set<Path> removed_files;
  for (PackRootSync& root : roots) {
    std::vector<std::string> stale;
    for (const auto& [id, receipt] : root.receipts) {
      if (!is_current(root, id, receipt)) stale.push_back(id);
    }
    for (const std::string& id : stale) {
      const Receipt receipt = std::move(root.receipts.at(id));
      root.receipts.erase(id);
      for (const std::string& file : receipt.files) {
        const Path key = as_key(file);
        if (!protected_files.count(key)) remove_recorded(presets_root, key, fs::file_type::regular);
        removed_files.insert(key);
      }
      for (const std::string& dir : receipt.dirs)
        remove_recorded(presets_root, as_key(dir), fs::file_type::directory);
      report.removed.push_back(id);
    }
  }

  // 3. Installations that shared a removed file are installed again to restore their version of it.
  for (PackRootSync& root : roots) {
    std::erase_if(root.receipts, [&](const auto& item) { return records_any(item.second, removed_files); });
  }

  // 4. Install what has no receipt, then write each root's receipts.
  for (PackRootSync& root : roots) {
    for (const auto& [id, position] : root.eligible) {
      if (root.receipts.count(id)) continue;
      const JpkxManifest& manifest = root.pack_entries[position].manifest;
      if (manifest.kind == "scales" || manifest.kind == "wavetables") continue;
      Receipt receipt{manifest.version, {}, {}};
      if (manifest.kind == "presets" && presets_root) {
        const Path package = root.pack_entries[position].folder;
        const Path source = package / kContentFolderName;
        const Path destination = presets_folder / preset_folder_name(manifest.title);
        const auto package_root = canonical_path(package);
        const auto source_root = canonical_path(source);
        if (package_root && source_root && path_within(*package_root, *source_root)) {
          auto ours = [&](const Path& target) { return written.count(as_key(target.string())) > 0; };
          const CopyRules rules{*package_root, ours};
          (void)copy_tree(rules, source, destination, receipt.files, receipt.dirs);
        } else {
          std::error_code ec;
          fs::create_directories(destination, ec);
        }
        for (const std::string& file : receipt.files) written.insert(as_key(file));
      }
      root.receipts.emplace(id, std::move(receipt));
      report.installed.push_back(id);
    }
    save_receipts(root.receipts_path, root.receipts);
  }
}

}  // namespace qlr::packages
