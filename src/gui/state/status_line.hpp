#pragma once
// The editor's status line: one text with the time it was shown, kept for six seconds; and the texts
// that the end of a bounce leaves on it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gui/state/gui_state.hpp"

namespace qlr {

/// How long a text stays on the status line, in seconds.
inline constexpr double STATUS_LINE_SECONDS = 6.0;
/// How soon the frame runs again while a text is on show, so that it goes in time.
inline constexpr double STATUS_LINE_REPAINT_SECONDS = 0.3;

/// One frame of the status line: a pending text replaces the one on show and restarts its time; a text
/// shown more than six seconds ago goes. Returns whether a text is still on show (the frame then asks to
/// run again in 0.3 s).
bool status_line_frame(std::optional<StatusLine>& line, std::optional<std::string>& pending, double now);

/// What the line says once the standalone's audio device plays again.
inline constexpr char AUDIO_PLAYS_AGAIN_TEXT[] = "the audio plays again";

/// One frame's reading of the standalone's audio notice (`notice`: "the audio server stopped", empty
/// while the device plays), `seen` being the last frame's: the notice stays on the line while it
/// lasts (another text shows for its time, then the notice comes back), and the line says once when
/// the device plays again.
void take_audio_notice(std::string& seen, std::string notice, const std::optional<StatusLine>& line,
                       std::optional<std::string>& pending);

/// How a bounce ended.
struct BounceOutcome {
  enum class Kind { Done, Failed, Cancelled } kind = Kind::Done;
  std::filesystem::path output = {};  // Done
  uint32_t size_used = 0;        // Done: the frame size the encoder took
  uint32_t size_requested = 0;   // Done
  std::string error = {};             // Failed
};

/// The status text of a finished bounce.
std::string bounce_message(const BounceOutcome& outcome);

}  // namespace qlr
