#pragma once
// The values the audio thread and the editor both touch: what the engine publishes once per block
// and what the editor sets every frame for the audio thread. Every member is an atomic, so either
// side may read at any time; a reader may see two blocks' values mixed, which only affects one
// displayed frame.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace qlr::engine {

struct EngineShared {
  // Set by the editor every frame, read by the audio thread.
  std::atomic<float> tempo{120.0f};           ///< beats per minute (standalone)
  std::atomic<float> preset_fade_ms{100.0f};  ///< whole-sound crossfade time
  std::atomic<float> smoothing_ms{20.0f};     ///< glide time of the fixed frequencies
  std::atomic<float> choke_ms{20.0f};         ///< fade time of choked and shed tails
  std::atomic<float> bend_semitones{2.0f};    ///< pitch-bend range
  std::atomic<std::uint8_t> stack_mode{1};    ///< a re-struck key stacks over its release (else restarts)
  std::atomic<std::uint8_t> choke_mode{0};    ///< a note-on fades the other keys' release tails
  std::atomic<std::uint8_t> capture_on{0};
  std::atomic<std::uint8_t> stream_on{0};

  // Written by the audio thread.
  std::array<std::atomic<std::uint32_t>, 4> sounding_key_bits{};  ///< key k is bit k % 32 of word k / 32
  std::atomic<std::uint32_t> last_key{0};  ///< low byte: key of the latest note-on; above: note-on counter
  std::atomic<float> sample_rate{44100.0f};
  std::atomic<std::uint8_t> fixed_flag{0};
  std::atomic<float> limiter_reduction_db{0.0f};
  std::atomic<float> tempo_used{120.0f};
};

/// A new shared block at its initial values. [main-thread]
std::shared_ptr<EngineShared> engine_shared_new();

}  // namespace qlr::engine
