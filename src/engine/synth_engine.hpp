#pragma once
// The synthesis engine: everything the audio thread needs to turn notes into sound.
//
// One SynthEngine exists per plug-in object. It is built before any sample rate is known (every
// rate-dependent value starts as for 44100 Hz), prepared for the real rate at every initialisation,
// and from then on touched only by the audio thread, block by block. It talks to other threads
// through three shared handles it creates: the engine-message ring (editor writes, block start
// drains), the wavetable return queue (replaced banks travel back to the editor to be freed) and
// the shared block of published and editor-set values.
//
// Nothing on the render path allocates, frees or locks: voices are a fixed array, effect lines are
// sized at preparation, and banks and whole sounds change hands through queues.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "engine/block_controls.hpp"
#include "engine/engine_message.hpp"
#include "engine/engine_shared.hpp"
#include "engine/envelope.hpp"
#include "engine/fx/chorus.hpp"
#include "engine/fx/filter.hpp"
#include "engine/fx/reverb.hpp"
#include "engine/fx/tape_delay.hpp"
#include "engine/fx/tone.hpp"
#include "engine/retire_queue.hpp"
#include "engine/telemetry.hpp"
#include "engine/voice.hpp"
#include "engine/voice_envelope.hpp"
#include "engine/voice_lanes.hpp"
#include "engine/wavetable.hpp"
#include "state/mod_routing.hpp"
#include "state/osc_config.hpp"
#include "state/quillora_state.hpp"

