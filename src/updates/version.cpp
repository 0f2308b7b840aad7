/*
 * Turns version texts into three numbers and a letter suffix, and ranks two texts by both. The
 * parser and the suffix reader each trim the raw text themselves, so is_newer_version can hand the
 * same argument to both.
 */
#include "updates/version.hpp"

#include <algorithm>
#include <charconv>

#include "common/utf8.hpp"
#include "updates/unicode_text.hpp"

namespace qlr::updates {
namespace {

bool is_lower_ascii(char c) { return c >= 'a' && c <= 'z'; }

std::optional<std::uint64_t> parse_number(std::string_view digits) {
  // all_of holds for an empty range, so emptiness needs its own test; the middle part of "2..4"
  // stops here.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits too large for 64 bits give an error code, and the whole version is then rejected.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ReleaseNumbers> parse_release_version(std::string_view text) {
  text = trim_unicode(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  text = text.substr(0, text.find_first_of("-+"));
  while (!text.empty() && is_lower_ascii(text.back())) text.remove_suffix(1);

  ReleaseNumbers numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::size_t dot = text.find('.');
    const bool last = i + 1 == numbers.size();
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    numbers[i] = *number;
    if (!last) text.remove_prefix(dot + 1);
  }
  return numbers;
}

std::string version_suffix(std::string_view text) {
  text = trim_unicode(text);
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view after = text.substr(plus + 1);
    return std::all_of(after.begin(), after.end(), is_lower_ascii) ? std::string(after) : std::string();
  }
  if (text.find('-') != std::string_view::npos) return {};
  std::size_t start = text.size();
  while (start > 0 && is_lower_ascii(text[start - 1])) --start;
  return std::string(text.substr(start));
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  const auto a = parse_release_version(candidate);
  const auto b = parse_release_version(current);
  if (!a || !b) return false;
  // Arrays compare element by element as numbers, so 2.10.0 beats 2.9.9.
  if (*a != *b) return *a > *b;
  // An empty suffix sorts first: 2.2.4b is newer than 2.2.4, while 2.2.4-rc1 and 2.2.4 tie and
  // neither is newer.
  return version_suffix(candidate) > version_suffix(current);
}

}  // namespace qlr::updates
