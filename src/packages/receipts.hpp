#pragma once
// Receipts: what each installation of a package wrote, so that a later synchronisation can remove
// exactly that. Two files in the per-user Packages folder, one for installations from the per-user
// root and one for those from the machine-wide root:
//
//   {
//     "packs": {
//       "<id>": { "version": "1.0.0", "files": ["/abs/path", ...], "dirs": ["/abs/folder", ...],
//                 "written": { "folder": "/abs/Presets/⟡ Title",
//                              "files": [{ "path": "/abs/path", "size": 12, "sha256": "<64 hex>" }] } }
//     }
//   }
//
// `written` tells what the installation wrote: its own install folder and the size and SHA-256 of every
// file as written. Readers that do not know the key skip it; a receipt without it (written by an older
// build, or planted) reads with an empty record, and then nothing it names is deleted: a file goes only
// when it lies inside the receipt's own install folder and still has the content that was written.
// A damaged file reads as empty receipts and is never touched by the reader. [thread-safe]

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qlr::packages {

inline constexpr std::string_view kUserReceiptsFileName = ".jpkx-receipts.json";
inline constexpr std::string_view kSystemReceiptsFileName = ".jpkx-receipts-system.json";

/// One file as an installation wrote it.
struct WrittenFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  friend bool operator==(const WrittenFile&, const WrittenFile&) = default;
};

/// The install folder of an installation and every file it wrote there; empty for kinds that write
/// nothing, and for receipts that do not carry it.
struct InstallRecord {
  std::string folder;
  std::vector<WrittenFile> files;
  friend bool operator==(const InstallRecord&, const InstallRecord&) = default;
};

/// What one installation wrote: full paths of its files in writing order, and of the folders it
/// created, each after the folders inside it, and the record of the content it wrote.
struct Receipt {
  std::string version;
  std::vector<std::string> files;
  std::vector<std::string> dirs;
  InstallRecord written = {};
  friend bool operator==(const Receipt&, const Receipt&) = default;
};

/// One receipts file: package id → receipt, ids in byte order.
using Receipts = std::map<std::string, Receipt>;

/// The receipts of a file; empty when it is missing, unreadable, not UTF-8 or not of this form.
Receipts load_receipts(const std::filesystem::path& path);

/// Writes the receipts atomically, indented by two spaces; nothing is written when a path is not
/// valid UTF-8, and a failed write is ignored.
void save_receipts(const std::filesystem::path& path, const Receipts& receipts);

/// The file text save_receipts writes.
std::string receipts_text(const Receipts& receipts);

}  // namespace qlr::packages