namespace qlr::engine {

inline constexpr std::size_t MOD_SOURCES = 13;
inline constexpr std::size_t MOD_DESTINATIONS = 103;
inline constexpr std::uint8_t FIXED_KEY = 69;
inline constexpr std::uint32_t VISUAL_HISTORY_LEN = 4096;

/// Destination ids the engine applies.
namespace dest {
inline constexpr std::size_t PER_OSC = 12;
inline constexpr std::size_t GAIN = 0, WT_POS = 1, PITCH = 2, DELAY = 3, PHASE = 4, PAN = 5, DETUNE = 6,
                             SPREAD = 7, OFFSET = 8, FM_DEPTH = 9, AM_DEPTH = 10;
inline constexpr std::size_t FILTER_CUTOFF = 48, FILTER_RESONANCE = 49, MASTER_VOLUME = 50, MIX = 51,
                             REVERB_MIX = 56, DELAY_TIME = 57, DELAY_FEEDBACK = 58, DELAY_MIX = 59,
                             DELAY_DIFFUSION = 60, CHORUS_RATE = 75, CHORUS_DEPTH = 76, CHORUS_MIX = 77,
                             LFO_RATE = 78, LFO_DEPTH = 81, ENV_DEPTH = 84, FM_AM = 87;
}  // namespace dest

/// Glide of one oscillator's QUICK fixed frequency. NaN targets mean "no fixed frequency".
struct FixedPitch {
  double last_target = std::numeric_limits<double>::quiet_NaN();
  double log2_target = 0.0;
  double log2_now = std::numeric_limits<double>::quiet_NaN();
  double hz_now = 0.0;
  bool was_allowed = false;
  bool settled = true;
};

/// A 128-bit key set.
struct KeyBits {
  std::array<std::uint32_t, 4> words{};
  bool test(std::size_t k) const noexcept { return (words[k >> 5] >> (k & 31)) & 1u; }
  void set(std::size_t k) noexcept { words[k >> 5] |= 1u << (k & 31); }
  void clear(std::size_t k) noexcept { words[k >> 5] &= ~(1u << (k & 31)); }
  void reset() noexcept { words = {}; }
};

/// Per-oscillator modulation values of one frame, from the modulation sums.
struct OscModBlock {
  std::array<float, OSCILLATORS> am_from{};
  double pitch = 1.0;
  float level = 1.0f;
  float wave_pos = 0.0f;
  float delay = 0.0f;
  float phase = 0.0f;
  float pan = 0.0f;
  float detune = 0.0f;
  float spread = 0.0f;
  float fm_depth = 1.0f;
  float am_depth = 1.0f;
};

/// One output frame: stereo and the three visual channels.
struct Frame {
  float l = 0.0f;
  float r = 0.0f;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

/// Modulation sums of one frame that the effect stages read.
struct EffectSums {
  float filter_cutoff = 0.0f, filter_resonance = 0.0f, master_volume = 0.0f, mix = 0.0f, reverb_mix = 0.0f;
  float delay_time = 0.0f, delay_feedback = 0.0f, delay_mix = 0.0f, delay_diffusion = 0.0f;
  float chorus_rate = 0.0f, chorus_depth = 0.0f, chorus_mix = 0.0f;
};

/// What the voices and effects of one frame take from the frame-global stages.
struct FrameMods {
  std::array<OscModBlock, OSCILLATORS> osc{};
  std::array<double, OSCILLATORS> viva{};
  EffectSums fx{};
};

/// A slot of a key whose frames are held back until the keys before it have been summed: either
/// its frames as rendered (FM pair and output pair each), or its sub-voices' lanes in the lane batch
/// with what its pan, level and AM stage takes per frame.
struct HeldSlot {
  VoiceSlot* slot = nullptr;
  const OscConfig* settings = nullptr;
  std::uint8_t key = 0;
  std::uint8_t osc = 0;
  std::uint8_t begin = 0;  ///< the first frame held: the key renders from there in this chunk
  std::uint8_t count = 0;  ///< the end of the frames held
  std::uint8_t lanes = 0;  ///< 0: the frames are in `frames`
  /// The first frame of the lanes; the frames from `begin` to it are in `frames` (a slot's first).
  std::uint8_t lanes_from = 0;
  bool apart = false;  ///< the lanes are in the batch read apart
  std::uint16_t first_lane = 0;
  bool resting = false;     ///< the drift of every frame is in `cents`; the envelope stands still
  bool zero_cents = false;  ///< resting, and every frame's drift is 0 cents
  bool gliding = false;     ///< the gain or pan still moves toward `gain_to`, `pan_to`, a step a frame
  float gain_to = 0.0f, pan_to = 0.0f;
  float norm = 0.0f;
  float slop = 0.0f;
  std::array<float, RENDER_CHUNK> cents{};
  std::array<float, RENDER_CHUNK> amp{};  ///< each frame's level (resting: the first frame's alone)
  /// The frames of the chunk that rendered one by one: FM pair and output pair each.
  std::array<std::array<float, 4>, RENDER_CHUNK> frames{};
};

/// Slots a batch holds back at most, and slots one key has.
inline constexpr std::size_t HELD_CAP = 64;
inline constexpr std::size_t HELD_KEY_SLOTS = OSCILLATORS * SLOTS_PER_OSC;

/// The oscillator pan law's gains for the pan positions met lately, shared by every slot: slots whose
/// pans glide together toward a new setting take each frame's gains from one evaluation.
struct PanLawCache {
  static constexpr std::size_t SIZE = 64;
  std::array<std::uint32_t, SIZE> key;  ///< bits of the f32 position
  std::array<float, SIZE> l{}, r{};
  PanLawCache() { key.fill(0xFFFFFFFFu); }  // a NaN's bits: no position a clamp gives
};

/// Work space of one chunk of frames.
struct RenderScratch {
  std::array<FrameMods, RENDER_CHUNK> mods{};
  /// The voices' sum of each frame, channel by channel: left, right, x, y, z.
  std::array<std::array<float, RENDER_CHUNK>, 5> acc{};
  /// Each oscillator's FM source pair (left, then right) of each frame, for the key being rendered.
  std::array<std::array<std::array<float, RENDER_CHUNK>, 2>, OSCILLATORS> fm{};
  /// Keys whose slots render side by side, then sum in key, oscillator and slot order.
  LaneBatch lanes;
  /// The same for slots whose run starts within the chunk (a voice after its first frame, a key
  /// after an input that reached it), read apart: their frames are the one-sub-voice-at-a-time
  /// read's, bit for bit (`apart` is set with the engine).
  LaneBatch apart_lanes;
  /// Every held slot reads in `apart_lanes`: a key's frames before an input, which rendered one
  /// sub-voice at a time on their own.
  bool read_apart = false;
  /// Oscillators whose pitch, level, pan, detune and spread modulation and VIVA ratio are the same,
  /// bit for bit, in every frame of the chunk (the wave position, delay and phase may move).
  std::array<bool, OSCILLATORS> osc_steady{};
  /// Oscillators whose delay and phase modulation (`osc_placed`) or wave position modulation
  /// (`osc_aimed`) are the same, bit for bit, in every frame of the chunk.
  std::array<bool, OSCILLATORS> osc_placed{}, osc_aimed{};
  std::array<HeldSlot, HELD_CAP> held{};
  std::size_t held_count = 0;
  std::array<std::uint8_t, HELD_CAP> held_keys{};
  std::size_t held_key_count = 0;
  /// Held slots whose drift takes no cent this chunk: their generators and walks move on when the
  /// batch is summed.
  std::array<VoiceSlot*, HELD_CAP> quiet_drift{};
  std::size_t quiet_drift_count = 0;
  /// Held slots whose `amp` holds each frame's envelope level from their lanes' first frame: their
  /// amplitudes follow the levels side by side when the batch is summed.
  std::array<HeldSlot*, HELD_CAP> following{};
  std::size_t following_count = 0;
  LaneKernel lane_kernel = best_lane_kernel();
  PanLawCache pan_law;
  /// Slot frames rendered with every smoothing step, the settled paths left aside, and runs of
  /// frames a slot rendered in; they only grow.
  std::uint64_t slot_frames_in_full = 0;
  std::uint64_t slot_runs = 0;
  /// The frame of the chunk each key's voices render from: keys whose first frames rendered before
  /// an input that reached their voices; 0 for the others. `started` lists the keys set.
  std::array<std::uint8_t, NUM_KEYS> key_start{};
  std::array<std::uint8_t, NUM_KEYS> started{};
  std::size_t started_count = 0;
};

/// One rendered frame with what the caller applies after it.
struct RenderedFrame {
  Frame out;
  float crossfade = 1.0f;  ///< the whole-sound crossfade factor that follows the frame
  float mix_sum = 0.0f;    ///< the frame's sum of the output-mix destination
};

/// What of a whole sound the engine installs, in the engine's own form: the QUICK set, the 128 key
/// sets with their META flags, the key tables, the routes, the LFO modes, and which wave slots the
/// sound fills with a table.
struct IncomingSound {
  OscSet quick{};
  std::array<OscSet, NUM_KEYS> meta_sets{};
  std::array<bool, NUM_KEYS> meta_flags{};
  std::array<KeyTable, OSCILLATORS> key_tables{};
  ModMatrix mod_slots{};
  std::array<std::uint8_t, LFO_COUNT> lfo_modes{};
  std::array<bool, CUSTOM_WAVE_COUNT> osc_tables{};
  std::array<bool, LFO_WAVE_COUNT> lfo_tables{};
};

struct SynthEngine {
  // Sound settings.
  OscSet quick_set{};
  std::unique_ptr<std::array<OscSet, NUM_KEYS>> meta_sets;
  std::array<bool, NUM_KEYS> meta_flags{};
  ModMatrix mod_slots{};
  std::array<bool, 16> fm_route_flags{};  ///< a live route targets FM/AM pair (dest - 87)
  bool any_live_route = false;
  bool mod_sums_clear = false;  ///< every sum is 0 and stays so while no route is live
  BlockControls controls{};
  std::array<KeyTable, OSCILLATORS> key_tables{};
  std::array<FixedPitch, OSCILLATORS> fixed_pitch{};
  bool fixed_mode = false;
  std::uint8_t fixed_key = FIXED_KEY;
  std::array<std::uint8_t, LFO_COUNT> lfo_modes{};

