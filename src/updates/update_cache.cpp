#include "updates/update_cache.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/utf8.hpp"
#include "files/atomic_file.hpp"
#include "files/strict_object.hpp"
#include "json/errors.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace qlr::updates {
namespace {

using Next = json::TextReader::Next;

constexpr std::array<std::string Latest::*, 5> kLatestMembers = {
    &Latest::version, &Latest::released, &Latest::notes, &Latest::url, &Latest::installer_url};
constexpr std::array<std::string_view, 5> kLatestKeys = {"version", "released", "notes", "url",
                                                         "installer_url"};
constexpr std::array<std::string_view, 3> kCacheKeys = {"last_check_ms", "last_ok_ms", "latest"};

bool read_time(json::TextReader& r, std::uint64_t& out) {
  if (r.peek() != Next::Number) return r.type_error("u64");
  const std::size_t at = r.offset();
  json::Number n;
  if (!r.read_number(n)) return false;
  if (n.kind != json::Value::Kind::UInt) return r.fail_at(at, json::invalid_value(json::describe(n), "u64"));
  out = n.u;
  return true;
}

bool read_latest(json::TextReader& r, std::optional<Latest>& out) {
  if (r.peek() == Next::Null) {
    out.reset();
    return r.read_null();
  }
  if (r.peek() != Next::Object) return r.type_error("a map");
  Latest latest;
  const auto slot_of = [](std::string_view key) {
    return static_cast<std::size_t>(std::find(kLatestKeys.begin(), kLatestKeys.end(), key) -
                                    kLatestKeys.begin());
  };
  const bool ok = files::read_strict_object(r, kLatestKeys.size(), slot_of, [&](std::size_t slot) {
    if (r.peek() != Next::String) return r.type_error("a string");
    return r.read_string(latest.*kLatestMembers[slot]);
  });
  if (ok) out = std::move(latest);
  return ok;
}

}  // namespace

std::string update_cache_text(const Cache& cache) {
  json::Writer w(json::Style::Indented);
  w.begin_object();
  w.key(kCacheKeys[0]);
  w.uint(cache.last_check_ms);
  w.key(kCacheKeys[1]);
  w.uint(cache.last_ok_ms);
  w.key(kCacheKeys[2]);
  if (cache.latest) {
    w.begin_object();
    for (std::size_t i = 0; i < kLatestKeys.size(); ++i) {
      w.key(kLatestKeys[i]);
      w.string((*cache.latest).*kLatestMembers[i]);
    }
    w.end_object();
  } else {
    w.null();
  }
  w.end_object();
  return w.take();
}

Result<Cache> parse_update_cache(std::string_view text) {
  json::TextReader r(text);
  Cache cache;
  const auto slot_of = [](std::string_view key) {
    return static_cast<std::size_t>(std::find(kCacheKeys.begin(), kCacheKeys.end(), key) -
                                    kCacheKeys.begin());
  };
  const auto read_slot = [&](std::size_t slot) {
    if (slot == 0) return read_time(r, cache.last_check_ms);
    if (slot == 1) return read_time(r, cache.last_ok_ms);
    return read_latest(r, cache.latest);
  };
  const bool ok = r.peek() == Next::Object
                      ? files::read_strict_object(r, kCacheKeys.size(), slot_of, read_slot)
                      : r.type_error("a map");
  if (!ok || !r.finish()) return fail(r.error());
  return cache;
}

Cache load_update_cache_file(const std::filesystem::path& folder) {
  std::ifstream in(folder / kUpdateCacheFileName, std::ios::binary);
  if (!in) return {};
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || !is_valid_utf8(text)) return {};
  auto parsed = parse_update_cache(text);
  return parsed ? std::move(parsed).value() : Cache{};
}

void save_update_cache(const std::filesystem::path& folder, const Cache& cache) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  (void)files::replace_file_atomically(folder / kUpdateCacheFileName, update_cache_text(cache));
}

}  // namespace qlr::updates
