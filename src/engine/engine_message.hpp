#pragma once
// Messages from the editor (and the initialisation) to the audio thread, and the ring that carries
// them. A message is a fixed-size value; the boxes some of them carry (a whole sound, a wavetable
// bank) move with the message, so ownership passes to the audio thread when it is drained.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>

#include "engine/quick_change.hpp"
#include "engine/spsc_queue.hpp"
#include "engine/wavetable.hpp"
#include "state/key_table.hpp"
#include "state/mod_routing.hpp"
#include "state/osc_config.hpp"
#include "state/quillora_state.hpp"

namespace qlr::engine {

/// The wavetable banks of a whole sound, built from its custom and LFO wavetables off the audio thread;
/// an empty entry is a slot the sound leaves without a table of whole frames.
struct SoundBanks {
  std::array<std::unique_ptr<WavetableBank>, CUSTOM_WAVE_COUNT> osc;
  std::array<std::unique_ptr<WavetableBank>, LFO_WAVE_COUNT> lfo;
};

/// True when a sound's wave slot holds what a bank is built from: one or more whole 2048-sample frames.
bool holds_bank_samples(const std::optional<SampleList>& samples) noexcept;

/// Builds a bank for every custom and LFO wavetable of `state` that holds whole 2048-sample frames.
/// Allocates. [main-thread or a worker; never the audio thread]
SoundBanks build_sound_banks(const QuilloraState& state);

namespace msg {
struct SetQuick {
  std::uint64_t osc = 0;
  QuickChange change{};
};
struct SetKey {
  std::uint64_t osc = 0;
  std::uint8_t key = 0;
  QuickChange change{};
};
struct ClearKey {
  std::uint8_t key = 0;
};
/// A whole sound with the banks of its wavetables: the engine plays the banks from the moment the
/// sound is in place. A slot whose table is present but whose bank is not keeps the engine's bank.
struct ReloadFullState {
  std::unique_ptr<QuilloraState> state;
  SoundBanks banks{};
};
struct SetQuickAll {
  OscSet set{};
};
struct SetKeyAll {
  std::uint8_t key = 0;
  OscSet set{};
};
struct SetKeyFreq {
  std::uint64_t osc = 0;
  std::uint8_t key = 0;
  double freq = 0.0;
};
struct SetOscTable {
  std::uint64_t osc = 0;
  KeyTable table{};
};
struct PreviewNote {
  std::uint8_t key = 0;
  bool on = false;
  float velocity = 0.0f;
};
struct SetOscWavetable {
  std::uint8_t slot = 0;  ///< wave kind 4 to 7
  std::unique_ptr<WavetableBank> bank;
};
struct SetModRoutes {
  ModMatrix routes{};
};
struct SetLfoChaos {
  std::uint8_t lfo = 0;
  std::uint8_t mode = 0;
};
struct SetLfoWavetable {
  std::uint8_t lfo = 0;
  std::unique_ptr<WavetableBank> bank;
};
}  // namespace msg

/// One engine message; the alternative's index is the message's tag byte.
using EngineMessage =
    std::variant<msg::SetQuick, msg::SetKey, msg::ClearKey, msg::ReloadFullState, msg::SetQuickAll,
                 msg::SetKeyAll, msg::SetKeyFreq, msg::SetOscTable, msg::PreviewNote, msg::SetOscWavetable,
                 msg::SetModRoutes, msg::SetLfoChaos, msg::SetLfoWavetable>;

/// Tag byte of a message.
inline std::uint8_t engine_message_tag(const EngineMessage& m) noexcept {
  return static_cast<std::uint8_t>(m.index());
}

/// Name of a message for the diagnostic log: SetQuick, SetKey, ReloadFullState, PreviewNote or other.
std::string_view engine_message_log_name(std::uint8_t tag) noexcept;

inline constexpr std::size_t ENGINE_MESSAGE_SLOTS = 2048;

/// The ring of engine messages: the editor pushes, the audio thread drains at each block start.
/// A full ring refuses the new message.
using EngineMessageRing = SpscQueue<EngineMessage>;

inline constexpr std::size_t BANK_RETURN_CAPACITY = 16;

/// Replaced wavetable banks on their way back to the editor, which frees them.
using BankReturnQueue = SpscQueue<std::unique_ptr<WavetableBank>>;

/// Whole sounds the engine has finished with, on their way to be freed off the audio thread.
using StateReturnQueue = SpscQueue<std::unique_ptr<QuilloraState>>;

}  // namespace qlr::engine