  // Waves.
  std::shared_ptr<const std::array<MipFrame, 8>> builtin_tables;
  std::array<std::unique_ptr<WavetableBank>, 4> user_banks;
  std::array<std::unique_ptr<WavetableBank>, LFO_COUNT> lfo_banks;
  std::shared_ptr<BankReturnQueue> bank_returns;
  RetireList<WavetableBank, ENGINE_MESSAGE_SLOTS> bank_overflow;

  // Voices.
  std::unique_ptr<std::array<KeyVoice, NUM_KEYS>> voices;
  std::unique_ptr<std::array<std::array<std::array<float, 2>, OSCILLATORS>, NUM_KEYS>> osc_outputs;
  std::unique_ptr<RenderScratch> render_scratch;
  std::array<std::uint8_t, NUM_KEYS> sounding_keys{};
  std::uint32_t sounding_count = 0;
  bool voice_activity = true;

  // Envelopes.
  std::array<EnvelopeTiming, ENVELOPE_COUNT> envelope_timings{};
  Env1GlobalTiming env1_global_timing{};
  std::array<EnvelopeState, ENVELOPE_COUNT> global_envelopes{};  ///< indexed by envelope, ENV 1 first

  // LFOs.
  std::array<double, LFO_COUNT> lfo_phases{};
  std::array<float, LFO_COUNT> lfo_held{};
  /// Random-step and value-noise states of the chaos modes.
  struct LfoChaos {
    float drunk_target = 0.0f;
    float drunk_value = 0.0f;
    float a0 = 0.0f, a1 = 0.0f;  ///< PERLIN coarse pair
    float b0 = 0.0f, b1 = 0.0f;  ///< PERLIN fine pair
    float last_u = 0.0f;         ///< PERLIN last fine position
  };
  std::array<LfoChaos, LFO_COUNT> lfo_chaos{};
  std::array<std::array<double, 3>, LFO_COUNT> lorenz_states{
      {{1.0, 1.0, 20.0}, {2.0, 1.0, 21.0}, {1.0, 2.0, 22.0}}};

