/*
 * Converts the receipts map to indented JSON and back, with one json_record per struct naming its
 * keys for both directions. Loading is all or nothing, so a caller cannot tell a damaged file from
 * a missing one. Saving checks the strings before it writes. No lock is taken here: a caller that
 * loads, changes and saves must keep other writers out.
 */
#include "packages/receipts.hpp"

#include "common/atomic_file.hpp"
#include "common/utf8.hpp"
#include "json/record.hpp"
#include "packages/confined_fs.hpp"

namespace qlr::packages {

inline auto json_record(json::Tag<WrittenFile>) {
  using json::required;
  return json::record("WrittenFile", required("path", &WrittenFile::path),
                      required("size", &WrittenFile::size), required("sha256", &WrittenFile::sha256));
}

inline auto json_record(json::Tag<InstallRecord>) {
  using json::required;
  return json::record("InstallRecord", required("folder", &InstallRecord::folder),
                      required("files", &InstallRecord::files));
}

inline auto json_record(json::Tag<Receipt>) {
  using json::required, json::defaulted;
  // `dirs` and `written` may be absent; if they were required, one receipt without them would make
  // the whole file read as empty.
  return json::record("Receipt", required("version", &Receipt::version), required("files", &Receipt::files),
                      defaulted("dirs", &Receipt::dirs, std::vector<std::string>{}),
                      defaulted("written", &Receipt::written, InstallRecord{}));
}

namespace {

struct ReceiptsFile {
  Receipts packs;
};

auto json_record(json::Tag<ReceiptsFile>) {
  return json::record("Receipts", json::defaulted("packs", &ReceiptsFile::packs, Receipts{}));
}

}  // namespace

Receipts load_receipts(const std::filesystem::path& path) {
  const auto text = read_regular_file(path);
  if (!text || !is_valid_utf8(*text)) return {};
  auto file = json::from_json_text<ReceiptsFile>(*text);
  if (!file) return {};
  return std::move(file->packs);
}

std::string receipts_text(const Receipts& receipts) { return json::to_json_indented(ReceiptsFile{receipts}); }

void save_receipts(const std::filesystem::path& path, const Receipts& receipts) {
  // A single string that is not UTF-8, in whichever receipt, stops the save for all of them, and
  // the file on disk keeps its previous content.
  for (const auto& [id, receipt] : receipts) {
    bool valid = is_valid_utf8(id) && is_valid_utf8(receipt.version);
    for (const auto& file : receipt.files) valid = valid && is_valid_utf8(file);
    for (const auto& dir : receipt.dirs) valid = valid && is_valid_utf8(dir);
    valid = valid && is_valid_utf8(receipt.written.folder);
    for (const auto& file : receipt.written.files) valid = valid && is_valid_utf8(file.path);
    if (!valid) return;
  }
  (void)write_file_atomic(path, receipts_text(receipts));
}

}  // namespace qlr::packages
