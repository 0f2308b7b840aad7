#pragma once
// The rows of the takes list: every take folder in the Takes folder with its age and duration, the
// newest first. A folder named like a take but without take.json (a recording that did not finish)
// is recovered from its raw files when they allow it, else listed too, marked unfinished, so that
// the user sees it and can delete it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qlr::capture {

/// A number written without decimals (rounded to nearest, ties to even), locale-free; what is not
/// finite gives "0". Durations, rates and percentages of the takes and the EXPORT page. [thread-safe]
std::string whole_number_text(double value);

/// One row: the take folder and its label "<age> · <duration> s" ("<age> · unfinished, no take.json"
/// for a folder without take.json, which cannot be bounced).
struct TakeInfo {
  std::filesystem::path path;
  std::string label;
  bool finished = true;  ///< the folder holds take.json
  bool operator==(const TakeInfo&) const = default;
};

inline constexpr std::string_view kUnfinishedTakeLabel = "unfinished, no take.json";

/// Text of an age in seconds ("2 min ago"); the editor passes its elapsed_label.
using AgeLabel = std::function<std::string(std::uint64_t seconds)>;

/// The start time a take folder's name carries: "quillora_<s>.take" and, for a second recording in
/// the same second, "quillora_<s>_<n>.take" both give s. Otherwise the part after the last "_", every
/// trailing ".take" removed, as an unsigned decimal (one leading "+" allowed); 0 when that is no number.
/// [thread-safe]
std::uint64_t take_start_seconds(std::string_view folder_name) noexcept;

/// The folders in `takes` named like take folders (is_take_folder_name), with or without take.json, in
/// the order the system lists them; unreadable entries are left out.
std::vector<std::filesystem::path> list_takes(const std::filesystem::path& takes);

/// The row of one take at Unix time `now`: the age of its start (0 when in the future) and the
/// duration of its take.json written without decimals (0 when unreadable; take.json is read without
/// blocking and only up to kTakeJsonMaxBytes).
TakeInfo take_row_from_folder(const std::filesystem::path& take, std::uint64_t now, const AgeLabel& age);

/// Every take in `takes`, sorted by path descending (component by component), so that the newest
/// "quillora_<s>" comes first. Reads the folder and every take.json. [thread-safe]
std::vector<TakeInfo> take_rows_for_panel(const std::filesystem::path& takes, std::uint64_t now,
                                          const AgeLabel& age);

/// The takes list kept from one scan to the next: each scan lists the folder and looks at every
/// take.json's size, time and file, and reads again only those that changed (or are new), so a
/// folder that did not change costs a listing and no file read. A folder without take.json that a
/// recording left when the program did not end normally is recovered from its raw files first
/// (recover_unfinished_take), which is said on standard error and in the log. [one thread at a time]
class TakeRowsScanner {
 public:
  /// The rows of take_rows_for_panel.
  std::vector<TakeInfo> scan(const std::filesystem::path& takes, std::uint64_t now, const AgeLabel& age);
  /// take.json files the last scan read.
  std::size_t files_read() const noexcept { return files_read_; }

 private:
  /// What a take.json looked like when it was read; `present` false when there was none.
  struct Stamp {
    bool present = false;
    std::int64_t modified_ns = 0;
    std::uint64_t size = 0, inode = 0, device = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Known {
    Stamp stamp;
    std::string duration;  ///< written without decimals
  };
  static Stamp stamp_of(const std::filesystem::path& take);
  std::unordered_map<std::string, Known> known_;  ///< by path text
  std::size_t files_read_ = 0;
};

}  // namespace qlr::capture