  // Generators.
  std::uint64_t mod_random = 0x9E3779B97F4A7C15ULL;
  std::uint64_t note_random = 0x9E3779B97F4A7C15ULL;
  std::uint64_t noise_random = 0x123456789ABCDEF0ULL;
  std::uint64_t viva_random = 0xB5AD4ECEDA1CE2A9ULL;

  // Modulation.
  std::array<float, OSCILLATORS> viva_walks{};
  std::array<double, OSCILLATORS> viva_ratios{1.0, 1.0, 1.0, 1.0};
  std::array<double, OSCILLATORS> osc_pitch_ratios{1.0, 1.0, 1.0, 1.0};
  std::array<float, OSCILLATORS> osc_mod_levels{1.0f, 1.0f, 1.0f, 1.0f};
  std::array<OscModBlock, OSCILLATORS> osc_mod{};
  double bend_ratio = 1.0;
  std::array<float, MOD_SOURCES> mod_source_values{};
  std::array<float, MOD_DESTINATIONS> mod_sums{};
  std::array<float, 9> kept_mod_sums{};
  float master_level = 1.0f;

  // Notes and controllers.
  struct NoteValues {
    float velocity = 0.0f;
    float keytrack = 0.0f;
    float random = 0.0f;
  } note_values;
  KeyBits held_keys;
  KeyBits sustained_keys;
  KeyBits latched_keys;
  std::uint32_t held_count = 0;
  std::array<float, NUM_KEYS> poly_pressure{};
  struct Controllers {
    float channel_pressure = 0.0f;
    float aftertouch = 0.0f;  ///< target: max of channel and poly pressure
    float mod_wheel = 0.0f;   ///< target
    float expression = 0.0f;  ///< target
    float aftertouch_smoothed = 0.0f;
    float mod_wheel_smoothed = 0.0f;
    float expression_smoothed = 0.0f;
  } controllers;
  struct Pedals {
    bool sustain = false;
    bool sostenuto = false;
    bool soft = false;
  } pedals;
  struct Bend {
    float target = 0.0f;
    float smoothed = 0.0f;
    float last_range = 2.0f;
  } bend;

