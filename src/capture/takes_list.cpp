#include "capture/takes_list.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "capture/take_format.hpp"
#include "common/utf8.hpp"

namespace qlr::capture {

namespace {

/// An unsigned decimal with one optional leading "+"; none on any other character or an overflow.
std::optional<std::uint64_t> unsigned_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

std::uint64_t take_start_seconds(std::string_view name) noexcept {
  while (name.ends_with(".take")) name.remove_suffix(5);
  const std::size_t last = name.rfind('_');
  if (last == std::string_view::npos) return unsigned_decimal(name).value_or(0);
  const std::string_view tail = name.substr(last + 1);
  // "<stem>_<s>_<n>": the counter of a second recording in the same second follows the time.
  const std::string_view head = name.substr(0, last);
  if (const std::size_t before = head.rfind('_'); before != std::string_view::npos && unsigned_decimal(tail)) {
    if (const auto s = unsigned_decimal(head.substr(before + 1))) return *s;
  }
  return unsigned_decimal(tail).value_or(0);
}

std::vector<std::filesystem::path> list_takes(const std::filesystem::path& takes) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(takes, ec);
  if (ec) return out;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (is_take_folder(it->path())) out.push_back(it->path());
  }
  return out;
}

std::string whole_number_text(double value) {
  if (!std::isfinite(value)) return "0";
  char buf[400];  // the largest double written out in full fits
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0);
  if (r.ec != std::errc{}) return "0";
  std::string text(buf, r.ptr);
  if (text == "-0") text = "0";
  return text;
}

TakeInfo take_row_from_folder(const std::filesystem::path& take, std::uint64_t now, const AgeLabel& age) {
  const std::string name = take.filename().native();
  const std::uint64_t seconds = is_valid_utf8(name) ? take_start_seconds(name) : 0;
  const std::uint64_t elapsed = seconds > now ? 0 : now - seconds;
  const std::string duration = whole_number_text(read_take_duration(take));
  return {take, (age ? age(elapsed) : std::to_string(elapsed)) + " \u00b7 " + duration + " s"};
}

std::vector<TakeInfo> take_rows_for_panel(const std::filesystem::path& takes, std::uint64_t now, const AgeLabel& age) {
  std::vector<TakeInfo> rows;
  for (const std::filesystem::path& p : list_takes(takes)) rows.push_back(take_row_from_folder(p, now, age));
  std::stable_sort(rows.begin(), rows.end(), [](const TakeInfo& a, const TakeInfo& b) {
    return std::lexicographical_compare(b.path.begin(), b.path.end(), a.path.begin(), a.path.end());
  });
  return rows;
}

}  // namespace qlr::capture
