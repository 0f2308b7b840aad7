#pragma once
// The preferences: settings that belong to the machine and the user rather than to a sound. They live
// in "preferences.json" in the program's data folder, shared by both deliverables and every instance
// on the machine. Each reader keeps its own copy; every change is saved at once. A save changes the
// file, it does not replace it: under a lock it reads the file again and writes back only the keys its
// owner changed since the owner last read or wrote them, so two editors (two processes, or two
// plug-in instances in one host) changing different keys both keep their change. A file that is there
// but cannot be read (no rights, a folder or a FIFO in its place) is never written over.
//
// The file is one JSON object with the 31 keys below in this order, indented by two spaces. A value of
// the wrong kind or range costs only its own key, which takes its default (one line on standard error
// names it); every other key is kept, so a build that reads one field differently loses nothing else.
// A text that is not JSON at all (a byte-order mark, trailing text, a cut file) gives the defaults, and
// is first kept aside as "preferences.json.bad", since the next save replaces it. Unknown keys are
// skipped; of a key given twice the later value counts.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/length_units.hpp"
#include "common/result.hpp"

namespace qlr::files {

inline constexpr std::string_view kPrefsFileName = "preferences.json";
/// Appended to the file's name for the copy of a file that does not read as JSON.
inline constexpr std::string_view kPrefsSetAsideSuffix = ".bad";
/// Appended to the file's name for the lock file beside it, held while a save reads and writes.
inline constexpr std::string_view kPrefsLockSuffix = ".lock";
/// The failure of a save that found the lock held by another editor: the lock is tried once, never
/// waited for, and nothing is written, so that the caller's next frame carries the change again.
inline constexpr std::string_view kPrefsLockTakenText = "another editor is saving the preferences";

/// The preferences record; member initialisers are the values of a fresh record.
struct Prefs {
  bool show_v1_presets = false;        // the library also lists previous-version ".qlj" files
  bool preset_thumbnails = true;       // a canvas thumbnail is embedded into a saved preset
  bool theme_navy = false;             // colour theme NAVY instead of AUREO
  bool library_grid = false;           // the library shows thumbnails instead of a list
  bool bench_pulse = true;             // the lamp glow behind the plate follows the sound energy
  bool render_half_rate = false;       // the simulation renders every other frame
  std::uint32_t snapshot_size = 1024;  // older capture size; only read to derive photo_size
  std::uint8_t video_quality = 2;      // 0 LOW, 1 MEDIUM, 2 HIGH
  std::uint32_t photo_size = 512;      // photo edge in pixels
  std::uint32_t video_size = 512;      // bounced video edge in pixels
  std::uint32_t video_fps = 30;        // video frame rate
  bool keep_bounce_data = true;        // a recording keeps its source data for a later bounce
  bool first_run_done = false;         // the guided tour has been started once
  bool units_imperial = false;         // lengths in inches instead of centimetres
  std::uint8_t freq_decimals = 2;      // decimals of the oscillator FREQ readout, 1 to 3
  bool note_stack = true;              // STACK: a re-pressed key lets the previous note release; else RESTART
  bool note_choke = false;             // CHOKE: a new note fades out the other keys' release tails; else RING
  std::uint8_t bend_range = 2;         // pitch-wheel range in semitones up and down
  bool dice_forge = true;              // the die forges a new preset; else it picks a stored one
  bool key_hover_info = true;          // hovering a key of the on-screen keyboard shows its details
  std::uint32_t audio_sample_rate = 0;  // standalone: sample rate for the runner; 0 = automatic
  std::uint32_t audio_period = 0;       // standalone: period in frames; 0 = automatic
  std::string audio_output;             // standalone: output device name; empty = none chosen
  std::string audio_input;              // standalone: input device name; empty = none chosen
  std::string midi_input;               // standalone: live MIDI input port; empty = none
  float bpm = 120.0f;                   // the standalone's tempo
  float preset_fade_ms = 100.0f;        // crossfade when switching presets; 0 = instant
  std::uint32_t drawers_open = 257;     // DrawerFlags of the open drawers (oscillator and filter)
  bool update_check = true;             // the daily automatic update check is on
  bool update_notice_shown = false;     // the one-time notice about the daily check has been shown
  std::string update_dismissed;         // version of the newer release whose notice was dismissed

  bool operator==(const Prefs&) const = default;
};

inline constexpr std::size_t kPrefsFieldCount = 31;

/// The field number of a key of the file (0 to 30 in file order), or kPrefsFieldCount for a key the
/// file does not know. Exact and case-sensitive.
std::size_t prefs_field_index(std::string_view key) noexcept;

/// Process-wide mirror of `units_imperial`, set by load_prefs and save_prefs; the formatters of
/// physical lengths read it. [thread-safe]
using qlr::units_imperial_flag;

/// The reader: the record held by `text` (an object, or an array of the fields in order), where a key
/// the text does not name takes its absent value (photo_size and video_size 0, the rest as in a fresh
/// record), and so does a key whose value does not read as its field; `defaulted`, when given, gets
/// one note per such key ("bend_range: …"). Fails only on a text that is not one JSON object or array.
/// No repairs.
Result<Prefs> parse_prefs_text(std::string_view text, std::vector<std::string>* defaulted = nullptr);

/// The repairs of a record read from the file: photo_size 0 becomes the larger of snapshot_size and
/// 512, video_size 0 becomes 512, video_fps 0 becomes 30, freq_decimals is brought into 1..3.
void repair_loaded_prefs(Prefs& prefs) noexcept;

/// The file text of `prefs`: all 31 keys, two-space indentation, no line break at the end.
std::string prefs_text(const Prefs& prefs);

/// The preferences from "preferences.json"; the defaults when there is no data folder or the file is
/// missing, unreadable (also when it is no regular file) or not JSON, which is then copied to
/// "preferences.json.bad" first. Never fails; the file itself is never changed. Sets
/// units_imperial_flag. [main-thread]
Prefs load_prefs();

/// Sets units_imperial_flag, then writes into "preferences.json" the keys whose value in `prefs`
/// differs from `base`, over what the file holds now (read again under the lock; a missing file counts
/// as a fresh record, a text that is not JSON is kept aside first as by load_prefs). `base` is what the
/// owner last read or wrote: on success it becomes `prefs`, on failure it stays, so that a later save
/// carries the change again. The data folder is created first. Fails, and leaves the file as it is,
/// when there is no data folder, when something is at the file's name that cannot be read, when
/// another editor holds the lock (kPrefsLockTakenText), or when the write fails; the write is atomic.
/// [main-thread]
Result<void> save_prefs_changes(const Prefs& prefs, Prefs& base);

/// As save_prefs_changes, with every key taken from `prefs`. [main-thread]
Result<void> save_prefs(const Prefs& prefs);

}  // namespace qlr::files