  // The effect chain after the voices; the delay and reverb lines are sized by the sample-rate
  // preparation.
  fx::FilterStage filter;
  fx::ToneStage tone;
  fx::ChorusStage chorus;
  fx::TapeDelayStage delay;
  fx::ReverbStage reverb;
  float visual_out_level = 0.0f;  ///< peak follower of the visual channels after delay and reverb

  // Cross-thread handles.
  std::shared_ptr<EngineMessageRing> message_ring;
  std::shared_ptr<EngineShared> shared;
  std::unique_ptr<PublishState> publish_state;
  std::shared_ptr<StateReturnQueue> state_returns;
  RetireList<QuilloraState, 64> state_overflow;

  // Rate-dependent values (44100 Hz until prepared).
  float sample_rate = 44100.0f;
  double level_coef = 0.0015105737306699840;
  float fast_coef = 0.008f;
  /// slot_settle_samples(fast_coef): the most samples a released slot's amplitude takes to settle.
  std::uint32_t settle_samples = slot_settle_samples(0.008f);
  /// amp_sounding_through(fast_coef, RENDER_CHUNK): an amplitude that cannot reach silence in a chunk.
  float amp_through_chunk = amp_sounding_through(0.008f, RENDER_CHUNK);
  float bend_coef = 0.0037721570f;
  float controller_coef = 0.0022650047f;
  float tone_coef = 0.0949210525f;
  float smoothing_ms = 20.0f;
  double smoothing_coef = 0.0011331443546;

  // Whole-sound crossfade.
  float crossfade_gain = 1.0f;
  float crossfade_step = 1.0f / 2400.0f;
  std::unique_ptr<QuilloraState> pending_state;
  /// The banks that come with the pending sound.
  SoundBanks pending_banks;
  /// The pending sound in the engine's own form, once an edit made during the fade-out has reached it
  /// (`incoming_ready`); the sound goes in from here, edits included.
  std::unique_ptr<IncomingSound> incoming;
  bool incoming_ready = false;

