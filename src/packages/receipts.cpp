#include "packages/receipts.hpp"

#include "common/atomic_file.hpp"
#include "common/utf8.hpp"
#include "json/record.hpp"
#include "packages/confined_fs.hpp"

namespace qlr::packages {

inline auto json_record(json::Tag<Receipt>) {
  using json::required, json::defaulted;
  return json::record("Receipt", required("version", &Receipt::version), required("files", &Receipt::files),
                      defaulted("dirs", &Receipt::dirs, std::vector<std::string>{}));
}

namespace {

// The `packs` object: package ids as keys; a later receipt of the same id replaces the earlier one.
struct PacksCodec {
  static void write(json::Writer& w, const Receipts& packs) {
    w.begin_object();
    for (const auto& [id, receipt] : packs) {
      w.key(id);
      json::write_json(w, receipt);
    }
    w.end_object();
  }
  static bool read(const json::Value& v, Receipts& out, std::string& error) {
    if (!v.is_object()) {
      error = "packs is not an object";
      return false;
    }
    out.clear();
    for (const json::Member& m : v.as_object()) {
      Receipt receipt;
      if (!json::read_json(m.second, receipt, error)) return false;
      out.insert_or_assign(m.first, std::move(receipt));
    }
    return true;
  }
  static bool read(json::TextReader& r, Receipts& out) {
    if (r.peek() != json::TextReader::Next::Object) return r.type_error("a map");
    if (!r.begin_object()) return false;
    out.clear();
    std::string key;
    bool more = true;
    for (std::size_t i = 0;; ++i) {
      if (!r.next_key(i, key, more)) return false;
      if (!more) return true;
      Receipt receipt;
      if (!json::read_json(r, receipt)) return false;
      out.insert_or_assign(key, std::move(receipt));
    }
  }
};

struct ReceiptsFile {
  Receipts packs;
};

auto json_record(json::Tag<ReceiptsFile>) {
  return json::record("Receipts", json::defaulted<PacksCodec>("packs", &ReceiptsFile::packs, Receipts{}));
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
  for (const auto& [id, receipt] : receipts) {
    bool valid = is_valid_utf8(id) && is_valid_utf8(receipt.version);
    for (const auto& file : receipt.files) valid = valid && is_valid_utf8(file);
    for (const auto& dir : receipt.dirs) valid = valid && is_valid_utf8(dir);
    if (!valid) return;
  }
  (void)write_file_atomic(path, receipts_text(receipts));
}

}  // namespace qlr::packages
