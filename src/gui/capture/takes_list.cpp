#include "gui/capture/takes_list.hpp"

#include <algorithm>
#include <system_error>

#include "capture/take_format.hpp"
#include "common/utf8.hpp"
#include "gui/capture/capture_texts.hpp"
#include "gui/widgets/text.hpp"

namespace qlr::capture_ui {
namespace {

namespace fs = std::filesystem;

/// An unsigned decimal number, one leading "+" allowed.
std::optional<std::uint64_t> seconds_part(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::uint64_t take_seconds_from_name(std::string_view name) {
  if (!is_valid_utf8(name)) return 0;
  constexpr std::string_view kExtension = ".take";
  while (name.size() >= kExtension.size() && name.substr(name.size() - kExtension.size()) == kExtension) {
    name.remove_suffix(kExtension.size());
  }
  const std::size_t last = name.rfind('_');
  const std::string_view tail = last == std::string_view::npos ? name : name.substr(last + 1);
  if (last != std::string_view::npos) {
    // A second recording in the same second is "quillora_<seconds>_<n>": its time is the number before.
    const std::string_view head = name.substr(0, last);
    const std::size_t before = head.rfind('_');
    if (before != std::string_view::npos && seconds_part(tail)) {
      if (const std::optional<std::uint64_t> s = seconds_part(head.substr(before + 1))) return *s;
    }
  }
  return seconds_part(tail).value_or(0);
}

std::vector<fs::path> list_takes(const fs::path& takes_folder) {
  std::vector<fs::path> takes;
  std::error_code ec;
  fs::directory_iterator it(takes_folder, ec);
  if (ec) return takes;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (capture::is_take_folder(it->path())) takes.push_back(it->path());
  }
  return takes;
}

TakeInfo take_row_from_folder(const fs::path& take, std::uint64_t now_seconds) {
  const std::uint64_t seconds = take_seconds_from_name(take.filename().native());
  const std::uint64_t age = seconds > now_seconds ? 0 : now_seconds - seconds;
  const double duration = capture::read_take_duration(take);
  return TakeInfo{take, elapsed_label(age) + " \u00b7 " + whole_number_text(duration) + " s"};
}

void sort_takes(std::vector<TakeInfo>& takes) {
  std::stable_sort(takes.begin(), takes.end(), [](const TakeInfo& a, const TakeInfo& b) { return b.path < a.path; });
}

std::vector<TakeInfo> take_rows_for_panel(const fs::path& takes_folder, std::uint64_t now_seconds) {
  std::vector<TakeInfo> rows;
  for (const fs::path& take : list_takes(takes_folder)) rows.push_back(take_row_from_folder(take, now_seconds));
  sort_takes(rows);
  return rows;
}

bool keep_delete_armed(std::optional<PendingTakeDelete>& pending, bool escape_pressed, double now) {
  if (!pending) return false;
  if (escape_pressed || now - pending->armed_at > kDeleteArmSeconds) pending.reset();
  return pending.has_value();
}

DeleteClick click_delete(std::optional<PendingTakeDelete>& pending, std::optional<TakesCache>& cache,
                         const fs::path& take, double now) {
  if (!pending || pending->path != take) {
    pending = PendingTakeDelete{take, now};
    return DeleteClick::Armed;
  }
  std::error_code ignored;
  fs::remove_all(take, ignored);
  pending.reset();
  cache.reset();
  return DeleteClick::Deleted;
}

void disarm_on_click_elsewhere(std::optional<PendingTakeDelete>& pending, bool row_control_clicked,
                               bool clicked_anywhere) {
  if (pending && !row_control_clicked && clicked_anywhere) pending.reset();
}

}  // namespace qlr::capture_ui
