/*
 * Maps the cache to and from JSON and keeps it in one file. The two json_record overloads describe
 * the fields once, and both the writing and the reading go through them. Loading turns every
 * handled failure into a default cache.
 */
#include "updates/update_cache.hpp"

#include <system_error>

#include "common/atomic_file.hpp"
#include "common/bounded_read.hpp"
#include "common/utf8.hpp"
#include "json/record.hpp"

namespace qlr::updates {

auto json_record(json::Tag<Latest>) {
  using json::defaulted;
  return json::record("Latest", defaulted("version", &Latest::version, ""),
                      defaulted("released", &Latest::released, ""), defaulted("notes", &Latest::notes, ""),
                      defaulted("url", &Latest::url, ""),
                      defaulted("installer_url", &Latest::installer_url, ""));
}

auto json_record(json::Tag<Cache>) {
  // `latest` is nullable rather than defaulted, so "no release known" stays distinct from a
  // release with empty fields.
  return json::record("Cache", json::defaulted("last_check_ms", &Cache::last_check_ms, 0u),
                      json::defaulted("last_ok_ms", &Cache::last_ok_ms, 0u),
                      json::nullable("latest", &Cache::latest));
}

std::string update_cache_text(const Cache& cache) { return json::to_json_indented(cache); }

Result<Cache> parse_update_cache(std::string_view text) { return json::from_json_text<Cache>(text); }

Cache load_update_cache_file(const std::filesystem::path& folder) {
  const Result<std::string> text = read_regular_file(folder / kUpdateCacheFileName, kMaxUpdateCacheBytes);
  // Defaults carry a last check time of 0, so after a damaged file the automatic check counts as
  // due.
  if (!text || !is_valid_utf8(*text)) return {};
  auto parsed = parse_update_cache(*text);
  return parsed ? std::move(parsed).value() : Cache{};
}

void save_update_cache(const std::filesystem::path& folder, const Cache& cache) {
  std::error_code ignored;
  // The error_code overload reports a failure without throwing for it, and the code is dropped on
  // purpose.
  std::filesystem::create_directories(folder, ignored);
  (void)write_file_atomic(folder / kUpdateCacheFileName, update_cache_text(cache));
}

}  // namespace qlr::updates
