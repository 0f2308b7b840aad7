#pragma once
// Receipts: what each installation of a package wrote, so that a later synchronisation can remove
// exactly that. Two files in the per-user Packages folder, one for installations from the per-user
// root and one for those from the machine-wide root:
//
//   {
//     "packs": {
//       "<id>": { "version": "1.0.0", "files": ["/abs/path", ...], "dirs": ["/abs/folder", ...] }
//     }
//   }
//
// A damaged file reads as empty receipts and is never touched by the reader. [thread-safe]

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qlr::packages {

inline constexpr std::string_view kUserReceiptsFileName = ".jpkx-receipts.json";
inline constexpr std::string_view kSystemReceiptsFileName = ".jpkx-receipts-system.json";

/// What one installation wrote: full paths of its files in writing order, and of the folders it
/// created, each after the folders inside it.
struct Receipt {
  std::string version;
  std::vector<std::string> files;
  std::vector<std::string> dirs;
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
