#pragma once
// The plug-in object: what the framework constructs, initialises, resets and calls once per audio
// block, in both deliverables.
//
// It owns the synthesis engine and the output limiter, and shares with the editor the parameter set,
// the three peak meters, the main-input flag, the editor-open flag, the engine-message sender, the
// engine's shared block (which carries the captured output to a recording) and (standalone) the
// live MIDI block. Every call into it comes from the
// framework under the framework's own lock, so no two calls overlap; the editor reaches the audio
// thread only through the shared pieces.
//
// One block runs in this order: take the start time; drain the editor's engine messages; read the host
// parameters the block plays (or keep the last block's reading, see below); set the FIXED mode; take up
// a new smoothing time; mirror changed oscillator parameters as change records; hand the engine the
// block's controls; play live
// MIDI (standalone); then frame by frame: the block's note events at their positions, the smoothed
// volume, mix and excite, one rendered frame, the crossfade and mute gains, the limiter, the output
// channels, the captured output and the meters; at the end the limiter's reduction, the load check
// and the excite level.
//
// A host restore writes the parameters on the main thread while blocks render, and its sound reaches
// the engine only at a later block start, crossfaded when voices sound. From the moment the restore
// begins writing until its sound is in place and the old one has faded out, every block plays the
// parameter reading of the last block before it (the values of the outgoing sound): what the restore
// wrote, and whatever the host set meanwhile, is read by the first block after the fade-out, and the
// oscillator change records then start from the values the restored sound was made from.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "common/result.hpp"
#include "core/engine_messages.hpp"
#include "core/live_midi_input.hpp"
#include "core/live_midi_ring.hpp"
#include "core/osc_mirror.hpp"
#include "core/param_bindings.hpp"
#include "engine/fx/output_limiter.hpp"
#include "engine/notes.hpp"
#include "engine/synth_engine.hpp"
#include "framework/clap/plugin_hooks.hpp"
#include "framework/midi/note_event.hpp"
#include "framework/params/editor_window_state.hpp"
#include "framework/params/param_set.hpp"
#include "state/quillora_state.hpp"
#include "visual/gpu/renderer_slot.hpp"

namespace qlr::core {

/// What the plug-in object needs of its parameter set.
struct PluginParams {
  std::shared_ptr<framework::ParamSet> set;  ///< the host parameters, found by id
  std::shared_ptr<framework::EditorWindowState> editor_state;
  /// A deep copy of the persisted engine state, taken under the state's read lock. [main-thread]
  std::function<QuilloraState()> copy_engine_state;
  /// When set, an initialisation hands its sound over here instead of building its banks and sending
  /// it, with the number of the restore that holds the blocks' readings until the sound is in place
  /// (plugin_restore_installed). [main-thread]
  std::function<void(std::unique_ptr<QuilloraState> sound, std::uint64_t restore)> take_sound_for_banks;
};

/// The framework's description of the port layout in use.
struct AudioLayout {
  bool has_main_input = false;
};

/// The framework's buffer configuration; the block sizes are not needed.
struct BufferConfig {
  float sample_rate = 44100.0f;
  bool realtime = true;
};

/// Through it the initialisation reports the plug-in's latency to the framework.
struct InitContext {
  std::uint32_t latency_samples = 0;
};

/// One block's channels: channel 0 takes the left output, channel 1 the right; further channels are
/// left as they are. Each holds at least `frames` samples.
struct ProcessBuffer {
  std::span<float* const> channels;
  std::uint32_t frames = 0;
};

/// The block's note events in the order they are played and, in the plug-in, the host's transport. An
/// event whose position has passed when its turn comes, or lies past the block, plays at the first
/// frame still to come (the last one at the latest); a block without frames plays them all.
struct ProcessContext {
  std::span<const fw::NoteEvent> events;
  std::optional<fw::HostTransport> transport;
  /// The call renders the last (or only) stretch of the host's block: the block's telemetry is
  /// published here. A host block that parameter events cut into stretches comes as several calls,
  /// the earlier ones with this false.
  bool block_ends = true;
  /// Frames of the whole host block the call is a stretch of; 0 when the call is the whole block.
  std::uint32_t block_frames = 0;
};

enum class ProcessStatus : std::uint8_t { Normal };

/// A monotonic clock in nanoseconds, for the load measurement.
using MonotonicClock = std::uint64_t (*)() noexcept;
/// What an overloaded real-time block asks of the engine: end its quietest release tails.
using OverloadAction = void (*)(engine::SynthEngine&) noexcept;

/// A block that takes longer than this share of its real-time length sheds release tails.
inline constexpr float LOAD_SHED_THRESHOLD = 0.7f;

/// Real-time share a block took: elapsed × sample rate / frames; 0 for an empty block. [thread-safe]
float block_load(std::uint64_t elapsed_ns, float sample_rate, std::uint32_t frames) noexcept;

/// A plain cell shared with the editor, read and written whole without a lock.
template <typename T>
using SharedCell = std::shared_ptr<std::atomic<T>>;

class SynthPlugin {
 public:
  /// Builds the object with the construction values (44100 Hz, meters that only rise, mute gain
  /// smoothed by 0.008 per sample). Fails when the set lacks a parameter the process reads.
  /// [main-thread]
  static Result<std::unique_ptr<SynthPlugin>> create(PluginParams params);

