#include "packages/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <set>

#include "common/atomic_file.hpp"
#include "common/utf8.hpp"
#include "packages/confined_fs.hpp"

namespace qlr::packages {
namespace fs = std::filesystem;

namespace {

// Largest single file a presets package may install.
constexpr std::size_t kMaxInstalledFileBytes = 256u << 20;
constexpr std::string_view kInstallFolderPrefix = "\u27E1 ";

// What a copy does with a file that is already at a target.
enum class AtTarget { Replace, Skip, KeepBeside };

struct CopyRules {
  Path source_root;  // canonical; links must stay inside it
  std::function<AtTarget(const Path& target, std::string_view new_bytes)> existing;
};

// What a copy wrote and kept.
struct CopyLog {
  std::vector<std::string>& files;
  std::vector<std::string>& dirs;
  std::vector<WrittenFile>* written = nullptr;
  std::vector<std::pair<std::string, std::string>>* kept = nullptr;
};

// Renames a changed file out of an update's way, beside it: "<name> (your version)<extension>", or
// with a number when that name is taken. Nothing when it cannot be moved; nothing is replaced.
std::optional<Path> keep_beside(const Path& target) {
  const std::string stem = target.stem().native();
  const std::string extension = target.extension().native();
  for (int n = 1; n < 100; ++n) {
    const std::string mark = n == 1 ? " (your version)" : " (your version " + std::to_string(n) + ")";
    const Path copy = target.parent_path() / (stem + mark + extension);
    if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE) == 0) return copy;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool copy_tree(const CopyRules& rules, const Path& source, const Path& destination, CopyLog& log) {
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
        if (!copy_tree(rules, entry, target, log)) return false;
        break;
      case EntryKind::File: {
        const auto bytes = read_regular_file(resolved, kMaxInstalledFileBytes);
        if (!bytes) return false;
        std::error_code there_ec;
        if (fs::exists(fs::symlink_status(target, there_ec))) {
          const AtTarget action = rules.existing(target, *bytes);
          if (action == AtTarget::Skip) break;  // somebody else's file keeps its place
          if (action == AtTarget::KeepBeside) {
            const auto copy = keep_beside(target);
            if (!copy) break;  // the changed file cannot be moved aside: it stays, the update waits
            if (log.kept) log.kept->emplace_back(target.string(), copy->string());
          }
        }
        if (!write_file_atomic(target, *bytes)) return false;
        log.files.push_back(target.string());
        if (log.written)
          log.written->push_back(WrittenFile{target.string(), bytes->size(), sha256_hex(*bytes)});
        break;
      }
      case EntryKind::Missing:  // vanished meanwhile, or a dangling link
      case EntryKind::Outside:
      case EntryKind::Other:
        return false;
    }
  }
  log.dirs.push_back(destination.string());
  return true;
}

bool has_dot_components(const Path& path) {
  for (const Path& part : path) {
    if (part == "." || part == "..") return true;
  }
  return false;
}

Path as_key(const std::string& path) { return Path(path).lexically_normal(); }

// The receipt's own install folder, with its parent's links resolved, when it is one: a real folder
// directly inside the Presets folder whose name begins with "⟡ ". Receipts of older builds do not
// name it, and a planted receipt may name anything: then there is none, and nothing is deleted.
std::optional<Path> install_folder_of(const std::optional<Path>& presets_root, const InstallRecord& record) {
  if (!presets_root || record.folder.empty()) return std::nullopt;
  const Path folder = as_key(record.folder);
  if (!folder.is_absolute() || has_dot_components(folder) || !folder.has_filename()) return std::nullopt;
  if (!utf8_lossy(folder.filename().native()).starts_with(kInstallFolderPrefix)) return std::nullopt;
  const auto parent = canonical_path(folder.parent_path());
  if (!parent || *parent != *presets_root) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return std::nullopt;
  return *parent / folder.filename();
}

// The recorded path with the links of its parent folders resolved, when it lies inside `folder` (or
// is it) and is of the given kind itself, not a link.
std::optional<Path> inside_install_folder(const Path& folder, const Path& path, fs::file_type kind) {
  if (!path.is_absolute() || has_dot_components(path) || !path.has_filename()) return std::nullopt;
  const auto parent = canonical_path(path.parent_path());
  if (!parent) return std::nullopt;
  const Path real = *parent / path.filename();
  if (!path_within(folder, real)) return std::nullopt;
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != kind) return std::nullopt;
  return real;
}

// True when the file holds exactly the content of one of the records.
bool holds_recorded_content(const Path& path, const std::vector<const WrittenFile*>& records) {
  if (records.empty()) return false;
  const auto bytes = read_regular_file(path, kMaxInstalledFileBytes);
  if (!bytes) return false;
  std::optional<std::string> hash;
  for (const WrittenFile* record : records) {
    if (record->size != bytes->size()) continue;
    if (!hash) hash = sha256_hex(*bytes);
    if (record->sha256 == *hash) return true;
  }
  return false;
}

// Deletes what a stale receipt names, only where the installation itself wrote it: regular files
// inside the receipt's own install folder that still hold the content written, and folders there that
// are empty. A link is never removed or followed; a file the user changed stays.
void remove_installation(const std::optional<Path>& presets_root, const Receipt& receipt,
                         const std::set<Path>& protected_files, std::set<Path>& removed_files) {
  const std::optional<Path> folder = install_folder_of(presets_root, receipt.written);
  for (const std::string& file : receipt.files) {
    const Path key = as_key(file);
    removed_files.insert(key);
    if (!folder || protected_files.count(key)) continue;
    std::vector<const WrittenFile*> records;
    for (const WrittenFile& written : receipt.written.files) {
      if (as_key(written.path) == key) records.push_back(&written);
    }
    const auto real = inside_install_folder(*folder, key, fs::file_type::regular);
    if (real && holds_recorded_content(*real, records)) ::unlink(real->c_str());
  }
  if (!folder) return;
  for (const std::string& dir : receipt.dirs) {
    if (const auto real = inside_install_folder(*folder, as_key(dir), fs::file_type::directory))
      ::rmdir(real->c_str());
  }
}

