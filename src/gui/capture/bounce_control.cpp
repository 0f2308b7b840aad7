/*
 * Connects the editor state to a background bounce job through the handle in state.bounce_job.
 * start_take_bounce sets the handle, bounce_progress and cancel_bounce reach the job through its
 * atomics, and take_bounce_notice turns the outcome into text and drops the handle. A finished job
 * therefore stays in the state until its notice is taken.
 */
#include "gui/capture/bounce_control.hpp"

#include "capture/bounce.hpp"
#include "capture/recording.hpp"
#include "core/standalone_mode.hpp"
#include "gui/capture/capture_texts.hpp"
#include "workers/file_workers.hpp"

namespace qlr::capture_ui {

// Test the result before calling it: calling an empty std::function throws std::bad_function_call.
std::function<void(const std::filesystem::path&)> finished_capture_opener() {
  if (!core::standalone_mode()) return {};
  return [](const std::filesystem::path& file) { reveal_in_file_manager(file); };
}

bool bounce_running(const GuiState& state) { return state.bounce_job && !state.bounce_job->finished(); }

std::optional<BounceProgress> bounce_progress(const GuiState& state) {
  if (!state.bounce_job) return std::nullopt;
  const BounceJob& job = *state.bounce_job;
  // The three relaxed loads are independent, so the figures may come from slightly different
  // moments.
  return BounceProgress{job.used_size.load(std::memory_order_relaxed),
                        job.progress.load(std::memory_order_relaxed),
                        job.time_left.load(std::memory_order_relaxed)};
}

void start_take_bounce(GuiState& state, const std::filesystem::path& take, bool fresh_grain) {
  // A second start is ignored while a bounce runs, which keeps the running job's handle in place.
  if (bounce_running(state)) return;
  const files::Prefs& p = state.prefs;
  capture::BounceEnvironment env;
  env.reveal = finished_capture_opener();
  state.bounce_job = capture::start_bounce(
      {take, p.video_size, p.video_fps, fresh_grain, capture::quality_figure(p.video_quality)},
      std::move(env));
}

// Only raises a flag; the handle stays so that the outcome still arrives through
// take_bounce_notice.
void cancel_bounce(GuiState& state) {
  if (state.bounce_job) state.bounce_job->cancel.store(true, std::memory_order_relaxed);
}

std::optional<std::string> take_bounce_notice(GuiState& state) {
  if (!state.bounce_job) return std::nullopt;
  const std::optional<BounceResult> done = state.bounce_job->finished();
  if (!done) return std::nullopt;
  BounceOutcome outcome;
  switch (done->kind) {
    case BounceResult::Kind::Done:
      outcome.kind = BounceOutcome::Kind::Done;
      outcome.output = done->output;
      outcome.size_used = state.bounce_job->used_size.load(std::memory_order_relaxed);
      outcome.size_requested = state.bounce_job->requested_size;
      break;
    case BounceResult::Kind::Failed:
      outcome.kind = BounceOutcome::Kind::Failed;
      outcome.error = done->error;
      break;
    case BounceResult::Kind::Cancelled:
      outcome.kind = BounceOutcome::Kind::Cancelled;
      break;
  }
  // Read before the reset below, which gives up the handle to the job.
  const bool silent =
      done->kind == BounceResult::Kind::Done && state.bounce_job->silent.load(std::memory_order_relaxed);
  state.bounce_job.reset();
  std::string message = bounce_message(outcome);
  if (silent) message += kBounceSilentNote;
  return message;
}

}  // namespace qlr::capture_ui
