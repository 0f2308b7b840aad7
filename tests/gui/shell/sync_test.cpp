// The frame's synchronisation of the patch with the host parameters, the persisted state and the
// engine, run without a window: the steps before the panels and the shared block exchange.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/engine_messages.hpp"
#include "engine/harness.hpp"
#include "engine/synth_engine.hpp"
#include "engine/wavetable.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/shell/host_sync.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "params/host_snapshot_params.hpp"
#include "params/synth_params.hpp"
#include "workers/load_handover.hpp"

namespace qlr {
namespace {

using engine::QuickChange;
using engine::QuickKind;

/// A host that records every gesture event by parameter id and takes each value at once.
class EventRecordingHost final : public framework::ParamGestures {
 public:
  struct Event {
    char what;  // 'b' begin, 's' set, 'e' end
    std::string id;
    float value = 0.0f;
    bool operator==(const Event&) const = default;
  };

  explicit EventRecordingHost(SynthParams& params) {
    for (const auto& e : params.parameter_id_table()) ids_[&e.param.param()] = e.id;
  }
  void begin_set_parameter(framework::Param& p) override { events.push_back({'b', ids_.at(&p)}); }
  void set_parameter_normalized(framework::Param& p, float v) override {
    events.push_back({'s', ids_.at(&p), v});
    p.set_normalized(v);
  }
  void end_set_parameter(framework::Param& p) override { events.push_back({'e', ids_.at(&p)}); }
  void mark_state_dirty() override { ++dirty_marks; }

  /// The ids of the set events, in order; fails when a set is not inside its own begin and end.
  std::vector<std::string> gestures() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].what != 's') continue;
      EXPECT_TRUE(i > 0 && events[i - 1] == (Event{'b', events[i].id}));
      EXPECT_TRUE(i + 1 < events.size() && events[i + 1] == (Event{'e', events[i].id}));
      out.push_back(events[i].id);
    }
    return out;
  }
  float value_of(const std::string& id) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->what == 's' && it->id == id) return it->value;
    ADD_FAILURE() << "no value sent for " << id;
    return NAN;
  }

  std::vector<Event> events;
  int dirty_marks = 0;

 private:
  std::map<const framework::Param*, std::string> ids_;
};

struct SyncFixture {
  std::shared_ptr<SynthParams> params = params_default();
  std::unique_ptr<engine::SynthEngine> engine = engine::synth_engine_new();
  std::shared_ptr<core::EngineMessageSender> sender;
  GuiState state = gui_state_from([](std::string_view) { return std::nullopt; }, files::Prefs{});
  EventRecordingHost host{*params};
  EditorHandles handles;
  bool meta = false;

