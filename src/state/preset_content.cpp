/*
 * Decides which files a preset's wavetable references may open and recognises preset roots. Lookup
 * by reference goes through the package resolver, while wavetable_file_in_folder treats the text
 * purely as a path below one folder. Both run check_wavetable_file first, then compare canonical
 * paths with inside(), since only resolved paths show where a link really leads. Failures come
 * back as values: an empty optional or a reason text.
 */
#include "state/preset_content.hpp"

#include <system_error>

#include "common/bounded_read.hpp"
#include "files/folders.hpp"
#include "files/wav_import.hpp"
#include "json/value.hpp"
#include "packages/content_refs.hpp"
#include "state/preset_file.hpp"

namespace qlr {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, so /a/bc is not inside /a/b, and the root is not inside itself.
// The test is purely textual, so callers pass canonical paths.
bool inside(const fs::path& file, const fs::path& root) {
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    if (r->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *r) return false;
  }
  return f != file.end();
}

}  // namespace

bool is_preset_root(const json::Value& root) {
  const json::Value* format = root.is_object() ? root.find("format") : nullptr;
  return format && format->is_string() && format->as_string() == PRESET_FORMAT;
}

std::optional<std::string> preset_ref_pack_id(std::string_view ref) {
  if (const auto pack = packages::parse_pack_ref(ref)) return std::string(pack->first);
  return std::nullopt;
}

std::optional<std::string> portable_content_ref(const fs::path& path) {
  return files::portable_content_ref(path, files::wavetables_dir(), packages::factory_wavetable_root());
}

std::optional<fs::path> find_wavetable_file(std::string_view ref, const std::optional<fs::path>& wavetables) {
  auto file = packages::resolve_content_ref(ref, wavetables);
  if (!file || !check_wavetable_file(*file).ok()) return std::nullopt;
  // Package references return here with the path the lookup gave; plain ones go on to the folder
  // test and return the canonical path.
  if (preset_ref_pack_id(ref)) return file;
  // A plain reference stays inside the Wavetables folder or the factory package, links resolved.
  std::error_code ec;
  const fs::path real = fs::canonical(*file, ec);
  if (ec) return std::nullopt;
  // An absent root, or one that cannot be resolved, is passed over so the other can still match.
  for (const auto& root : {wavetables, packages::factory_wavetable_root()}) {
    if (!root) continue;
    const fs::path real_root = fs::canonical(*root, ec);
    if (!ec && inside(real, real_root)) return real;
  }
  return std::nullopt;
}

Result<void> check_wavetable_file(const fs::path& file) {
  std::error_code ec;
  // status() follows links, so a link to a regular file passes and the size below is that of its
  // target.
  const fs::file_status st = fs::status(file, ec);
  if (ec) return fail(ec.message());
  if (!fs::is_regular_file(st)) return fail("not a regular file");
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return fail(ec.message());
  if (size > kMaxWavetableFileBytes) return fail("file too large for a wavetable");
  return {};
}

Result<fs::path> wavetable_file_in_folder(std::string_view ref, const fs::path& wavetables) {
  std::string text(ref);
  // Done before the path is split, so "..\x.wav" yields a ".." part on systems where a backslash
  // is an ordinary character.
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  const fs::path rel(text);
  // Catches "C:x.wav" where the path type knows no drive letters; a plain name such as "a:b.wav"
  // is refused too.
  const bool drive = text.size() >= 2 && text[1] == ':';
  if (text.empty() || rel.is_absolute() || rel.has_root_name() || drive) {
    return fail("reference outside the Wavetables folder");
  }
  for (const fs::path& part : rel) {
    if (part == "..") return fail("reference outside the Wavetables folder");
  }
  const fs::path file = wavetables / rel;
  if (auto ok = check_wavetable_file(file); !ok) return std::move(ok).take_error();
  // Links inside the folder may not lead out of it.
  std::error_code ec;
  const fs::path real_file = fs::canonical(file, ec);
  if (ec) return fail(ec.message());
  const fs::path real_root = fs::canonical(wavetables, ec);
  if (ec) return fail(ec.message());
  if (!inside(real_file, real_root)) return fail("reference outside the Wavetables folder");
  // Returns the resolved path, the one that was tested, not the joined path that may pass through
  // links.
  return real_file;
}

Result<std::string> read_file_bytes(const fs::path& path) {
  return read_regular_file(path, kMaxPresetFileBytes);
}

}  // namespace qlr