  SynthPlugin(const SynthPlugin&) = delete;
  SynthPlugin& operator=(const SynthPlugin&) = delete;
  ~SynthPlugin();

  /// Prepares everything for a sample rate, reports the latency (limiter window − 1), loads the
  /// preferences, starts the update check and sends the persisted engine state to the engine with the
  /// banks of its wavetables, built here; the
  /// oscillator values read just before the state is copied are the next block's baseline for change
  /// records. Always true. [main-thread, or the audio thread between two blocks after a state restore]
  bool plugin_initialize(const AudioLayout& layout, const BufferConfig& config, InitContext& context);

  /// Clears the limiter's running state. [audio-thread or main-thread]
  void plugin_reset() noexcept;

  /// The oscillator groups' values now, as the next block's change records would read them.
  /// [thread-safe]
  std::array<OscParamsSnapshot, OSC_GROUPS> plugin_osc_snapshots() const noexcept;
  /// Makes the next block send, as change records, whatever differs from `baseline`: the values a
  /// restored sound handed to the engine between two blocks was made from, so that what changed
  /// since then reaches that sound. [audio-thread, between blocks]
  void plugin_set_osc_baseline(const std::array<OscParamsSnapshot, OSC_GROUPS>& baseline) noexcept {
    prev_osc_snapshots_ = baseline;
  }

  /// Marks the start of a host restore, before it writes any parameter: from here on blocks keep their
  /// last reading until plugin_restore_installed is called with the number returned (or a later one).
  /// [main-thread]
  std::uint64_t plugin_begin_restore() noexcept;
  /// The sound of restore `number` is in place. [audio-thread, between blocks]
  void plugin_restore_installed(std::uint64_t number) noexcept { note_restore_done(number); }
  /// Restore `number` failed and put everything back: the blocks read the host's parameters again, and
  /// an earlier restore installed after it does not hold them again. [main-thread]
  void plugin_abandon_restore(std::uint64_t number) noexcept { note_restore_done(number); }

  /// Renders one block. Always the normal status. [audio-thread]
  ProcessStatus plugin_process(const ProcessBuffer& buffer, const ProcessContext& context) noexcept;

  /// Samples the output goes on for after the last note ends, the limiter's look-ahead included, as
  /// the settings of the last block (or the initialisation) stand; engine::TAIL_ENDLESS when it never
  /// ends. [thread-safe]
  std::uint32_t plugin_tail_samples() const noexcept { return tail_samples_.load(std::memory_order_relaxed); }

  // ---- what the editor and the deliverables share --------------------------------------------------
  const PluginParams& params() const noexcept { return params_; }
  const SharedCell<float>& meter_left() const noexcept { return meter_left_; }
  const SharedCell<float>& meter_right() const noexcept { return meter_right_; }
  const SharedCell<float>& meter_excite() const noexcept { return meter_excite_; }
  const SharedCell<bool>& has_main_input() const noexcept { return has_main_input_; }
  const std::shared_ptr<EngineMessageSender>& message_sender() const noexcept { return sender_; }
  const std::shared_ptr<engine::EngineShared>& engine_shared() const noexcept { return engine_->shared; }
  const std::shared_ptr<engine::BankReturnQueue>& bank_returns() const noexcept {
    return engine_->bank_returns;
  }
  /// The live input's shared block and producer end (used only in the standalone).
  const std::shared_ptr<LiveMidiShared>& live_midi_shared() const noexcept { return live_midi_.shared; }
  const std::shared_ptr<SharedLiveMidiProducer>& live_midi_producer() const noexcept {
    return live_midi_.producer;
  }
  /// The standalone's live MIDI input; null in the plug-in.
  const std::shared_ptr<SharedLiveMidiInput>& live_midi_input() const noexcept { return live_midi_input_; }
  /// The editor's GPU renderer slot behind its mutex; created empty with the object.
  const std::shared_ptr<visual::SharedRendererSlot>& renderer_slot() const noexcept { return renderer_slot_; }

