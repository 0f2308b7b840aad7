#pragma once
// AnaMark tuning maps (.tun): a pitch for every one of the 128 MIDI keys.
//
// The reader takes the sections that carry pitches, "[Tuning]" and "[Exact Tuning]" with their
// `note <n>` and `basefreq` keys, and the name from "[Info]"; everything else is skipped. Exact
// values win: "[Tuning]" is read only until an "[Exact Tuning]" header has been met. Keys that no
// section gives keep twelve-tone equal temperament. The writer gives all 128 keys twice, as whole
// cents and with six decimals, relative to the format's reference frequency.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "state/key_table.hpp"

namespace qlr {

/// The format's reference: MIDI key 0 in twelve-tone equal temperament with key 69 at 440 Hz.
inline constexpr double kTunReferenceHz = 8.1757989156437;

/// A tuning map as read: its name and its table.
struct TuningMap {
  std::string name;
  KeyTable table;
};

/// Reads AnaMark text; `fallback_name` is the name unless "[Info]" gives one. [thread-safe]
Result<TuningMap> parse_tun(std::string_view text, std::string_view fallback_name);

/// Reads a .tun file, with the file's stem as the fallback name. [thread-safe]
Result<TuningMap> load_tun_file(const std::filesystem::path& path);

/// The AnaMark text of a table. [thread-safe]
std::string write_tun(std::string_view name, const KeyTable& table);

}  // namespace qlr