  SyncFixture() {
    engine->message_ring = std::make_shared<engine::EngineMessageRing>(core::ENGINE_MESSAGE_CAPACITY);
    sender = std::make_shared<core::EngineMessageSender>(*engine);
    handles.params = params;
    handles.messages = sender;
    handles.editor_state = params->editor_state;
    handles.engine_shared = engine->shared;
    handles.fixed_mode = [this] { return params->fixed_mode.value(); };
    handles.meta_mode = [this] { return meta; };
  }
  void frame() {
    editor_sync_steps(host, state, handles, frame_switches(handles));
    exchange_engine_shared(*engine->shared, state, frame_switches(handles).meta_editing);
    report_saved_state_changes(host, params.get(), handles.editor_state.get(), state);
  }
  /// The messages of the ring since the last call, taken out (and freed).
  std::vector<engine::EngineMessage> drain() {
    std::vector<engine::EngineMessage> out;
    engine::EngineMessage m;
    while (engine->message_ring->try_pop(m)) out.push_back(std::move(m));
    return out;
  }
  void raise_generation() { params->state_generation.fetch_add(1); }
  /// Frames until a whole sound reaches the ring (banks built off the frame come a few frames later),
  /// with every message sent meanwhile.
  std::vector<engine::EngineMessage> frames_until_reload() {
    std::vector<engine::EngineMessage> out;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto is_reload = [](const engine::EngineMessage& m) {
      return std::holds_alternative<engine::msg::ReloadFullState>(m);
    };
    for (;;) {
      frame();
      for (engine::EngineMessage& m : drain()) out.push_back(std::move(m));
      if (std::any_of(out.begin(), out.end(), is_reload) || std::chrono::steady_clock::now() > give_up)
        return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  /// Waits until the editor's bank builder has no job left (its banks, if any, stay for a frame).
  void builder_idle() {
    if (state.bank_wait) state.bank_wait->builder.wait(std::numeric_limits<std::uint64_t>::max());
  }
};

std::vector<std::uint8_t> tags_of(const std::vector<engine::EngineMessage>& messages) {
  std::vector<std::uint8_t> tags;
  for (const auto& m : messages) tags.push_back(engine::engine_message_tag(m));
  return tags;
}

constexpr std::uint8_t kReload = 3, kLfoChaos = 11, kSetQuick = 0;

/// Which banks a whole sound carries: the four custom slots, then the three LFO wavetables.
std::vector<bool> banks_of(const engine::EngineMessage& m) {
  const engine::SoundBanks& banks = std::get<engine::msg::ReloadFullState>(m).banks;
  std::vector<bool> out;
  for (const auto& b : banks.osc) out.push_back(b != nullptr);
  for (const auto& b : banks.lfo) out.push_back(b != nullptr);
  return out;
}

TEST(EngineResync, FirstFrameReloadsOnceWithBanksOnlyForWholeFramesThenStaysQuiet) {
  SyncFixture f;
  {
    auto persisted = f.params->engine_state.write();
    persisted->custom_wavetables = {SampleList(2048), SampleList(3000), SampleList(4096), SampleList{}};
    persisted->lfo_wavetables = {std::nullopt, SampleList(6144), SampleList(100)};
    persisted->quick[1].gain = 0.25f;
  }
  const std::size_t built_here = engine::wavetable_banks_built_here();
  const auto first = f.frames_until_reload();
  EXPECT_EQ(engine::wavetable_banks_built_here(), built_here) << "the banks are built off the frame";
  ASSERT_EQ(tags_of(first), (std::vector<std::uint8_t>{kReload}));
  EXPECT_EQ(banks_of(first[0]), (std::vector<bool>{true, false, true, false, false, true, false}));
  EXPECT_EQ(f.state.patch.quick[1].gain, 0.25f);
  EXPECT_EQ(f.host.gestures(), (std::vector<std::string>{"osc-gain_2"})) << "the patch is pushed to the host";

  f.host.events.clear();
  for (int i = 0; i < 3; ++i) f.frame();
  EXPECT_TRUE(f.drain().empty());
  EXPECT_TRUE(f.host.events.empty());
}

TEST(EngineResync, EditsReachThePersistedStateWithoutANewGenerationAndAPresetBeatsThem) {
  SyncFixture f;
  f.frame();
  f.drain();
  const std::uint64_t generation = f.params->state_generation.load();

  f.state.patch.quick[2].pan = -0.5f;
  f.state.patch.base_note = 57;
  f.state.patch.custom_wavetable_names[0] = "not copied";
  f.state.patch_changed = true;
  f.frame();
  EXPECT_EQ(f.params->engine_state.read()->quick[2].pan, -0.5f);
  EXPECT_EQ(f.params->engine_state.read()->base_note, 57);
  EXPECT_FALSE(f.params->engine_state.read()->custom_wavetable_names[0]) << "workers write the waves";
  EXPECT_EQ(f.params->state_generation.load(), generation);
  EXPECT_TRUE(f.state.undo_dirty);
  EXPECT_FALSE(f.state.patch_changed);
  EXPECT_TRUE(f.drain().empty());

  // An edit and, before the next frame, a preset: the preset wins.
  f.state.patch.quick[2].pan = 0.9f;
  f.state.patch_changed = true;
  f.params->engine_state.write()->quick[2].pan = 0.1f;
  f.raise_generation();
  f.frame();
  EXPECT_EQ(f.state.patch.quick[2].pan, 0.1f);
  EXPECT_EQ(f.params->engine_state.read()->quick[2].pan, 0.1f);
  EXPECT_FALSE(f.state.patch_changed);
  EXPECT_EQ(tags_of(f.drain()), (std::vector<std::uint8_t>{kReload}));
}

TEST(EngineResync, PendingImportsApplyWhenTheirWaveArrived) {
  SyncFixture f;
  f.frame();
  f.drain();
  f.state.pending_wav_import = PendingWavImport{.osc = 2, .slot = 5};
  f.state.pending_lfo_wavetable = 1;
  {
    auto persisted = f.params->engine_state.write();
    persisted->custom_wavetables[1] = SampleList(2048, 0.1f);
    persisted->lfo_wavetables[1] = SampleList(2048, 0.2f);
  }
  f.raise_generation();
  f.frame();
  EXPECT_EQ(f.state.patch.quick[2].wavetable_idx, 5u);
  EXPECT_TRUE(f.state.patch_changed && f.state.unsaved_edits);
  EXPECT_FALSE(f.state.pending_wav_import || f.state.pending_lfo_wavetable);
  const auto messages = f.frames_until_reload();
  ASSERT_EQ(tags_of(messages), (std::vector<std::uint8_t>{kLfoChaos, kSetQuick, kReload}));
  EXPECT_EQ(banks_of(messages[2]), (std::vector<bool>{false, true, false, false, false, true, false}));
  const QuilloraState& sent = *std::get<engine::msg::ReloadFullState>(messages[2]).state;
  EXPECT_EQ(sent.quick[2].wavetable_idx, 5u) << "the import's wave choice goes with the whole state";
  EXPECT_EQ(sent.lfo_mode[1], 4);

  // A request whose wave is absent is dropped; the tables stayed, so the engine keeps their banks.
  f.state.pending_lfo_wavetable = 0;
  f.raise_generation();
  f.frame();
  const auto again = f.drain();
  ASSERT_EQ(tags_of(again), (std::vector<std::uint8_t>{kReload}));
  EXPECT_EQ(banks_of(again[0]), std::vector<bool>(7, false));
  EXPECT_FALSE(f.state.pending_lfo_wavetable);
}

// A sound a worker installed with the banks it built: the frame sends those and builds none; banks left
// for a generation the frame did not take in are not sent with a later one.
TEST(EngineResync, TheBanksAWorkerBuiltGoWithItsSound) {
  SyncFixture f;
  f.frame();
  f.drain();
  f.params->engine_state.write()->custom_wavetables[3] = SampleList(2048, 0.3f);
  engine::SoundBanks built;
  built.osc[3] = engine::build_wavetable_bank(SampleList(2048, 0.3f));
  const engine::WavetableBank* bank = built.osc[3].get();
  publish_sound_banks(f.params.get(), f.params->state_generation, std::move(built));
  f.frame();
  const auto messages = f.drain();
  ASSERT_EQ(tags_of(messages), (std::vector<std::uint8_t>{kReload}));
  EXPECT_EQ(std::get<engine::msg::ReloadFullState>(messages[0]).banks.osc[3].get(), bank);
  EXPECT_EQ(banks_of(messages[0]), (std::vector<bool>{false, false, false, true, false, false, false}));

  engine::SoundBanks stale;
  stale.osc[0] = engine::build_wavetable_bank(SampleList(2048, 0.5f));
  publish_sound_banks(f.params.get(), f.params->state_generation, std::move(stale));
  f.raise_generation();
  f.frame();
  const auto later = f.drain();
  ASSERT_EQ(tags_of(later), (std::vector<std::uint8_t>{kReload}));
  EXPECT_EQ(banks_of(later[0]), std::vector<bool>(7, false));
}

SampleList square_frames(std::size_t frames, float level = 0.8f) {
  SampleList samples(frames * 2048);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2048) < 1024 ? level : -level;
  return samples;
}

/// The peak of key 69 on oscillator 1 in an engine that took in `reload` (with nothing sounding, at once).
float peak_of_sent_sound(engine::EngineMessage reload) {
  engine::testing::OfflineEngine host(48000.0f, 64);
  EXPECT_TRUE(host.send(std::move(reload)));
  host.render(64);
  host.note_on(host.now(), 69);
  return engine::testing::peak(host.render(4800), 2400);
}

// A sound the editor made itself (a forge roll, an undo step, a reset), or one whose worker-built banks
// a newer generation overtook: the frame builds no bank; the tables that changed are built off it and
// the engine gets one whole sound with their banks, the edits made meanwhile included, and it plays
// the new table.
TEST(EngineResync, ASoundMadeInTheEditorGetsItsBanksOffTheFrameInOneWholeSound) {
  struct Case {
    const char* name;
    std::function<void(SyncFixture&)> make;
    std::vector<bool> banks;
    bool plays;  // oscillator 1 plays the new table
  };
  const std::vector<Case> cases = {
      {"a roll with three new 48-frame tables",
       [](SyncFixture& f) {
         {
           auto sound = f.params->engine_state.write();
           for (std::size_t k = 0; k < 3; ++k)
             sound->custom_wavetables[k] = square_frames(48, 0.8f - 0.1f * k);
           sound->quick[0].wavetable_idx = 4;
           sound->quick[0].enabled = true;
         }
         f.raise_generation();
       },
       {true, true, true, false, false, false, false},
       true},
      {"an import overtaken by an undo before a frame took it in",
       [](SyncFixture& f) {
         {
           auto sound = f.params->engine_state.write();
           sound->custom_wavetables[1] = square_frames(2);
           sound->quick[0].wavetable_idx = 5;
           sound->quick[0].enabled = true;
         }
         engine::SoundBanks built;
         built.osc[1] = engine::build_wavetable_bank(square_frames(2));
         publish_sound_banks(f.params.get(), f.params->state_generation, std::move(built));
         f.raise_generation();
       },
       {false, true, false, false, false, false, false},
       true},
      {"a new LFO table",
       [](SyncFixture& f) {
         f.params->engine_state.write()->lfo_wavetables[2] = square_frames(1);
         f.raise_generation();
       },
       {false, false, false, false, false, false, true},
       false},
  };
  // Each fixture lives to the end: a later parameter set at an earlier one's address could find the banks
  // left for that one's generation.
  std::vector<std::unique_ptr<SyncFixture>> fixtures;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFixture& f = *fixtures.emplace_back(std::make_unique<SyncFixture>());
    f.frame();
    f.drain();
    c.make(f);  // a worker's banks are built here
    const std::size_t built_here = engine::wavetable_banks_built_here();
    f.frame();
    // An edit while the banks are built reaches the engine on its own and stays in the sound sent later.
    f.state.patch.quick[1].gain = 0.3f;
    f.state.patch_changed = true;
    std::vector<engine::EngineMessage> messages = f.frames_until_reload();
    EXPECT_EQ(engine::wavetable_banks_built_here(), built_here) << "the frame built a bank";
    ASSERT_EQ(tags_of(messages), (std::vector<std::uint8_t>{kReload}));
    EXPECT_EQ(banks_of(messages[0]), c.banks);
    EXPECT_EQ(std::get<engine::msg::ReloadFullState>(messages[0]).state->quick[1].gain, 0.3f);
    if (c.plays) {
      EXPECT_GT(peak_of_sent_sound(std::move(messages[0])), 0.05f);
    }
    f.builder_idle();
    for (int i = 0; i < 3; ++i) f.frame();
    EXPECT_TRUE(f.drain().empty()) << "one sound, one whole-state message";
  }
}