// A receipt written before receipts recorded content, of a package whose version is still the one
// installed: each recorded file inside the package's install folder that still holds the package's
// file of the same place is recorded as written; one that differs was changed by the user and is not.
void adopt_installed_files(const PackEntry& entry, const Path& presets_folder, Receipt& receipt) {
  if (entry.manifest.kind != "presets") return;
  const Path destination = presets_folder / preset_folder_name(entry.manifest.title);
  const auto package_root = canonical_path(entry.folder);
  if (!package_root) return;
  receipt.written.folder = destination.string();
  for (const std::string& file : receipt.files) {
    const Path relative = as_key(file).lexically_relative(destination);
    if (relative.empty() || has_dot_components(relative)) continue;
    Path source;
    if (confined_kind(*package_root, entry.folder / kContentFolderName / relative, &source) !=
        EntryKind::File) {
      continue;
    }
    const auto installed = read_regular_file(file, kMaxInstalledFileBytes);
    if (!installed || read_regular_file(source, kMaxInstalledFileBytes) != installed) continue;
    receipt.written.files.push_back(WrittenFile{file, installed->size(), sha256_hex(*installed)});
  }
}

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
  const CopyRules rules{*root, [](const Path&, std::string_view) { return AtTarget::Replace; }};
  CopyLog log{files, dirs};
  return copy_tree(rules, source, destination, log);
}

void install_pack_content(std::vector<PackRootSync>& roots, const Path& presets_folder,
                          JpkxSyncReport& report) {
  const std::optional<Path> presets_root = canonical_path(presets_folder);

  // 0. Receipts of older builds that stay current learn what their installation wrote.
  for (PackRootSync& root : roots) {
    for (auto& [id, receipt] : root.receipts) {
      if (receipt.written.folder.empty() && is_current(root, id, receipt)) {
        adopt_installed_files(root.pack_entries[root.eligible.at(id)], presets_folder, receipt);
      }
    }
  }

  // Every file some installation wrote, as the receipts said at the start, with the content each wrote
  // when the receipt tells it: only these may be replaced, and silently only while they hold it.
  std::map<Path, std::vector<WrittenFile>> written;
  for (const PackRootSync& root : roots) {
    for (const auto& [id, receipt] : root.receipts) {
      for (const std::string& file : receipt.files) written[as_key(file)];
      for (const WrittenFile& file : receipt.written.files) {
        const auto it = written.find(as_key(file.path));
        if (it != written.end()) it->second.push_back(file);
      }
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
      remove_installation(presets_root, receipt, protected_files, removed_files);
      report.removed.push_back(id);
    }
  }

  // 3. Installations that shared a removed file are installed again to restore their version of it.
  for (PackRootSync& root : roots) {
    std::erase_if(root.receipts, [&](const auto& item) { return records_any(item.second, removed_files); });
  }

  // A file already at a target: somebody else's when no installation wrote it; replaced when it still
  // holds what an installation wrote or already holds the new content; else the user changed it, and
  // it is kept beside the package's new file.
  auto at_target = [&](const Path& target, std::string_view new_bytes) {
    const auto it = written.find(as_key(target.string()));
    if (it == written.end()) return AtTarget::Skip;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(target, ec))) return AtTarget::Replace;
    const auto current = read_regular_file(target, kMaxInstalledFileBytes);
    if (current && *current == new_bytes) return AtTarget::Replace;
    std::vector<const WrittenFile*> records;
    for (const WrittenFile& file : it->second) records.push_back(&file);
    return holds_recorded_content(target, records) ? AtTarget::Replace : AtTarget::KeepBeside;
  };

  // 4. Install what has no receipt, then write each root's receipts.
  for (PackRootSync& root : roots) {
    for (const auto& [id, position] : root.eligible) {
      if (root.receipts.count(id)) continue;
      const JpkxManifest& manifest = root.pack_entries[position].manifest;
      if (manifest.kind == "scales" || manifest.kind == "wavetables") continue;
      Receipt receipt{manifest.version, {}, {}, {}};
      if (manifest.kind == "presets" && presets_root) {
        const Path package = root.pack_entries[position].folder;
        const Path source = package / kContentFolderName;
        const Path destination = presets_folder / preset_folder_name(manifest.title);
        const auto package_root = canonical_path(package);
        const auto source_root = canonical_path(source);
        receipt.written.folder = destination.string();
        if (package_root && source_root && path_within(*package_root, *source_root)) {
          const CopyRules rules{*package_root, at_target};
          CopyLog log{receipt.files, receipt.dirs, &receipt.written.files, &report.kept};
          (void)copy_tree(rules, source, destination, log);
        } else {
          std::error_code ec;
          fs::create_directories(destination, ec);
        }
        for (const WrittenFile& file : receipt.written.files) written[as_key(file.path)].push_back(file);
      }
      root.receipts.emplace(id, std::move(receipt));
      report.installed.push_back(id);
    }
    save_receipts(root.receipts_path, root.receipts);
  }
}

}  // namespace qlr::packages
