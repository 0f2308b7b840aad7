/*
 * Maps the case of UTF-8 text through ICU, with a shortcut for pure ASCII. Both public functions
 * hand map_case an ICU converter and its one-byte counterpart, and every failure falls back to the
 * input text.
 */
#include "common/lower_case.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "common/ascii.hpp"

namespace qlr {

namespace {

using CaseFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view text, CaseFunction convert, char (*ascii)(char)) {
  bool is_ascii = true;
  for (const char c : text) is_ascii = is_ascii && static_cast<unsigned char>(c) < 0x80;
  if (is_ascii) {
    std::string out(text);
    for (char& c : out) c = ascii(c);
    return out;
  }
  struct Closer {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
  };
  // Opened once per thread and reused without locking; when opening fails, the null stays and
  // non-ASCII text on that thread comes back as given.
  thread_local std::unique_ptr<UCaseMap, Closer> case_map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, Closer>(ucasemap_open("", 0, &status));
  }();
  // ICU takes lengths as int32_t; a quarter of that range leaves room for text that grows.
  if (!case_map || text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4)) {
    return std::string(text);
  }
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = convert(case_map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                              static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow n is the full length needed, so the second round fits: 20 times "ΐ" in upper
      // case needs 120 bytes, but the first buffer has 40 + 16 = 56.
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    // An exactly filled buffer has no room for a terminator, which ICU reports as a warning that
    // U_FAILURE lets pass.
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(text);
}

constexpr char ascii_upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string to_lower(std::string_view text) {
  return map_case(text, ucasemap_utf8ToLower, [](char c) { return ascii_lower(c); });
}

std::string to_upper(std::string_view text) {
  return map_case(text, ucasemap_utf8ToUpper, [](char c) { return ascii_upper(c); });
}

}  // namespace qlr
