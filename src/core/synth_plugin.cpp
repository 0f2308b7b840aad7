#include "core/synth_plugin.hpp"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/numeric.hpp"
#include "core/block_settings.hpp"
#include "core/standalone_mode.hpp"
#include "engine/notes.hpp"
#include "engine/tail.hpp"
#include "engine/telemetry.hpp"
#include "files/prefs.hpp"
#include "params/synth_params.hpp"
#include "updates/update_check.hpp"

namespace qlr::core {

namespace {

constexpr float METER_FLOOR = -100.0f;
constexpr float SMOOTHING_MIN_MS = 0.1f;
constexpr float SMOOTHING_MAX_MS = 2000.0f;
constexpr float SMOOTHING_EPSILON_MS = 0.001f;

std::uint64_t steady_now_ns() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

/// The engine's form of a framework note event; kinds the engine does not act on stay inert.
engine::NoteInput to_note_input(const fw::NoteEvent& ev) noexcept {
  using engine::NoteKind;
  using fw::NoteEventKind;
  NoteKind kind;
  switch (ev.kind) {
    case NoteEventKind::NoteOn:
      kind = NoteKind::kNoteOn;
      break;
    case NoteEventKind::NoteOff:
      kind = NoteKind::kNoteOff;
      break;
    case NoteEventKind::PolyPressure:
      kind = NoteKind::kPolyPressure;
      break;
    case NoteEventKind::ChannelPressure:
      kind = NoteKind::kChannelPressure;
      break;
    case NoteEventKind::PitchBend:
      kind = NoteKind::kPitchBend;
      break;
    case NoteEventKind::ControlChange:
      kind = NoteKind::kController;
      break;
    default:
      return {static_cast<std::uint8_t>(2), ev.key, ev.value};
  }
  return {static_cast<std::uint8_t>(kind), ev.key, ev.value, ev.voice_id};
}

/// A peak meter: jumps to a higher magnitude at once and falls back with coefficient c.
void update_meter(std::atomic<float>& meter, float v, float c) noexcept {
  const float old = meter.load(std::memory_order_relaxed);
  meter.store(v > old ? v : (1.0f - c) * v + c * old, std::memory_order_relaxed);
}

/// Takes up a new smoothing time published by the editor.
void follow_smoothing_time(engine::SynthEngine& e) noexcept {
  const float v = e.shared->smoothing_ms.load(std::memory_order_relaxed);
  if (!std::isfinite(v) || std::fabs(v - e.smoothing_ms) <= SMOOTHING_EPSILON_MS) return;
  const float ms = nan_min(SMOOTHING_MAX_MS, nan_max(SMOOTHING_MIN_MS, v));
  e.smoothing_ms = ms;
  const double rate = nan_max(static_cast<double>(e.sample_rate), 1.0);
  e.smoothing_coef = 1.0 - std::exp(-1.0 / (rate * (static_cast<double>(ms) * 0.001)));
}

}  // namespace

float block_load(std::uint64_t elapsed_ns, float sample_rate, std::uint32_t frames) noexcept {
  if (frames == 0) return 0.0f;
  const float seconds = static_cast<float>(elapsed_ns / 1'000'000'000u) +
                        static_cast<float>(elapsed_ns % 1'000'000'000u) / 1e9f;
  return seconds * sample_rate / static_cast<float>(frames);
}

Result<std::unique_ptr<SynthPlugin>> SynthPlugin::create(PluginParams params) {
  if (!params.set) return fail("the plug-in object needs a parameter set");
  Result<PluginParamBindings> bindings = bind_plugin_params(*params.set);
  if (!bindings) return std::move(bindings).take_error();
  return std::unique_ptr<SynthPlugin>(new SynthPlugin(std::move(params), std::move(bindings).value()));
}

SynthPlugin::SynthPlugin(PluginParams params, PluginParamBindings bindings)
    : engine_(engine::synth_engine_new()),
      live_midi_(live_midi_handles_new()),
      has_main_input_(std::make_shared<std::atomic<bool>>(false)),
      meter_excite_(std::make_shared<std::atomic<float>>(METER_FLOOR)),
      meter_right_(std::make_shared<std::atomic<float>>(METER_FLOOR)),
      meter_left_(std::make_shared<std::atomic<float>>(METER_FLOOR)),
      limiter_(std::make_unique<fx::OutputLimiter>(fx::limiter_new())),
      bindings_(bindings),
      params_(std::move(params)),
      clock_(steady_now_ns) {
  // The ring holds one message less than it has slots, so that a full ring refuses the 2048th.
  engine_->message_ring = std::make_shared<engine::EngineMessageRing>(ENGINE_MESSAGE_CAPACITY);
  sender_ = std::make_shared<EngineMessageSender>(*engine_);
  if (const LiveMidiSetup* setup = live_midi_setup(); setup && setup->make_backend)
    live_midi_input_ = live_midi_input_new(setup->make_backend(), live_midi_);
}

SynthPlugin::~SynthPlugin() = default;

bool SynthPlugin::plugin_initialize(const AudioLayout& layout, const BufferConfig& config,
                                    InitContext& context) {
  const float sr = config.sample_rate;
  has_main_input_->store(layout.has_main_input, std::memory_order_relaxed);
  meter_release_ = static_cast<float>(std::exp(-2.0 * (1.0 / (150.0 * static_cast<double>(sr) / 1000.0))));
  engine::engine_set_sample_rate(*engine_, sr);
  gain_smoothing_ = 1.0f - static_cast<float>(std::exp(-1.0 / (static_cast<double>(sr) * 0.003)));
  fx::limiter_set_sample_rate(*limiter_, sr);
  realtime_ = config.realtime;
  sample_rate_ = sr;
  block_open_ = false;
  context.latency_samples = static_cast<std::uint32_t>(fx::limiter_latency(*limiter_));

  const files::Prefs prefs = files::load_prefs();
  updates::update_check_at_start(prefs);
  engine_->shared->bend_semitones.store(static_cast<float>(prefs.bend_range), std::memory_order_relaxed);

  // The oscillator values are read before the sound is copied: one the host sets after this, before
  // the first block, reaches the sound as a change record.
  prev_osc_snapshots_ = plugin_osc_snapshots();
  auto state = std::make_unique<QuilloraState>(params_.copy_engine_state ? params_.copy_engine_state()
                                                                         : quillora_state_default());
  if (params_.take_sound_for_banks) {
    // Its banks are built elsewhere; the sound goes in as a restore does.
    params_.take_sound_for_banks(std::move(state), plugin_begin_restore());
  } else {
    engine::SoundBanks banks = engine::build_sound_banks(*state);
    push_engine_message(*sender_, engine::msg::ReloadFullState{std::move(state), std::move(banks)});
    // A restore that never reached a block is in the sound just sent.
    restores_installed_.store(restores_begun_.load());
  }

  standalone_ = standalone_mode();
  live_midi_enabled_ = standalone_;
  follow_tail(read_block(engine::BlockControls{}.tempo).controls);
  if (live_midi_enabled_ && live_midi_input_) {
    const LiveMidiSetup* setup = live_midi_setup();
    std::optional<std::string> name = setup && setup->cli_midi_input ? setup->cli_midi_input() : std::nullopt;
    if (!name) name = prefs.midi_input;
    std::lock_guard lock(live_midi_input_->mutex);
    live_midi_input_->input.open_initial_midi_input(*name);
  }
  return true;
}

void SynthPlugin::plugin_reset() noexcept {
  // Preparing again for the same rate clears exactly the running state.
  fx::limiter_set_sample_rate(*limiter_, limiter_->sample_rate);
}

std::array<OscParamsSnapshot, OSC_GROUPS> SynthPlugin::plugin_osc_snapshots() const noexcept {
  return read_osc_groups(bindings_);
}

std::uint64_t SynthPlugin::plugin_begin_restore() noexcept {
  // A read-modify-write: a block that read a value written after it finds the new count when it looks
  // again with one of its own (see plugin_process).
  return restores_begun_.fetch_add(1, std::memory_order_acq_rel) + 1;
}

bool SynthPlugin::hold_reading() const noexcept {
  return reading_ && (restores_begun_.load(std::memory_order_acquire) !=
                          restores_installed_.load(std::memory_order_relaxed) ||
                      engine_->pending_state);
}

SynthPlugin::BlockReading SynthPlugin::read_block(float tempo) const noexcept {
  const PluginParamBindings& p = bindings_;
  BlockReading r;
  r.controls = read_block_controls(p, tempo);
  r.volume = p.volume->value();
  r.mix = p.mix->value();
  r.excite = p.excite->value();
  r.fixed_mode = p.fixed_mode->value();
  r.mute = p.audio_mute->value();
  r.limiter = p.out_limiter->value();
  return r;
}

void SynthPlugin::mirror_osc_params() noexcept {
  const std::array<OscParamsSnapshot, OSC_GROUPS> now = plugin_osc_snapshots();
  if (!prev_osc_snapshots_) {
    prev_osc_snapshots_ = now;
    return;
  }
  for (std::size_t i = 0; i < OSC_GROUPS; ++i) {
    if (osc_snapshots_differ(now[i], (*prev_osc_snapshots_)[i]))
      diff_osc_params(now[i], (*prev_osc_snapshots_)[i], *engine_, i);
  }
  prev_osc_snapshots_ = now;
}

bool SynthPlugin::play_live_midi() noexcept {
  LiveMidiShared& shared = *live_midi_.shared;
  bool adopted = false;
  const auto adopt_new_generation = [&]() noexcept {
    const std::uint64_t g = shared.generation.load(std::memory_order_acquire);
    if (g == live_midi_.last_generation) return;
    live_midi_.last_generation = g;
    engine::release_all(*engine_);
    adopted = true;
  };
  adopt_new_generation();
  std::uint32_t handled = 0;
  LiveMidiEvent entry;
  for (std::size_t n = 0; n < live_midi_.consumer.capacity() && handled < LIVE_MIDI_EVENTS_PER_BLOCK; ++n) {
    if (!live_midi_.consumer.try_pop(entry)) break;
    adopt_new_generation();
    if (entry.generation != live_midi_.last_generation) continue;  // from an older connection
    engine::handle_note_event(*engine_, to_note_input(entry.event));
    ++handled;
  }
  if (adopted && shared.generation.load(std::memory_order_acquire) == live_midi_.last_generation)
    shared.overflow.store(false, std::memory_order_release);
  return shared.input_selected.load(std::memory_order_acquire);
}

void SynthPlugin::follow_tail(const engine::BlockControls& controls) noexcept {
  const std::uint32_t tail = engine::engine_tail_samples(*engine_, controls);
  const std::uint64_t latency = fx::limiter_latency(*limiter_);
  const std::uint32_t total = tail >= engine::TAIL_ENDLESS - latency
                                  ? engine::TAIL_ENDLESS
                                  : tail + static_cast<std::uint32_t>(latency);
  tail_samples_.store(total, std::memory_order_relaxed);
}

void SynthPlugin::capture_frame(float left, float right) noexcept {
  const float pair[2] = {left, right};
  engine::fill_chunk_frame(*engine_->shared, engine::capture_lane(*engine_->shared), capture_, pair,
                           engine::CAPTURE_CHUNK_FRAMES);
}

ProcessStatus SynthPlugin::plugin_process(const ProcessBuffer& buffer,
                                          const ProcessContext& context) noexcept {
  engine::SynthEngine& e = *engine_;
  const PluginParamBindings& p = bindings_;
  if (!block_open_) {
    block_open_ = true;
    block_start_ns_ = clock_();
    block_shed_ = false;
  }

  drain_engine_messages(e);
  const float tempo =
      standalone_ ? e.shared->tempo.load(std::memory_order_relaxed) : host_tempo(context.transport);
  // While a restore's sound is on its way, or the outgoing sound fades out, the block plays the last
  // reading, and the oscillators' change records wait with it: the values are read again after.
  bool hold = hold_reading();
  if (!hold) {
    const std::uint64_t begun = restores_begun_.load(std::memory_order_acquire);
    BlockReading fresh = read_block(tempo);
    // A restore that began writing while the values were read may have mixed its values in. Looked at
    // with a read-modify-write, which comes after the restore's own in the count's order whenever a
    // value the restore wrote was read.
    hold = reading_ && restores_begun_.fetch_add(0, std::memory_order_acq_rel) != begun;
    if (!hold) reading_ = fresh;
  }
  BlockReading& r = *reading_;
  r.controls.tempo = tempo;
  engine::set_fixed_mode(e, r.fixed_mode);
  follow_smoothing_time(e);
  if (!hold) mirror_osc_params();
  engine::set_envelope_params(e, r.controls);

  // Held for the whole block, whatever the editor does meanwhile.
  const std::shared_ptr<engine::EngineShared> shared = e.shared;
  const float c = meter_release_;
  // The window state's open flag is set by the editor window itself; the meters move only then.
  const bool editor_open = params_.editor_state && params_.editor_state->is_open();

  const bool ignore_block_events = live_midi_enabled_ && play_live_midi();
  const std::span<const fw::NoteEvent> events =
      ignore_block_events ? std::span<const fw::NoteEvent>{} : context.events;
  std::size_t next_event = 0;

  const float mute_target = r.mute ? 0.0f : 1.0f;
  const std::uint32_t frames = buffer.frames;
  limiter_->enabled = r.limiter;
  const bool capture = shared->capture_on.load(std::memory_order_relaxed) != 0;
  // Switched off: a half-filled chunk goes back unsent, so the recorder never gets one.
  if (!capture) engine::stop_chunk_fill(*shared, engine::capture_lane(*shared), capture_);

  float* const left_out = buffer.channels.size() >= 1 ? buffer.channels[0] : nullptr;
  float* const right_out = buffer.channels.size() >= 2 ? buffer.channels[1] : nullptr;

  float last_left = 0.0f;
  float last_right = 0.0f;
  // Events play in their order, each at its own frame or, when that frame has passed (an event out of
  // time order) or lies past the block, at the first frame still to come: none is ever skipped.
  const std::uint32_t last_frame = frames > 0 ? frames - 1 : 0;
  const auto due_frame = [&](std::size_t k) { return std::min(events[k].timing, last_frame); };
  std::uint32_t i = 0;
  while (i < frames) {
    // The engine renders a run of frames with the events that fall in it, each before its frame: only
    // the voices an event reaches are cut there, the rest of the sound renders across it.
    std::uint32_t end = std::min<std::uint32_t>(frames, i + static_cast<std::uint32_t>(run_.size()));
    std::size_t count = 0;
    std::uint32_t at = i;
    for (; next_event < events.size(); ++next_event) {
      at = std::max(at, due_frame(next_event));
      if (at >= end) break;
      if (count == run_notes_.size()) {
        end = at;  // the rest wait for the next run, which starts at their frame
        break;
      }
      run_notes_[count++] = {at - i, to_note_input(events[next_event])};
    }
    const std::span<engine::RenderedFrame> run(run_.data(), end - i);
    engine::render_frames_with_notes(e, run, {run_notes_.data(), count});

    for (const engine::RenderedFrame& frame : run) {
      const float vol = p.volume->smoothed_toward(r.volume);
      // The dry/wet modulation a frame hears is the sum of its own matrix.
      const float mix = p.mix->smoothed_toward(r.mix) + frame.mix_sum;
      const float exc = p.excite->smoothed_toward(r.excite);

      const engine::Frame& f = frame.out;
      const float g = frame.crossfade;
      mute_gain_ += (mute_target - mute_gain_) * gain_smoothing_;

      const float m = safe_clamp(mix, 0.0f, 1.0f);
      const fx::Stereo out =
          fx::limiter_process(*limiter_, f.l * g * m * vol * mute_gain_, f.r * g * m * vol * mute_gain_);
      if (left_out) left_out[i] = out.left;
      if (right_out) right_out[i] = out.right;

      const float x = f.x * g * exc;
      const float y = f.y * g * exc;
      const float z = f.z * g * exc;
      engine::push_visual_sample(e, x, y, z);
      last_left = out.left;
      last_right = out.right;
      if (capture) capture_frame(out.left, out.right);
      if (editor_open) {
        update_meter(*meter_excite_, nan_max(std::fabs(x), nan_max(std::fabs(y), std::fabs(z))), c);
        update_meter(*meter_left_, std::fabs(out.left), c);
        update_meter(*meter_right_, std::fabs(out.right), c);
      }
      ++i;
    }
  }

  // A block without frames still takes its events.
  for (; next_event < events.size(); ++next_event)
    engine::handle_note_event(e, to_note_input(events[next_event]));

  shared->limiter_reduction_db.store(fx::limiter_end_block(*limiter_, frames), std::memory_order_relaxed);
  // The load is the host block's: the time since its first stretch began over its real-time length.
  // It is looked at after every stretch, so that a block that has spent more than its share already
  // sheds there, before the rest of it runs late.
  const std::uint32_t block_frames = context.block_frames > 0 ? context.block_frames : frames;
  if (block_frames > 0 && realtime_ && !block_shed_) {
    if (block_load(clock_() - block_start_ns_, sample_rate_, block_frames) > LOAD_SHED_THRESHOLD) {
      overload_(e);
      block_shed_ = true;
    }
  }
  if (!context.block_ends) return ProcessStatus::Normal;
  block_open_ = false;
  // The telemetry describes the block as it ends: after shedding, with this block's excite level.
  // Published once a host block, however many stretches its events cut it into.
  e.excite = r.excite;
  engine::publish_engine_state(e, last_left, last_right);
  follow_tail(r.controls);
  return ProcessStatus::Normal;
}

std::unique_ptr<SynthPlugin> plugin_default() {
  std::shared_ptr<SynthParams> set = params_default();
  PluginParams p;
  p.editor_state = set->editor_state;
  // The plug-in object keeps the set alive for as long as it may call this.
  p.copy_engine_state = [raw = set.get()] { return quillora_state_clone(*raw->engine_state.read()); };
  p.set = std::move(set);
  Result<std::unique_ptr<SynthPlugin>> plugin = SynthPlugin::create(std::move(p));
  if (!plugin) {
    std::fprintf(stderr, "plug-in object: %s\n", plugin.error().c_str());
    std::abort();
  }
  return std::move(plugin).value();
}

}  // namespace qlr::core
