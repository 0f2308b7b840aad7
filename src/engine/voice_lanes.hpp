#pragma once
// Sub-voices side by side: the wave reads of many settled sub-voices of a run of frames, one lane
// each, several lanes per instruction.
//
// A lane is one running sub-voice of one slot whose left and right phases are locked together, so
// one read serves both channels. Everything a lane needs that holds for the whole run is worked out
// before (the phase increment, the read offset and delay, the rows of the level choice and morph
// pair, the alias fades, weight and pan gains); the morph weight may move from frame to frame. A
// lane's phase takes exactly the steps of the one-sub-voice-at-a-time read, bit for bit. Its read
// blends the four taps across the rows (level choice, then morph pair) and runs one cubic, where
// the one-at-a-time read runs a cubic per row and blends the results: the same value up to the
// last bits; a batch read apart runs a cubic per row and blends the results as that read does, bit
// for bit. Every kernel does the same operations in the same order, so they agree bit for bit.
//
// The reads run on SSE2, which every x86-64 processor has, or on AVX2 when the processor offers
// it (chosen once, at engine construction).

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/wavetable.hpp"

namespace qlr::engine {

/// Frames the render works through at a time: the frame-global stages for all of them, then each
/// oscillator across all of them, then the effects frame by frame.
inline constexpr std::size_t RENDER_CHUNK = 128;
/// Lanes one batch holds; a multiple of every lane width.
inline constexpr std::size_t LANE_CAP = 256;
/// The widest lane group (and the most sub-voices of a slot, rounded up).
inline constexpr std::size_t LANE_GROUP = 8;
static_assert(RENDER_CHUNK <= 255, "a lane's switch frame is one byte");
/// The most times a lane's morph pair changes within one run.
inline constexpr std::size_t LANE_SWITCHES = 8;

/// The lanes of one run of frames. Filled on the audio thread, read by run_lanes. A batch `apart`
/// reads like the one-sub-voice-at-a-time read, bit for bit: a cubic per row, then the blends, and
/// each lane's gains in that read's order; a lane of it starts at frame `start` (its phase holds
/// before, and its frames before are not read). Rows of a lane:
/// 0 the level of the first morph frame, 1 the richer level of it (row 0 again when the level choice
/// does not blend), 2 and 3 the same of the second frame (rows 0 and 1 again without a second frame).
/// A lane whose morph pair changes within the run reads, from frame `switch_at[n]` on, the frames
/// `pairs + switch_pair[n]` and the one after them at its levels `level` and `richer` (n below
/// `switches`, the frames ascending); the kernel moves those rows in when it gets there.
struct LaneBatch {
  std::size_t count = 0;
  std::size_t frames = 0;
  bool apart = false;
  std::array<std::uint8_t, LANE_CAP> start{};
  alignas(64) std::array<double, LANE_CAP> phase{};
  alignas(64) std::array<double, LANE_CAP> inc{};  ///< phase step: frequency / rate
  alignas(64) std::array<double, LANE_CAP> offset{};
  alignas(64) std::array<double, LANE_CAP> delay{};
  std::array<std::array<const float*, LANE_CAP>, 4> rows{};
  std::array<const MipFrame*, LANE_CAP> pairs{};
  std::array<std::uint8_t, LANE_CAP> level{};
  std::array<std::uint8_t, LANE_CAP> richer{};
  std::array<std::uint8_t, LANE_CAP> switches{};
  std::array<std::array<std::uint8_t, LANE_CAP>, LANE_SWITCHES> switch_at{};
  std::array<std::array<std::uint16_t, LANE_CAP>, LANE_SWITCHES> switch_pair{};
  alignas(64) std::array<float, LANE_CAP> blend{};
  alignas(64) std::array<float, LANE_CAP> alias_l{};
  alignas(64) std::array<float, LANE_CAP> alias_r{};
  alignas(64) std::array<float, LANE_CAP> weight{};
  alignas(64) std::array<float, LANE_CAP> pan_l{};
  alignas(64) std::array<float, LANE_CAP> pan_r{};
  std::array<std::uint8_t, LANE_CAP> rich{};    ///< rows 1 and 3 differ from rows 0 and 2
  std::array<std::uint8_t, LANE_CAP> second{};  ///< rows 2 and 3 differ from rows 0 and 1
  /// Morph weight of the second frame, per frame and lane. A lane without a second frame may hold
  /// any finite weight: it only scales the difference 0 between its rows 2 and 0.
  alignas(64) std::array<std::array<float, LANE_CAP + LANE_GROUP>, RENDER_CHUNK> morph{};
  /// Each lane's contribution to the left and right sums, per lane and frame.
  using Out = std::array<std::array<float, RENDER_CHUNK>, LANE_CAP>;
  alignas(64) Out out_l{};
  alignas(64) Out out_r{};
};

/// The read of a batch: the lanes' phases advance through `frames` frames and each frame's
/// contributions land in out_l and out_r. Lanes past `count` up to the lane width are padded
/// first. [audio-thread]
using LaneKernel = void (*)(LaneBatch&) noexcept;

/// The fastest kernel this processor runs. [thread-safe]
LaneKernel best_lane_kernel() noexcept;
/// The SSE2 kernel, which every x86-64 processor runs (the portable loop elsewhere). [thread-safe]
LaneKernel baseline_lane_kernel() noexcept;

}  // namespace qlr::engine