  float excite = 1.0f;
};

/// Builds a complete engine with every rate-dependent value at its 44100 Hz default. [main-thread]
std::unique_ptr<SynthEngine> synth_engine_new();

/// Prepares the engine for a sample rate: coefficients, ENV 1 defaults and the effect stages, whose
/// reverb and delay lines are replaced by zeroed ones (their tails are lost). Allocates; never call it while
/// blocks render. [main-thread]
void engine_set_sample_rate(SynthEngine& engine, float rate);

/// The delay stage's settings in the block's controls. [thread-safe]
fx::DelayControls delay_controls(const BlockControls& controls) noexcept;

/// Stores the block's controls, derives the four envelope timings from them and hands the effect
/// stages their settings. [audio-thread]
void set_envelope_params(SynthEngine& engine, const BlockControls& controls) noexcept;

/// The settings record key `key` plays on oscillator `osc`: QUICK in FIXED mode, else the key's META
/// set when its flag is set, else QUICK.
inline const OscConfig& osc_settings(const SynthEngine& e, std::size_t key, std::size_t osc) noexcept {
  if (!e.fixed_mode && key < NUM_KEYS && e.meta_flags[key]) return (*e.meta_sets)[key][osc];
  return e.quick_set[osc];
}

/// True when a switched-off oscillator must still run for `key` because another oscillator takes
/// FM or AM from it.
bool osc_needed_as_modulator(const SynthEngine& e, std::size_t key, std::size_t osc) noexcept;

/// Release length in samples (at least 1) of the envelope an oscillator's settings name.
std::uint32_t osc_release_length(const SynthEngine& e, const OscConfig& settings) noexcept;

/// Frequency of oscillator `osc` for `key` before fine tuning: key table, fixed frequency, following
/// (loops are cut by `visited`, a set of oscillator bits) and octave.
double resolve_follow_frequency(const SynthEngine& e, std::size_t key, std::size_t osc,
                                unsigned visited) noexcept;

/// Starts oscillator `osc` on every held key where it is silent. [audio-thread]
void start_osc_on_held_keys(SynthEngine& e, std::size_t osc) noexcept;

/// FIXED mode: starts or revives slot 0 of an oscillator on the fixed key after a change. [audio-thread]
void retrigger_osc_voice(SynthEngine& e, std::size_t osc, const QuickChange& change) noexcept;

/// KEYS mode: starts the oscillators a change to `record` (oscillator `osc`'s settings) brings in:
/// a switched-on oscillator, a modulation source whose mode or amount becomes active, and the
/// sources of an oscillator whose bypass goes off. [audio-thread]
void start_voices_after_change(SynthEngine& e, std::size_t osc, const OscConfig& record,
                               const QuickChange& change) noexcept;

/// Applies a change to the QUICK record of `osc` and starts voices where the change needs it. [audio-thread]
void apply_quick_change_to_voices(SynthEngine& e, std::size_t osc, const QuickChange& change) noexcept;

/// Switches between KEYS and FIXED mode. [audio-thread]
void set_fixed_mode(SynthEngine& e, bool on) noexcept;

/// Replaces the modulation table and the FM/AM route flags derived from it. [audio-thread]
void set_mod_routes(SynthEngine& e, const ModMatrix& routes) noexcept;

/// Rebuilds the list of keys that have an active slot and clears the voice-activity flag. [audio-thread]
void collect_sounding_keys(SynthEngine& e) noexcept;

/// Fade length of choked and shed tails in samples: the shared choke time held to 1..500 ms (20 ms
/// when it is not a number), at least one sample.
std::uint32_t tail_fade_length(const SynthEngine& e) noexcept;

/// After an overloaded block: fades out the quietest quarter of the release tails (at most 32),
/// so that the next blocks cost less. Held notes and tails already fading are never chosen. [audio-thread]
void shed_release_tails(SynthEngine& e) noexcept;

/// True when any slot of any key is active.
bool any_slot_active(const SynthEngine& e) noexcept;

/// Loads a whole sound: oscillator sets, key tables, routes and LFO modes. [audio-thread]
void apply_full_state(SynthEngine& e, const QuilloraState& state) noexcept;
/// The same with the sound's own banks, which are moved into the engine's slots. [audio-thread]
void apply_full_state(SynthEngine& e, const QuilloraState& state, SoundBanks& banks) noexcept;

/// Applies one engine message taken from the ring. Boxes the message carries are taken over;
/// replaced banks go to the return queue. [audio-thread]
void apply_engine_message(SynthEngine& e, EngineMessage& message) noexcept;

/// Advances the whole-sound crossfade after a rendered frame and returns the frame's gain factor.
/// [audio-thread]
float advance_crossfade(SynthEngine& e) noexcept;

/// The value of LFO `lfo` (0 to 2) in a chaos mode (1 DRUNK, 2 PERLIN, 3 and above LORENZ) for this
/// frame's rate and wrap. [audio-thread]
float lfo_chaos_value(SynthEngine& e, std::size_t lfo, float rate, bool wrapped, float sample_rate) noexcept;

/// Renders one output frame. [audio-thread]
Frame render_sample(SynthEngine& e) noexcept;

/// Renders frames.size() frames in a row with no note event between them, each followed by the
/// whole-sound crossfade step: the same frames as render_sample and advance_crossfade frame by
/// frame, worked through in chunks. [audio-thread]
void render_frames(SynthEngine& e, std::span<RenderedFrame> frames) noexcept;

}  // namespace qlr::engine
