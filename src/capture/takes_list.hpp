#pragma once
// The rows of the takes list: every take folder in the Takes folder with its age and duration, the
// newest first.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qlr::capture {

/// A number written without decimals (rounded to nearest, ties to even), locale-free; what is not
/// finite gives "0". Durations, rates and percentages of the takes and the EXPORT page. [thread-safe]
std::string whole_number_text(double value);

/// One row: the take folder and its label "<age> · <duration> s".
struct TakeInfo {
  std::filesystem::path path;
  std::string label;
  bool operator==(const TakeInfo&) const = default;
};

/// Text of an age in seconds ("2 min ago"); the editor passes its elapsed_label.
using AgeLabel = std::function<std::string(std::uint64_t seconds)>;

/// The start time a take folder's name carries: "quillora_<s>.take" and, for a second recording in
/// the same second, "quillora_<s>_<n>.take" both give s. Otherwise the part after the last "_", every
/// trailing ".take" removed, as an unsigned decimal (one leading "+" allowed); 0 when that is no number.
/// [thread-safe]
std::uint64_t take_start_seconds(std::string_view folder_name) noexcept;

/// The take folders in `takes` in the order the system lists them; unreadable entries are left out.
std::vector<std::filesystem::path> list_takes(const std::filesystem::path& takes);

/// The row of one take at Unix time `now`: the age of its start (0 when in the future) and the
/// duration of its take.json written without decimals (0 when unreadable).
TakeInfo take_row_from_folder(const std::filesystem::path& take, std::uint64_t now, const AgeLabel& age);

/// Every take in `takes`, sorted by path descending (component by component), so that the newest
/// "quillora_<s>" comes first. [main-thread: reads the folder and every take.json]
std::vector<TakeInfo> take_rows_for_panel(const std::filesystem::path& takes, std::uint64_t now, const AgeLabel& age);

}  // namespace qlr::capture