  // ---- read by tests and telemetry -----------------------------------------------------------------
  engine::SynthEngine& engine() noexcept { return *engine_; }
  fx::OutputLimiter& limiter() noexcept { return *limiter_; }
  const PluginParamBindings& bindings() const noexcept { return bindings_; }
  float meter_release() const noexcept { return meter_release_; }
  float gain_smoothing() const noexcept { return gain_smoothing_; }
  float mute_gain() const noexcept { return mute_gain_; }
  float sample_rate() const noexcept { return sample_rate_; }
  bool realtime() const noexcept { return realtime_; }
  bool has_osc_snapshots() const noexcept { return prev_osc_snapshots_.has_value(); }
  std::uint64_t capture_frames() const noexcept { return capture_.frames; }

  /// Replaces the load clock (tests inject a fake one). [main-thread, before processing]
  void set_clock(MonotonicClock clock) noexcept { clock_ = clock; }
  /// Replaces what an overloaded block asks of the engine (tests count the calls). [main-thread, before
  /// processing]
  void set_overload_action(OverloadAction action) noexcept { overload_ = action; }

 private:
  SynthPlugin(PluginParams params, PluginParamBindings bindings);

  /// What a block reads of the host parameters.
  struct BlockReading {
    engine::BlockControls controls;
    float volume = 1.0f;
    float mix = 1.0f;
    float excite = 1.0f;
    bool fixed_mode = false;
    bool mute = false;
    bool limiter = true;
  };
  BlockReading read_block(float tempo) const noexcept;
  /// Whether this block keeps the last reading: a restore has begun writing and its sound has not yet
  /// replaced the outgoing one.
  bool hold_reading() const noexcept;
  /// Raises the count of restores done to `number`; never lowers it.
  void note_restore_done(std::uint64_t number) noexcept {
    std::uint64_t done = restores_installed_.load(std::memory_order_relaxed);
    while (done < number &&
           !restores_installed_.compare_exchange_weak(done, number, std::memory_order_relaxed)) {
    }
  }

  void mirror_osc_params() noexcept;
  /// The live MIDI step; returns whether the block's own note events are to be ignored.
  bool play_live_midi() noexcept;
  void capture_frame(float left, float right) noexcept;
  /// Works out the tail for the block controls `controls`.
  void follow_tail(const engine::BlockControls& controls) noexcept;

  // Declared so that destruction releases them in this order: the captured-output chunk, the
  // parameter set, the limiter, the meters and flags, the live MIDI input and handles, and last the
  // engine.
  std::unique_ptr<engine::SynthEngine> engine_;
  std::shared_ptr<EngineMessageSender> sender_;
  std::shared_ptr<visual::SharedRendererSlot> renderer_slot_ = std::make_shared<visual::SharedRendererSlot>();
  LiveMidiHandles live_midi_;
  std::shared_ptr<SharedLiveMidiInput> live_midi_input_;
  SharedCell<bool> has_main_input_;
  SharedCell<float> meter_excite_;
  SharedCell<float> meter_right_;
  SharedCell<float> meter_left_;
  std::unique_ptr<fx::OutputLimiter> limiter_;
  PluginParamBindings bindings_;
  PluginParams params_;
  /// The captured-output chunk being filled, from the shared block's pool.
  engine::ChunkFill capture_;

  std::optional<std::array<OscParamsSnapshot, OSC_GROUPS>> prev_osc_snapshots_;
  std::optional<BlockReading> reading_;
  std::atomic<std::uint64_t> restores_begun_{0};
  std::atomic<std::uint64_t> restores_installed_{0};
  std::atomic<std::uint32_t> tail_samples_{0};
  /// The frames of one engine run, rendered ahead of the per-frame output steps.
  std::array<engine::RenderedFrame, 256> run_{};
  /// The block's events that fall in the run, by frame.
  std::array<engine::TimedNote, 256> run_notes_{};
  /// The host block under way: when its first call began and whether it has shed tails already;
  /// `block_open_` is false between two host blocks.
  std::uint64_t block_start_ns_ = 0;
  bool block_shed_ = false;
  bool block_open_ = false;
  float meter_release_ = 1.0f;
  float mute_gain_ = 1.0f;
  float gain_smoothing_ = 0.008f;
  float sample_rate_ = 44100.0f;
  bool realtime_ = true;
  bool standalone_ = false;
  bool live_midi_enabled_ = false;
  MonotonicClock clock_;
  OverloadAction overload_ = engine::shed_release_tails;
};

/// The plug-in object over a new default parameter set: what both deliverables construct.
/// [main-thread]
std::unique_ptr<SynthPlugin> plugin_default();

}  // namespace qlr::core
