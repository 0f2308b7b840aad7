#pragma once
// An offline host for the engine: it prepares an engine for a rate, plays timed note and
// controller events and engine messages, and renders frames block by block the way the plug-in's
// process does (messages at block start, controls installed, events at their sample positions,
// crossfade after each frame, flush-to-zero around each block).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/denormals.hpp"
#include "engine/notes.hpp"
#include "engine/synth_engine.hpp"

namespace qlr::engine::testing {

/// The sample rate the engine tests render at.
inline constexpr float kRate = 48000.0f;

struct TimedInput {
  std::uint64_t frame = 0;
  NoteInput input{};
};

class OfflineEngine {
 public:
  /// `by_runs`: the frames between two events render with one render_frames call instead of
  /// render_sample frame by frame.
  explicit OfflineEngine(float rate = kRate, std::size_t block = 64, bool by_runs = false)
      : engine_(synth_engine_new()), block_(block), by_runs_(by_runs), run_(by_runs ? block : 0) {
    engine_set_sample_rate(*engine_, rate);
  }

  SynthEngine& engine() { return *engine_; }
  BlockControls& controls() { return controls_; }
  std::uint64_t now() const { return frame_; }

  /// Queues an input at an absolute frame (at or after now()); inputs of one frame keep their order.
  void at(std::uint64_t frame, NoteInput input) {
    const auto pos =
        std::upper_bound(events_.begin() + static_cast<std::ptrdiff_t>(next_event_), events_.end(), frame,
                         [](std::uint64_t f, const TimedInput& e) { return f < e.frame; });
    events_.insert(pos, {frame, input});
  }
  void note_on(std::uint64_t frame, std::uint8_t key, float velocity = 1.0f) {
    at(frame, {static_cast<std::uint8_t>(NoteKind::kNoteOn), key, velocity});
  }
  void note_off(std::uint64_t frame, std::uint8_t key) {
    at(frame, {static_cast<std::uint8_t>(NoteKind::kNoteOff), key, 0.0f});
  }
  void cc(std::uint64_t frame, std::uint8_t controller, float value) {
    at(frame, {static_cast<std::uint8_t>(NoteKind::kController), controller, value});
  }

  /// Pushes an engine message; it applies at the next block start.
  bool send(EngineMessage message) { return engine_->message_ring->try_push(message); }

  /// Renders `frames` frames and returns them.
  std::vector<Frame> render(std::size_t frames) {
    std::vector<Frame> out;
    out.reserve(frames);
    render_into(frames, out);
    return out;
  }

  /// Renders into a caller's buffer (which must have room) without allocating.
  void render_into(std::size_t frames, std::vector<Frame>& out) {
    std::size_t done = 0;
    while (done < frames) {
      const std::size_t n = std::min(block_, frames - done);
      process_block(n, out);
      done += n;
    }
  }

  /// One block exactly as the plug-in's process runs it.
  void process_block(std::size_t n, std::vector<Frame>& out) {
    ScopedFlushToZero ftz;
    EngineMessage message;
    while (engine_->message_ring->try_pop(message)) apply_engine_message(*engine_, message);
    set_envelope_params(*engine_, controls_);
    if (by_runs_) {
      process_runs(n, out);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      while (next_event_ < events_.size() && events_[next_event_].frame <= frame_) {
        release_all_or_handle_event(*engine_, events_[next_event_].input);
        ++next_event_;
      }
      Frame f = render_sample(*engine_);
      const float g = advance_crossfade(*engine_);
      f.l *= g;
      f.r *= g;
      f.x *= g;
      f.y *= g;
      f.z *= g;
      out.push_back(f);
      ++frame_;
    }
  }

 private:
  void process_runs(std::size_t n, std::vector<Frame>& out) {
    // The block's events go to the engine with the run, each at its frame (a past one at the first).
    run_notes_.clear();  // keeps the capacity
    for (; next_event_ < events_.size() && events_[next_event_].frame < frame_ + n; ++next_event_) {
      const std::uint64_t f = events_[next_event_].frame;
      run_notes_.push_back(
          {static_cast<std::uint32_t>(f > frame_ ? f - frame_ : 0), events_[next_event_].input});
    }
    const std::span<RenderedFrame> run(run_.data(), n);
    render_frames_with_notes(*engine_, run, run_notes_);
    for (const RenderedFrame& r : run) {
      const float g = r.crossfade;
      out.push_back({r.out.l * g, r.out.r * g, r.out.x * g, r.out.y * g, r.out.z * g});
    }
    frame_ += n;
  }

  std::unique_ptr<SynthEngine> engine_;
  BlockControls controls_{};
  std::size_t block_;
  bool by_runs_;
  std::vector<RenderedFrame> run_;
  /// Room for a block's events, so that rendering one does not allocate.
  std::vector<TimedNote> run_notes_ = std::vector<TimedNote>(1024);
  std::vector<TimedInput> events_;
  std::size_t next_event_ = 0;
  std::uint64_t frame_ = 0;
};

/// Frequency of a signal by its rising zero crossings, interpolated between samples.
inline double measure_frequency(const std::vector<float>& x, double rate) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return rate * (crossings - 1) / (last - first);
}

inline std::vector<float> channel(const std::vector<Frame>& frames, float Frame::*member,
                                  std::size_t from = 0) {
  std::vector<float> x;
  for (std::size_t i = from; i < frames.size(); ++i) x.push_back(frames[i].*member);
  return x;
}

inline float peak(const std::vector<Frame>& frames, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  float p = 0.0f;
  for (std::size_t i = from; i < std::min(to, frames.size()); ++i)
    p = std::max({p, std::fabs(frames[i].l), std::fabs(frames[i].r)});
  return p;
}

}  // namespace qlr::engine::testing
