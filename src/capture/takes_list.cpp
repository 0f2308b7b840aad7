#include "capture/takes_list.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "capture/capture_log.hpp"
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
  if (const std::size_t before = head.rfind('_');
      before != std::string_view::npos && unsigned_decimal(tail)) {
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
    // The entry's own type: a listing of many takes makes no further call per folder.
    std::error_code type_ec;
    if (is_take_name(it->path().filename().native()) && it->is_directory(type_ec)) out.push_back(it->path());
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

namespace {

std::string age_text(const std::filesystem::path& take, std::uint64_t now, const AgeLabel& age) {
  const std::string name = take.filename().native();
  const std::uint64_t seconds = is_valid_utf8(name) ? take_start_seconds(name) : 0;
  const std::uint64_t elapsed = seconds > now ? 0 : now - seconds;
  return age ? age(elapsed) : std::to_string(elapsed);
}

TakeInfo take_row(const std::filesystem::path& take, std::uint64_t now, const AgeLabel& age, bool finished,
                  std::string_view duration) {
  std::string label = age_text(take, now, age) + " \u00b7 ";
  if (finished) {
    label.append(duration).append(" s");
  } else {
    label.append(kUnfinishedTakeLabel);
  }
  return {take, std::move(label), finished};
}

void sort_rows(std::vector<TakeInfo>& rows) {
  // The rows of one listing share their folder, so comparing whole path texts orders them as
  // comparing components would, without taking each path apart.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TakeInfo& a, const TakeInfo& b) { return b.path.native() < a.path.native(); });
}

}  // namespace

TakeInfo take_row_from_folder(const std::filesystem::path& take, std::uint64_t now, const AgeLabel& age) {
  std::error_code ec;
  // lstat-like: a take.json that is a FIFO or a device counts as there (and reads as 0 s).
  const bool finished = std::filesystem::exists(std::filesystem::symlink_status(take / "take.json", ec));
  return take_row(take, now, age, finished, whole_number_text(finished ? read_take_duration(take) : 0.0));
}

std::vector<TakeInfo> take_rows_for_panel(const std::filesystem::path& takes, std::uint64_t now,
                                          const AgeLabel& age) {
  TakeRowsScanner scanner;
  return scanner.scan(takes, now, age);
}

TakeRowsScanner::Stamp TakeRowsScanner::stamp_of(const std::filesystem::path& take) {
  struct stat st {};
  // lstat: looking at a FIFO or a device opens nothing; a link is looked at as a link and read (by
  // read_take_duration) through it, without blocking.
  if (::lstat((take / "take.json").c_str(), &st) != 0) return {};
  return {true, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_dev)};
}

std::vector<TakeInfo> TakeRowsScanner::scan(const std::filesystem::path& takes, std::uint64_t now,
                                            const AgeLabel& age) {
  files_read_ = 0;
  std::unordered_map<std::string, Known> seen;
  std::vector<TakeInfo> rows;
  for (const std::filesystem::path& p : list_takes(takes)) {
    Stamp stamp = stamp_of(p);
    if (!stamp.present) {
      if (const std::optional<double> recovered = recover_unfinished_take(p)) {
        tell(stderr, fw::log::Level::Warn,
             "RECORD: take recuperato: " + p.string() + ", " + whole_number_text(*recovered) +
                 " s from its raw files (the recording did not end normally)");
        stamp = stamp_of(p);
      }
    }
    auto known = known_.find(p.native());
    if (known == known_.end() || !(known->second.stamp == stamp)) {
      std::string duration = "0";
      if (stamp.present) {
        duration = whole_number_text(read_take_duration(p));
        ++files_read_;
      }
      known = known_.insert_or_assign(p.native(), Known{stamp, std::move(duration)}).first;
    }
    rows.push_back(take_row(p, now, age, stamp.present, known->second.duration));
    seen.insert(*known);
  }
  known_ = std::move(seen);
  sort_rows(rows);
  return rows;
}

}  // namespace qlr::capture
