#pragma once
// The standalone program's command line, before the runner reads it.
//
// The program's own "--midi-input" option is taken out (the live MIDI input opens that port, not the
// runner), the saved audio settings fill in a bare command line, and an editor scale that fits the
// screen is added when none was given.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "files/prefs.hpp"

namespace qlr::core {

/// The arguments without their "--midi-input" options, and the name those gave.
struct MidiInputArg {
  std::vector<std::string> args;
  std::optional<std::string> name;
};

inline constexpr char MIDI_INPUT_NEEDS_NAME[] = "--midi-input requires a device name";
inline constexpr char MIDI_INPUT_TWICE[] = "--midi-input may only be specified once";

/// What the command line asks to be told instead of a start.
enum class InfoRequest { None, Usage, Version };

/// "-h" or "--help" (the usage) or "--version" among the arguments after the program path and before
/// a "--"; the first of them counts.
InfoRequest info_request(const std::vector<std::string>& args);

/// The usage: how the program is started and the table of its options.
std::string usage_text();

/// Takes "--midi-input <name>" and "--midi-input=<name>" out of `args`; "--" ends the scan. Fails with
/// MIDI_INPUT_NEEDS_NAME or MIDI_INPUT_TWICE.
Result<MidiInputArg> extract_midi_input_arg(const std::vector<std::string>& args);

/// Whether any argument, also after "--", asks the runner to connect its JACK MIDI input.
bool has_jack_midi_connect_arg(const std::vector<std::string>& args);

/// Stores the command line's MIDI port name the first time a name is given, and marks the process as
/// the standalone. [main-thread, before the runner starts]
void set_cli_midi_input(std::optional<std::string> name);

/// The stored name, or nothing. [thread-safe after the runner started]
std::optional<std::string> cli_midi_input();

/// The port to open at start: the command line's name, else the preference. [main-thread]
std::string initial_midi_input_name(const files::Prefs& prefs);

/// What the screen offers a new window.
struct ScreenMetrics {
  int32_t work_width = 0;  ///< the desktop minus panels and docks, in pixels
  int32_t work_height = 0;
  float dpi = 96.0f;
  int32_t frame_width = 0;  ///< what the window manager's borders and title add
  int32_t frame_height = 0;
};

/// The editor scale for `metrics`: the system scale, reduced so that the default 1180 × 760 editor
/// and its frame fit the work area, rounded down to a multiple of 0.05 and kept in 0.5 … 4. Nothing
/// when the screen leaves no room.
std::optional<float> dpi_scale_for(const ScreenMetrics& metrics);

/// The scale with exactly two decimals ("1.25"), independent of the locale.
std::string dpi_scale_text(float scale);

/// What the entry needs besides the arguments; tests hand in their own.
struct CliSources {
  std::function<files::Prefs()> load_prefs;
  std::function<std::optional<float>()> dpi_scale;
  /// The runner's objection to one option with its value ("--period-size", "4"), or nothing when it
  /// takes it. Unset: every saved setting is passed on.
  std::function<std::optional<std::string>(const std::string& option, const std::string& value)>
      runner_refuses;
};

/// The runner's argument list from the program's (path first): "--midi-input" taken out and stored
/// with set_cli_midi_input (the empty name when only "--connect-jack-midi-input" was given), the saved
/// audio settings for a bare command line, "--dpi-scale" when absent. A saved setting the runner
/// refuses is left out with one warning in the log, so the runner starts with its own choice; only the
/// command line's own errors fail, with the text to show.
Result<std::vector<std::string>> prepare_standalone_args(const std::vector<std::string>& args,
                                                         const CliSources& sources);

/// Forgets the stored name (tests only).
void reset_cli_midi_input_for_tests();

}  // namespace qlr::core
