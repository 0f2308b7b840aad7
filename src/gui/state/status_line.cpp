/*
 * Feeds and ages the editor's one status text and words the end of a bounce. New texts wait in
 * `pending` until the frame step moves them to the line with the current time. The audio notice
 * goes through the same `pending`, driven by how it differs from the last frame's.
 */
#include "gui/state/status_line.hpp"

#include "common/number_text.hpp"
#include "common/utf8.hpp"

namespace qlr {

bool status_line_frame(std::optional<StatusLine>& line, std::optional<std::string>& pending, double now) {
  if (pending) {
    line = StatusLine{now, std::move(*pending)};
    pending.reset();
  }
  if (line && now - line->shown_at > STATUS_LINE_SECONDS) line.reset();
  return line.has_value();
}

void take_audio_notice(std::string& seen, std::string notice, const std::optional<StatusLine>& line,
                       std::optional<std::string>& pending) {
  if (notice.empty()) {
    if (!seen.empty()) pending = std::string(AUDIO_PLAYS_AGAIN_TEXT);
  } else if (notice != seen || (!pending && (!line || line->text == notice))) {
    // Shown again every frame it is on show, so that its time never runs out.
    pending = notice;
  }
  // Stored last, because the tests above compare with the previous frame's notice.
  seen = std::move(notice);
}

std::string bounce_message(const BounceOutcome& outcome) {
  switch (outcome.kind) {
    case BounceOutcome::Kind::Failed:
      return "BOUNCE failed — " + outcome.error;
    case BounceOutcome::Kind::Cancelled:
      return "BOUNCE cancelled";
    case BounceOutcome::Kind::Done:
      break;
  }
  std::string name = outcome.output.filename().native();
  // A path ending in a slash has an empty filename, so the message then says "saved".
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) name = "saved";
  std::string text = "BOUNCE complete ✓  ·  " + name;
  if (outcome.size_used < outcome.size_requested) {
    text += "  ·  " + integer_text(outcome.size_used) + "²: this computer's video encoder refused " +
            integer_text(outcome.size_requested) + "²";
  }
  return text;
}

}  // namespace qlr