// A newer generation while the banks of an older one are built: only the newer sound reaches the engine,
// with the banks it needs against the sound the engine has, and nothing of the older one ever follows.
TEST(EngineResync, ANewerSoundWhileBanksAreBuiltIsTheOnlyOneSent) {
  struct Case {
    const char* name;
    std::optional<SampleList> newer_table;  // slot 0 of the newer sound
    bool plugin_sends_it;                   // a host restore: the plug-in sends the newer sound itself
    std::size_t reloads;
    std::size_t bank_frames;  // of slot 0's bank in the sound sent, 0 for none
  };
  const std::vector<Case> cases = {
      {"another new table", square_frames(2), false, 1, 2},
      {"back to the tables the engine has", std::nullopt, false, 1, 0},
      {"the same new table", square_frames(48), false, 1, 48},
      {"a host restore", square_frames(2), true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFixture f;
    f.frame();
    f.drain();
    f.params->engine_state.write()->custom_wavetables[0] = square_frames(48);
    f.raise_generation();
    f.frame();
    {
      auto sound = f.params->engine_state.write();
      sound->custom_wavetables[0] = c.newer_table;
      sound->base_note = 50;
    }
    f.raise_generation();
    if (c.plugin_sends_it) f.sender->mark_sound_sent(f.params->state_generation.load());
    std::vector<engine::EngineMessage> messages;
    if (c.reloads) {
      messages = f.frames_until_reload();
    } else {
      f.frame();
    }
    f.builder_idle();
    for (int i = 0; i < 3; ++i) f.frame();
    for (engine::EngineMessage& m : f.drain()) messages.push_back(std::move(m));
    ASSERT_EQ(tags_of(messages), std::vector<std::uint8_t>(c.reloads, kReload));
    if (!c.reloads) continue;
    const auto& sent = std::get<engine::msg::ReloadFullState>(messages[0]);
    EXPECT_EQ(sent.state->base_note, 50);
    EXPECT_EQ(sent.banks.osc[0] ? sent.banks.osc[0]->frames.size() : 0u, c.bank_frames);
  }
}

// The window closes while the banks are built: the close leaves the sound to the bank builder, which
// sends it, with the edits made meanwhile, once they are built.
TEST(EngineResync, ClosingTheWindowLeavesTheSoundWhoseBanksAreBeingBuiltToTheBuilder) {
  SyncFixture f;
  f.frame();
  f.drain();
  const std::size_t built_here = engine::wavetable_banks_built_here();
  f.params->engine_state.write()->custom_wavetables[2] = square_frames(48);
  f.raise_generation();
  f.frame();
  f.state.patch.base_note = 52;
  f.state.patch_changed = true;
  send_waiting_sound(f.params, f.sender, f.state);
  EXPECT_EQ(engine::wavetable_banks_built_here(), built_here);
  f.builder_idle();
  const auto messages = f.drain();
  ASSERT_EQ(tags_of(messages), (std::vector<std::uint8_t>{kReload}));
  EXPECT_EQ(banks_of(messages[0]), (std::vector<bool>{false, false, true, false, false, false, false}));
  EXPECT_EQ(std::get<engine::msg::ReloadFullState>(messages[0]).state->base_note, 52);
}

// Each change of what the host saves beside its parameters marks the host's copy stale once, however
// many frames follow; a plug-in's own restore (the host's state load) marks nothing.
TEST(SavedStateMarks, EachChangeMarksTheHostOnceAndTheHostsOwnRestoreDoesNot) {
  const struct {
    const char* name;
    std::function<void(SyncFixture&)> change;
    int marks;
  } cases[] = {
      {"wave change",
       [](SyncFixture& f) {
         apply_gui_quick_change(f.state, 1, QuickChange::of_int(QuickKind::kWavetable, 2), *f.sender, false,
                                false);
       },
       1},
      {"import",
       [](SyncFixture& f) {
         f.params->engine_state.write()->custom_wavetables[1] = square_frames(1);
         f.raise_generation();
       },
       1},
      {"tuning apply",
       [](SyncFixture& f) {
         // What the tuning room's apply does to the patch.
         f.state.patch.tuning[2][60] = 300.0;
         f.state.patch_changed = true;
       },
       1},
      {"look", [](SyncFixture& f) { f.params->visual_settings.write()->lissajous_glow = 0.9f; }, 1},
      {"editor size",
       [](SyncFixture& f) {
         f.params->editor_state->set_size({900, 600});
       },
       1},
      {"restore",
       [](SyncFixture& f) {
         f.params->engine_state.write()->base_note = 40;
         f.params->visual_settings.write()->lissajous_glow = 0.1f;
         f.raise_generation();
         f.sender->mark_sound_sent(f.params->state_generation.load());
       },
       0},
      {"a drag over three frames",
       [](SyncFixture& f) {
         for (float glow : {0.6f, 0.7f, 0.8f}) {
           f.params->visual_settings.write()->lissajous_glow = glow;
           f.frame();
         }
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFixture f;
    for (int i = 0; i < 3; ++i) f.frame();
    ASSERT_EQ(f.host.dirty_marks, 0) << "opening marks nothing";
    c.change(f);
    for (int i = 0; i < 4; ++i) f.frame();
    EXPECT_EQ(f.host.dirty_marks, c.marks);
  }
}

TEST(HostMirror, HostAutomationFoldsIntoThePatchButTheEditorsOwnEchoDoesNot) {
  SyncFixture f;
  // Oscillator 1 plays a fixed frequency, so the echo test compares every value of its group.
  f.params->engine_state.write()->quick[0].frequency_override = 440.0;
  f.params->oscillators[0].freq.set_value(440.0f);
  f.frame();
  f.frame();
  f.host.events.clear();
  f.state.unsaved_edits = false;

  f.params->oscillators[1].gain.set_value(0.8f);
  f.frame();
  EXPECT_FLOAT_EQ(f.state.patch.quick[1].gain, 0.8f);
  EXPECT_FLOAT_EQ(f.state.working_osc[1].gain, 0.8f) << "the controls show it in the same frame";
  EXPECT_TRUE(f.state.unsaved_edits);
  EXPECT_FLOAT_EQ(f.params->engine_state.read()->quick[1].gain, 0.8f) << "the host saves it";

  // The editor's own edit, come back from the host through the parameter's normalised form: no second
  // change.
  f.state.unsaved_edits = false;
  f.state.patch.quick[0].fine_tuning = 10.003f;
  framework::FloatParam& fine = f.params->oscillators[0].fine;
  fine.set_normalized(fine.preview_normalized(10.003f));
  f.frame();
  EXPECT_EQ(f.state.patch.quick[0].fine_tuning, 10.003f);
  EXPECT_FALSE(f.state.unsaved_edits);

  // Small host automation is no echo: it reaches the patch and the state the host saves.
  for (const auto& [param, value] : {std::pair{&f.params->oscillators[0].fine, 10.0f},
                                     std::pair{&f.params->oscillators[2].unison_detune, 12.002f},
                                     std::pair{&f.params->oscillators[3].offset, 0.01f}}) {
    f.state.unsaved_edits = false;
    param->set_value(value);
    f.frame();
    EXPECT_TRUE(f.state.unsaved_edits) << value;
  }
  EXPECT_EQ(f.state.patch.quick[0].fine_tuning, 10.0f);
  EXPECT_EQ(f.params->engine_state.read()->quick[2].unison_detune, 12.002f);
  EXPECT_EQ(f.params->engine_state.read()->quick[3].pitch_offset, 0.01f);

  // A newer persisted state waits: the host change does not write the persisted state.
  f.raise_generation();
  const std::uint64_t waiting = f.params->state_generation.load();
  f.state.seen_state_generation = waiting - 1;  // as if the worker raised it after this frame's reload
  f.params->oscillators[3].pan.set_value(0.5f);
  mirror_host_osc_params(*f.params, f.state);
  EXPECT_FLOAT_EQ(f.state.patch.quick[3].pan, 0.5f);
  EXPECT_EQ(f.params->engine_state.read()->quick[3].pan, 0.0f);
}

TEST(OscHostValues, TolerancesOfTheEchoTest) {
  const struct {
    const char* what;
    void (*change)(OscHostValues&);
    bool close;
  } cases[] = {
      {"fine 0.00005", [](OscHostValues& v) { v.fine += 0.00005f; }, true},
      {"fine 0.001", [](OscHostValues& v) { v.fine += 0.001f; }, false},
      {"detune 0.00005", [](OscHostValues& v) { v.uni_detune += 0.00005f; }, true},
      {"detune 0.001", [](OscHostValues& v) { v.uni_detune += 0.001f; }, false},
      {"offset 0.00005", [](OscHostValues& v) { v.offset += 0.00005f; }, true},
      {"offset 0.01", [](OscHostValues& v) { v.offset += 0.01f; }, false},
      {"gain 0.00005", [](OscHostValues& v) { v.gain += 0.00005f; }, true},
      {"gain 0.0002", [](OscHostValues& v) { v.gain += 0.0002f; }, false},
      {"morph NaN", [](OscHostValues& v) { v.morph = NAN; }, false},
      {"octave", [](OscHostValues& v) { v.octave += 1; }, false},
      {"voices", [](OscHostValues& v) { v.uni_voices = 3; }, false},
      {"1000.09 Hz", [](OscHostValues& v) { v.freq = 1000.09f; }, true},
      {"1000.2 Hz", [](OscHostValues& v) { v.freq = 1000.2f; }, false},
      {"no frequency", [](OscHostValues& v) { v.freq.reset(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OscHostValues a;
    a.freq = 1000.0f;
    OscHostValues b = a;
    c.change(b);
    EXPECT_EQ(osc_host_values_close(a, b), c.close);
  }
  OscHostValues low, near;
  low.freq = 0.5f;
  near.freq = 0.50009f;
  EXPECT_TRUE(osc_host_values_close(low, near)) << "the tolerance has a floor of 1e-4";
}

TEST(DiffEngineSettings, AppliesChangedFieldsInOrderAndKeepsAnOverrideWithoutAHostFrequency) {
  OscConfig osc;
  osc.frequency_override = 220.0;
  OscHostValues before = osc_host_values_of(osc), now = before;
  now.gain = 0.6f;
  now.uni_voices = 0;
  now.freq.reset();
  now.on = true;
  diff_engine_settings(now, before, osc);
  EXPECT_TRUE(osc.enabled);
  EXPECT_FLOAT_EQ(osc.gain, 0.6f);
  EXPECT_EQ(osc.unison_voices, 1u) << "voices below 2 are carried as 1";
  EXPECT_EQ(osc.frequency_override, 220.0) << "an absent host frequency leaves the override";

  now.freq = 330.0f;
  diff_engine_settings(now, before, osc);
  EXPECT_EQ(osc.frequency_override, 330.0);
}

TEST(PushOscParams, SendsOneGesturePerDifferenceOnceAndComparesFrequenciesRelatively) {
  const struct {
    const char* what;
    void (*patch)(OscConfig&);
    float host_freq;
    std::vector<std::string> gestures;
  } cases[] = {
      {"0 voices go as 1", [](OscConfig& o) { o.unison_voices = 0; }, 440.0f, {}},
      {"12 voices go as 7", [](OscConfig& o) { o.unison_voices = 12; }, 440.0f, {"osc-uni-voices_1"}},
      {"440.00001 Hz against 440", [](OscConfig& o) { o.frequency_override = 440.00001; }, 440.0f, {}},
      {"440.00001 Hz against 441", [](OscConfig& o) { o.frequency_override = 440.00001; }, 441.0f, {"osc-freq_1"}},
      {"no fixed frequency", [](OscConfig&) {}, 441.0f, {}},
      {"gain and octave in order",
       [](OscConfig& o) {
         o.octave = 2;
         o.gain = 0.3f;
       },
       440.0f, {"osc-gain_1", "osc-octave_1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyncFixture f;
    f.state.patch.quick = osc_set_default();
    c.patch(f.state.patch.quick[0]);
    f.params->oscillators[0].freq.set_value(c.host_freq);
    push_osc_params_to_host(f.host, *f.params, f.state);
    EXPECT_EQ(f.host.gestures(), c.gestures);
    f.host.events.clear();
    push_osc_params_to_host(f.host, *f.params, f.state);
    EXPECT_TRUE(f.host.events.empty()) << "a second call sends nothing";
  }
  SyncFixture f;
  f.state.patch.quick[0].unison_voices = 12;
  push_osc_params_to_host(f.host, *f.params, f.state);
  EXPECT_EQ(f.params->oscillators[0].unison_voices.value(), 7);
}

TEST(HostSnapshotGestures, GoInTheFixedOrderWithTheirTransforms) {
  SyncFixture f;
  HostSnapshot s;
  s.fixed_mode = true;
  s.plate_shape = 7;
  s.liquid_engine = 3;
  s.liquid_surface_tension = 10.0f;
  s.liquid_refraction_index = 1.0f;
  s.view = ViewSnapshot{.lissajous_mode = true, .yaw = 0.5f, .pitch = 0.25f, .zoom = 2.0f, .roll = 0.1f, .conus = true};
  s.motus = MotusSnapshot{};
  s.motus->lfo[0].num = 0;
  s.motus->filter_kind = 12;
  apply_host_snapshot(f.host, *f.params, f.state, s);
  const std::vector<std::string> ids = f.host.gestures();
  const std::vector<std::string> head{"fixed-mode", "meta-mode", "plate-rotation", "excite-x", "excite-y",
                                      "excite-focus", "liquid-engine", "liquid-rheology", "plate-rig",
                                      "substance-type", "plate-shape", "container-shape"};
  ASSERT_GE(ids.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + head.size()), head);
  EXPECT_EQ(ids[23], "lfo1-on") << "without reverb and delay the motion follows the medium";
  EXPECT_EQ(ids.back(), "chorus_mix");
  for (const auto& id : ids) EXPECT_NE(id.rfind("reverb-", 0), 0u) << id;
  EXPECT_EQ(f.params->plate_shape.index(), 0u);
  EXPECT_EQ(f.params->liquid_engine.index(), 0u);
  EXPECT_FLOAT_EQ(f.params->liquid_surface_tension.value(), 15.0f);
  EXPECT_FLOAT_EQ(f.params->liquid_refraction_index.value(), 1.2f);
  EXPECT_EQ(f.params->lfos[0].numerator.value(), 1);
  EXPECT_EQ(f.params->filter_kind.index(), 0u);
  EXPECT_TRUE(f.state.lissajous_view && f.state.conus_view);
  EXPECT_EQ(f.state.view_camera, (std::array<float, 4>{0.5f, 0.25f, 2.0f, 0.1f}));
}

TEST(PendingParamValues, ALongerListGivesEveryParameterOneGestureAndIsForgotten) {
  SyncFixture f;
  std::vector<float> values;
  std::size_t mix = 0;
  for (const auto& e : f.params->parameter_id_table()) {
    if (e.id == "reverb-mix") mix = values.size();
    values.push_back(e.param->unmodulated_normalized());
  }
  ASSERT_GT(mix, 0u);
  const std::size_t count = values.size();
  values.resize(count + 5, 0.0f);
  values[0] = values[0] > 0.5f ? 0.0f : 1.0f;  // osc-on_1
  values[mix] = 0.75f;
  f.state.pending_param_values = values;
  apply_pending_param_values(f.host, *f.params, f.state);
  // Every parameter of the table, in its order, changed or not; the extra values are ignored.
  std::vector<std::string> table_ids;
  for (const auto& e : f.params->parameter_id_table()) table_ids.push_back(e.id);
  EXPECT_EQ(f.host.gestures(), table_ids);
  EXPECT_FLOAT_EQ(f.params->reverb_mix.unmodulated_normalized(), 0.75f);
  EXPECT_FALSE(f.state.pending_param_values);
}

// An undo leaves host settings and the values of every parameter: each parameter gets one gesture, and
// a loader that delivers meanwhile waits until the host settings' last gesture is made.
TEST(PendingParamValues, AnUndosHostSettingsAndValuesMakeOneGestureEachWithTheSlotHeld) {
  SyncFixture f;
  // The entry, captured as an undo captures it.
  f.params->reverb_mix.set_value(0.3f);
  f.params->fixed_mode.set_value(true);
  f.params->liquid_depth.set_value(f.params->liquid_depth.value() * 0.5f);
  const HostSnapshot snapshot = host_snapshot_from_params(*f.params);
  std::vector<float> values;
  const auto table = f.params->parameter_id_table();
  for (const auto& e : table) values.push_back(e.param->unmodulated_normalized());
  // The sound since then.
  f.params->reverb_mix.set_value(0.25f);
  f.params->fixed_mode.set_value(false);
  f.params->liquid_depth.set_value(f.params->liquid_depth.value() * 2.0f);
  f.state.pending_param_values = values;
  load_handover().loaded_host.put(snapshot);

  // The host calls back while the gestures are made; a worker that delivers the next settings then waits.
  std::future<void> delivery;
  bool delivered_during_gestures = false;
  struct Probe final : framework::ParamGestures {
    EventRecordingHost& inner;
    std::function<void()> on_set;
    Probe(EventRecordingHost& i) : inner(i) {}
    void begin_set_parameter(framework::Param& p) override { inner.begin_set_parameter(p); }
    void set_parameter_normalized(framework::Param& p, float v) override {
      inner.set_parameter_normalized(p, v);
      on_set();
    }
    void end_set_parameter(framework::Param& p) override { inner.end_set_parameter(p); }
  } probe(f.host);
  probe.on_set = [&] {
    if (delivery.valid()) return;
    delivery = std::async(std::launch::async, [] { load_handover().loaded_host.put(HostSnapshot{}); });
    delivered_during_gestures =
        delivery.wait_for(std::chrono::milliseconds(150)) == std::future_status::ready;
  };
  apply_host_handover(probe, *f.params, f.state);
  EXPECT_FALSE(delivered_during_gestures) << "the slot is held until the last gesture";
  delivery.wait();
  EXPECT_TRUE(load_handover().loaded_host.take()) << "the delivery waited, it was not lost";

  std::map<std::string, int> count;
  for (const std::string& id : f.host.gestures()) ++count[id];
  for (const auto& e : table) EXPECT_EQ(count[e.id], 1) << e.id;
  EXPECT_TRUE(f.params->fixed_mode.value());
  EXPECT_FLOAT_EQ(f.params->reverb_mix.value(), 0.3f);
}

TEST(SharedBlockExchange, PreferencesOutTelemetryInAndKeyDetectByMidi) {
  SyncFixture f;
  f.state.prefs.preset_fade_ms = 250.0f;
  f.state.prefs.bend_range = 12;
  f.state.prefs.note_choke = true;
  f.state.patch.lfo_mode = {1, 0, 3};
  f.engine->shared->mod_sources[0].store(0.5f);
  f.engine->shared->mod_sources[2].store(-0.25f);
  f.engine->shared->sounding_key_bits[2].store(1u << 1);  // key 65
  f.frame();
  engine::EngineShared& shared = *f.engine->shared;
  EXPECT_EQ(shared.preset_fade_ms.load(), 250.0f);
  EXPECT_EQ(shared.bend_semitones.load(), 12.0f);
  EXPECT_EQ(shared.choke_mode.load(), 1);
  EXPECT_EQ(f.state.engine_telemetry[0], 0.5f);
  EXPECT_EQ(f.state.sounding_keys[65], 1);
  EXPECT_EQ(f.state.sounding_keys[64], 0);
  // The first frame's reload replaced the patch's LFO modes with the persisted ones (all basic shapes).
  EXPECT_EQ(f.state.lfo_traces[0].write_pos, 0u);
  f.state.patch.lfo_mode = {1, 0, 3};
  exchange_engine_shared(shared, f.state, false);
  EXPECT_EQ(f.state.lfo_traces[0].write_pos, 1u);
  EXPECT_EQ(f.state.lfo_traces[0].values[0], 0.5f);
  EXPECT_EQ(f.state.lfo_traces[1].write_pos, 0u) << "a basic shape leaves no trace";
  EXPECT_EQ(f.state.lfo_traces[2].values[0], -0.25f);

  // KEY DETECT: the next MIDI note-on selects its key and disarms, the same key struck again too; a
  // frame without a new note-on changes nothing.
  f.meta = true;
  f.state.patch.custom_keys[72] = f.state.patch.quick;
  f.state.patch.custom_keys[72][0].gain = 0.125f;
  f.params->engine_state.write()->custom_keys = f.state.patch.custom_keys;
  f.state.patch_changed = true;
  f.state.key_detect_armed = true;
  shared.last_key.store((7u << 8) | 72u);
  f.frame();
  EXPECT_EQ(f.state.selected_key, 72);
  EXPECT_FALSE(f.state.key_detect_armed);
  EXPECT_EQ(f.state.working_osc[0].gain, 0.125f);
  f.state.selected_key = 60;
  f.state.key_detect_armed = true;
  f.frame();
  EXPECT_EQ(f.state.selected_key, 60) << "no new note-on";
  EXPECT_TRUE(f.state.key_detect_armed);
  shared.last_key.store((8u << 8) | 72u);  // key 72 again: only the counter moved
  f.frame();
  EXPECT_EQ(f.state.selected_key, 72);
  EXPECT_FALSE(f.state.key_detect_armed);
}

}  // namespace
}  // namespace qlr
