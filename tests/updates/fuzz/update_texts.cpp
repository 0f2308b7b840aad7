// Feeds arbitrary bytes to the readers of the update check: as the update service's reply body and as
// the cache file "updates.json". A release read from a reply has the trimmed, capped texts and checked
// download addresses the editor relies on; the cache reader never changes the file, reads what the
// text reader reads, and a cache that reads is written as a text that reads back to it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "fuzz_support/fuzz_check.hpp"
#include "updates/download_url.hpp"
#include "updates/release_fetch.hpp"
#include "updates/unicode_text.hpp"
#include "updates/update_cache.hpp"
#include "updates/version.hpp"

namespace fs = std::filesystem;
using qlr::fuzz::check;
namespace up = qlr::updates;

namespace {

constexpr std::string_view kHosts[] = {"updates.example.invalid", "www.updates.example.invalid",
                                       "maker.example.invalid", "www.maker.example.invalid",
                                       "maker.updates.example.invalid"};

void check_reply(std::string_view body) {
  const qlr::Result<up::Latest> latest = up::interpret_update_reply(200, body, kHosts);
  check(!up::interpret_update_reply(503, body, kHosts).ok(), "an error status is never a release");
  if (!latest.ok()) {
    check(!latest.error().empty(), "a refused reply says why");
    return;
  }
  check(up::parse_release_version(latest->version).has_value(), "a release has a version");
  check(up::first_chars(latest->released, 32) == latest->released, "the release date is cut to 32 characters");
  check(up::first_chars(latest->notes, 2001) == latest->notes, "the notes are cut to 2000 characters and an ellipsis");
  for (const std::string& url : {latest->url, latest->installer_url}) {
    check(url.empty() || up::check_download_url(url, kHosts) == url, "download addresses are checked");
  }
  for (const std::string& text : {latest->version, latest->released, latest->notes}) {
    check(qlr::trim_unicode(text) == text, "release texts are trimmed");
  }
}

void check_cache(std::string_view bytes) {
  static const qlr::fuzz::ScratchDir scratch("updates");
  const fs::path file = scratch.path() / up::kUpdateCacheFileName;
  qlr::fuzz::write_file(file, bytes);
  const up::Cache loaded = up::load_update_cache_file(scratch.path());
  check(qlr::fuzz::read_file(file) == bytes, "reading the cache leaves the file as it was");
  const qlr::Result<up::Cache> parsed = up::parse_update_cache(bytes);
  if (!parsed.ok() || !qlr::is_valid_utf8(bytes)) {
    check(loaded == up::Cache{}, "a cache file that does not read gives the defaults");
    return;
  }
  check(loaded == *parsed, "the file reader reads what the text reader reads");
  const qlr::Result<up::Cache> again = up::parse_update_cache(up::update_cache_text(loaded));
  check(again.ok() && *again == loaded, "a cache reads back from its written text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = qlr::fuzz::as_text(data, size);
  check_reply(bytes);
  check_cache(bytes);
  return 0;
}
