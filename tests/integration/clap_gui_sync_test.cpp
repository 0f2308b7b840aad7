// The editor inside a host, with the plug-in built into this program so that the test sees the editor's
// painter and state: textures and GL errors across windows, host automation reaching the editor's
// patch and the saved state, new sounds reaching the host as gestures, and a restored project kept.
// Everything the host does goes through the plug-in's C interface, the editor running on the host's
// timer.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/synth/identity.hpp"
#include "app/synth/synth_hooks.hpp"
#include "core/engine_messages.hpp"
#include "engine/synth_engine.hpp"
#include "engine/wavetable.hpp"
#include "files/prefs.hpp"
#include "framework/clap/wrapper.hpp"
#include "framework/params/saved_state.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/slow_frames.hpp"
#include "gui/tuning/tuning_apply.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "gui/widgets/text.hpp"
#include "integration/gui_host.hpp"
#include "integration/host_streams.hpp"
#include "platform/x11/x_display.hpp"
#include "workers/load_handover.hpp"
// clang-format off
#include <X11/keysym.h>
// clang-format on

namespace qlr {
namespace {

using testing::GuiHost;
using testing::host_param_id;

void private_data_folders() {
  const auto root = std::filesystem::temp_directory_path() / ("qlr_gui_sync_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  for (const char* var : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    setenv(var, root.c_str(), 1);
  // The canvas on the software rasteriser costs a fifth of a second a frame; these tests are about the
  // window and the parameters, so the editor runs without a GPU (its canvas stays empty).
  setenv("QLR2_GPU_BACKEND", "none", 1);
}

/// What the editor showed in its last frame, seen from a panel.
struct Seen {
  Editor* editor = nullptr;
  GuiState* state = nullptr;
  core::SynthPlugin* plugin = nullptr;
  float gain_2 = 0.0f;
  bool unsaved_edits = false;
  std::uint64_t frames = 0;
  /// With the chrome: the named items of the last whole frame, and where they were.
  std::map<std::string, ImRect> items, filling;
  /// Run inside every frame, when set, with the frame's panel context.
  std::function<void(GuiContext&, const PanelContext&)> in_frame;
};

/// The synthesizer's hooks with a panel that reports what the editor's state holds: in place of the
/// top bar, or, with `chrome`, beside the real panels both deliverables show.
class SeeingHooks final : public app::SynthHooks {
 public:
  SeeingHooks(std::shared_ptr<SynthParams> params, Seen& seen, bool chrome = false)
      : SynthHooks(std::move(params)), seen_(seen), chrome_(chrome) {}
  std::unique_ptr<Editor> make_editor() override {
    ShellPanels panels = chrome_ ? app::editor_panels() : ShellPanels{};
    panels.top_bar = [&seen = seen_, inner = panels.top_bar](GuiContext& gui, GuiState& s, const PanelContext& c,
                                                              ImRect r) {
      seen.items = std::move(seen.filling);
      seen.filling.clear();
      if (inner) inner(gui, s, c, r);
      seen.state = &s;
      seen.gain_2 = s.patch.quick[1].gain;
      seen.unsaved_edits = s.unsaved_edits;
      if (seen.in_frame) seen.in_frame(gui, c);
      ++seen.frames;
    };
    auto editor = plugin_editor(plugin(), std::move(panels));
    seen_.editor = editor.get();
    seen_.plugin = &plugin();
    return editor;
  }

 private:
  Seen& seen_;
  bool chrome_;
};

const fw::clap::Descriptor& descriptor() {
  static const fw::clap::Descriptor d(app::plugin_identity());
  return d;
}

/// One block of 256 frames from the plug-in, with `events`; the left channel's peak.
float block_peak(const clap_plugin_t* p, test::Events* events) {
  std::vector<float> left(256), right(256);
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
  clap_process_t proc{};
  proc.frames_count = 256;
  proc.audio_outputs = &out;
  proc.audio_outputs_count = 1;
  proc.in_events = events ? &events->list : nullptr;
  EXPECT_NE(p->process(p, &proc), CLAP_PROCESS_ERROR);
  float peak = 0.0f;
  for (float v : left) peak = std::max(peak, std::fabs(v));
  return peak;
}

/// A4 pressed at full velocity at the block's first frame.
void add_a4_note_on(test::Events& events) {
  clap_event_note_t on{};
  on.header = {sizeof(on), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
  on.note_id = -1;
  on.key = 69;
  on.velocity = 1.0;
  events.add(on);
}

/// A host with one plug-in instance whose editor is open on the host's window.
struct OpenEditor {
  Seen seen;
  std::shared_ptr<SynthParams> params = params_default();
  GuiHost h;
  const clap_plugin_t* p = nullptr;

  explicit OpenEditor(bool chrome = false) {
    p = fw::clap::create_instance(&h.host, descriptor().get(), std::make_unique<SeeingHooks>(params, seen, chrome));
    p->init(p);
    h.attach(p);
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = h.parent;
    EXPECT_TRUE(h.gui->create(p, CLAP_WINDOW_API_X11, false));
    EXPECT_TRUE(h.gui->set_parent(p, &window));
    EXPECT_TRUE(h.gui->show(p));
    if (chrome) {
      seen.editor->window()->gui().set_item_observer([this](std::string_view name, float x, float y, float w, float h) {
        seen.filling[std::string(name)] = ImRect(x, y, x + w, y + h);
      });
    }
    frames(3);
    h.flush_out();
  }
  ~OpenEditor() { p->destroy(p); }

  /// Timer turns until the editor ran `n` more frames (a frame runs when something changed; the
  /// request for a repaint comes with the window's own events), and on until the window has been
  /// through all the input it read. Frames asked for without input keep to the drawing budget, so the
  /// turns come as a host's timer gives them, not all at once.
  void frames(int n) {
    seen.editor->window()->gui().request_repaint();
    const std::uint64_t until = seen.frames + static_cast<std::uint64_t>(n);
    // Generous: on a loaded machine the drawing budget spaces frames that each take seconds.
    for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
         seen.frames < until && std::chrono::steady_clock::now() < give_up;) {
      seen.editor->window()->gui().request_repaint();
      h.turn();
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    EXPECT_GE(seen.frames, until);
    for (int i = 0; i < 200 && !seen.editor->window()->settled(); ++i) h.turn();
  }

  std::string save() {
    struct Out {
      std::string bytes;
      clap_ostream_t s{this, [](const clap_ostream_t* o, const void* b, uint64_t n) -> int64_t {
                         static_cast<Out*>(o->ctx)->bytes.append(static_cast<const char*>(b), n);
                         return static_cast<int64_t>(n);
                       }};
    } out;
    auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    EXPECT_TRUE(state->save(p, &out.s));
    return out.bytes;
  }
  bool load(const std::string& bytes) {
    struct In {
      const std::string& bytes;
      std::size_t at = 0;
      clap_istream_t s{this, [](const clap_istream_t* i, void* b, uint64_t n) -> int64_t {
                         In& self = *static_cast<In*>(i->ctx);
                         const std::size_t k = std::min<std::size_t>(n, self.bytes.size() - self.at);
                         std::memcpy(b, self.bytes.data() + self.at, k);
                         self.at += k;
                         return static_cast<int64_t>(k);
                       }};
    } in{bytes};
    auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    return state->load(p, &in.s);
  }
};

/// The persisted sound a saved state holds.
QuilloraState saved_sound(const std::string& bytes) {
  auto set = params_default();
  struct Source final : framework::ByteSource {
    const std::string& bytes;
    std::size_t at = 0;
    explicit Source(const std::string& b) : bytes(b) {}
    int64_t read(void* out, uint64_t n) override {
      const std::size_t k = std::min<std::size_t>(n, bytes.size() - at);
      std::memcpy(out, bytes.data() + at, k);
      at += k;
      return static_cast<int64_t>(k);
    }
  } source(bytes);
  EXPECT_TRUE(framework::read_saved_state(*set, source).ok());
  return set->engine_state.copy();
}

using Ids = std::vector<std::string>;

/// The parameter ids of the host's gesture events, checking that each value sits in its own gesture.
Ids gesture_ids(const std::vector<GuiHost::OutEvent>& events, SynthParams& params) {
  std::map<clap_id, std::string> names;
  for (const auto& e : params.parameter_id_table()) names[host_param_id(e.id.c_str())] = e.id;
  Ids ids;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].type != CLAP_EVENT_PARAM_VALUE) continue;
    EXPECT_TRUE(i > 0 && events[i - 1].type == CLAP_EVENT_PARAM_GESTURE_BEGIN && events[i - 1].id == events[i].id);
    EXPECT_TRUE(i + 1 < events.size() && events[i + 1].type == CLAP_EVENT_PARAM_GESTURE_END &&
                events[i + 1].id == events[i].id);
    ids.push_back(names[events[i].id]);
  }
  return ids;
}

TEST(ClapGuiSync, WindowsKeepTheirTextureCountAndMakeNoGlError) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  Seen seen;
  GuiHost h;
  const clap_plugin_t* p =
      fw::clap::create_instance(&h.host, descriptor().get(), std::make_unique<SeeingHooks>(params_default(), seen));
  ASSERT_TRUE(p->init(p));
  h.attach(p);
  std::optional<std::size_t> textures;
  for (int round = 0; round < 12; ++round) {
    ASSERT_TRUE(testing::gui_round(h, round, [&] {
      GlPainter& painter = seen.editor->window()->painter();
      if (!textures) textures = painter.live_textures();
      EXPECT_EQ(painter.live_textures(), *textures) << "round " << round;
      EXPECT_EQ(seen.editor->window()->take_gl_error(), 0u) << "round " << round;
    }));
  }
  EXPECT_GT(textures.value_or(0), 0u);
  p->destroy(p);
}

TEST(ClapGuiSync, HostAutomationReachesThePatchWithinOneFrameAndTheSavedState) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  OpenEditor e;
  ASSERT_FALSE(e.seen.unsaved_edits);
  e.h.send_value(host_param_id("osc-gain_2"), 0.8);
  e.frames(1);
  EXPECT_FLOAT_EQ(e.seen.gain_2, 0.8f);
  EXPECT_TRUE(e.seen.unsaved_edits);
  EXPECT_FLOAT_EQ(saved_sound(e.save()).quick[1].gain, 0.8f);
  e.frames(2);
  EXPECT_TRUE(e.h.flush_out().empty()) << "the host's own change is not sent back";
}

TEST(ClapGuiSync, ANewSoundReachesTheHostAsOneGesturePerDifferenceThenNothing) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  OpenEditor e;
  // What a preset worker does: write the persisted sound, then raise the generation.
  {
    auto sound = e.params->engine_state.write();
    sound->quick[2].enabled = true;
    sound->quick[2].pan = -0.25f;
    sound->quick[0].octave = 1;
  }
  e.params->state_generation.fetch_add(1);
  e.frames(1);
  EXPECT_GT(e.h.flush_requests, 0);
  EXPECT_EQ(gesture_ids(e.h.flush_out(), *e.params), (Ids{"osc-octave_1", "osc-on_3", "osc-pan_3"}));
  EXPECT_FLOAT_EQ(e.params->oscillators[2].pan.value(), -0.25f);
  e.frames(3);
  EXPECT_TRUE(e.h.flush_out().empty());
}

TEST(ClapGuiSync, ALoadedHostSnapshotBecomesGesturesInOrderWithItsTransforms) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  OpenEditor e;
  HostSnapshot snapshot;
  snapshot.meta_mode = true;
  snapshot.plate_shape = 7;
  snapshot.liquid_surface_tension = 10.0f;
  snapshot.delay = DelaySnapshot{};
  snapshot.delay->note = 5;
  load_handover().loaded_host.put(snapshot);
  e.frames(1);
  const Ids ids = gesture_ids(e.h.flush_out(), *e.params);
  ASSERT_GE(ids.size(), 23u + 19u);
  EXPECT_EQ((Ids(ids.begin(), ids.begin() + 4)), (Ids{"fixed-mode", "meta-mode", "plate-rotation", "excite-x"}));
  EXPECT_EQ(ids[23], "delay-on") << "no reverb in this snapshot";
  EXPECT_EQ(ids.back(), "delay-previs");
  EXPECT_TRUE(e.params->meta_mode.value());
  EXPECT_EQ(e.params->plate_shape.index(), 0u);
  EXPECT_FLOAT_EQ(e.params->liquid_surface_tension.value(), 15.0f);
  EXPECT_EQ(e.params->delay_note.index(), 0u);
}

TEST(ClapGuiSync, ARestoredProjectOutlivesTheNextEditOfTheOpenEditor) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  std::string project;
  {
    OpenEditor other;
    other.h.send_value(host_param_id("osc-gain_1"), 0.25);
    other.frames(1);
    // A setting that is no host parameter: only the persisted sound carries it back.
    other.params->engine_state.write()->quick[0].wavetable_idx = 2;
    project = other.save();
  }
  ASSERT_FLOAT_EQ(saved_sound(project).quick[0].gain, 0.25f);
  ASSERT_EQ(saved_sound(project).quick[0].wavetable_idx, 2u);

  OpenEditor e;
  ASSERT_TRUE(e.load(project));
  e.frames(1);
  e.h.send_value(host_param_id("osc-pan_2"), 0.75);  // -1..1: 0.5
  e.frames(1);
  const QuilloraState saved = saved_sound(e.save());
  EXPECT_FLOAT_EQ(saved.quick[0].gain, 0.25f) << "the restored sound stays";
  EXPECT_EQ(saved.quick[0].wavetable_idx, 2u) << "the restored sound stays";
  EXPECT_FLOAT_EQ(saved.quick[1].pan, 0.5f);
}

/// Whole sounds the editor sent the engine since the last call (nothing processes them here).
int whole_sounds(Seen& seen) {
  int n = 0;
  engine::EngineMessage m;
  while (seen.plugin->engine().message_ring->try_pop(m))
    n += std::holds_alternative<engine::msg::ReloadFullState>(m);
  return n;
}

// A host restore while the editor is open, of a sound whose OSC 1 plays a custom wavetable: the
// restore's own sound, with the table's bank, is the only whole sound that reaches the engine; the
// editor takes it into its patch and sends nothing, and neither does an editor opened after it, and the
// host's project is not marked. The sound plays the bank once it is in place, through one crossfade. A
// table of 48 frames makes the sound large enough to be read and given its banks on a thread of its own
// while the editor's frames go on.
TEST(ClapGuiSync, ARestoreWithTheEditorOpenReachesTheEngineOnceWithItsBanks) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  for (const std::size_t frames : {1u, 48u}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    std::string project;
    {
      OpenEditor other;
      {
        auto sound = other.params->engine_state.write();
        SampleList square(frames * 2048);
        for (std::size_t j = 0; j < square.size(); ++j) square[j] = j % 2048 < 1024 ? 1.0f : -1.0f;
        sound->lfo_wavetables[1] = SampleList(square.begin(), square.begin() + 2048);
        sound->custom_wavetables[0] = std::move(square);
        sound->quick[0].wavetable_idx = 4;
      }
      project = other.save();
    }
    OpenEditor e;
    ASSERT_TRUE(e.p->activate(e.p, 48000.0, 1, 4096));
    ASSERT_TRUE(e.p->start_processing(e.p));
    block_peak(e.p, nullptr);  // the activation's sound is in place
    e.frames(2);
    EXPECT_EQ(whole_sounds(e.seen), 0) << "the activation sent the sound; the editor does not";

    engine::SynthEngine& engine = e.seen.plugin->engine();
    ASSERT_TRUE(e.load(project));
    e.frames(3);
    for (int tries = 0; tries < 500 && e.seen.state->patch.quick[0].wavetable_idx != 4u; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      e.frames(1);
    }
    EXPECT_EQ(e.seen.state->patch.quick[0].wavetable_idx, 4u) << "the editor shows the restored sound";
    EXPECT_EQ(whole_sounds(e.seen), 0) << "the editor sent the restored sound a second time";
    EXPECT_FALSE(engine.user_banks[0]);
    for (int b = 0; b < 500 && !engine.user_banks[0]; ++b) {
      block_peak(e.p, nullptr);  // the restore's sound goes in once complete
      if (!engine.user_banks[0]) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(engine.user_banks[0]) << "the restored sound came without its bank";
    EXPECT_EQ(engine.user_banks[0]->frames.size(), frames);
    EXPECT_TRUE(engine.lfo_banks[1]) << "the restored sound came without its LFO bank";
    EXPECT_FALSE(engine.user_banks[1]);

    // An editor opened after the restore sends nothing either.
    EXPECT_TRUE(e.h.gui->hide(e.p));
    e.h.gui->destroy(e.p);
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = e.h.parent;
    ASSERT_TRUE(e.h.gui->create(e.p, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(e.h.gui->set_parent(e.p, &window));
    ASSERT_TRUE(e.h.gui->show(e.p));
    e.frames(3);
    EXPECT_EQ(whole_sounds(e.seen), 0) << "a newly opened editor sent the sound again";
    EXPECT_EQ(e.h.dirty_marks, 0) << "the host's own restore marked its project";
    e.p->stop_processing(e.p);
    e.p->deactivate(e.p);
  }
}

/// The editor's own window, for keys sent to it through the server.
struct EditorKeys {
  Display* display = XOpenDisplay(nullptr);
  Window window;
  explicit EditorKeys(OpenEditor& e) : window(static_cast<Window>(e.seen.editor->window()->native().native_id())) {}
  ~EditorKeys() {
    if (display) XCloseDisplay(display);
  }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False, 0);
    XSync(display, False);
  }
  void chord(std::initializer_list<KeySym> mods, KeySym sym) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    for (KeySym m : mods) key(m, true);
    key(sym, true);
    key(sym, false);
    for (KeySym m : mods) key(m, false);
  }
};

/// The host's events for one parameter, as (type, value) with the value only for value events.
std::vector<std::pair<uint16_t, float>> events_of(const std::vector<GuiHost::OutEvent>& events, clap_id id) {
  std::vector<std::pair<uint16_t, float>> out;
  for (const auto& e : events) {
    if (e.id == id) out.emplace_back(e.type, e.type == CLAP_EVENT_PARAM_VALUE ? static_cast<float>(e.value) : 0.0f);
  }
  return out;
}

// What the host saves beside its parameters: a wave change, an import and a tuning apply made in the
// open editor each tell the host once that its project changed, however many frames follow; the host's
// own state load tells it nothing, so a project that was only opened stays unmodified.
TEST(ClapGuiSync, EachChangeOfTheSoundMarksTheProjectOnceAndTheHostsOwnLoadDoesNot) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  std::string project;
  {
    OpenEditor other;
    other.params->engine_state.write()->base_note = 57;
    project = other.save();
  }
  const struct {
    const char* name;
    std::function<void(OpenEditor&)> change;
    int marks;
  } cases[] = {
      {"wave change",
       [](OpenEditor& e) {
         apply_gui_quick_change(*e.seen.state, 0,
                                engine::QuickChange::of_int(engine::QuickKind::kWavetable, 1),
                                *e.seen.plugin->message_sender(), false, false);
       },
       1},
      {"import",
       [](OpenEditor& e) {
         // What a finished WAV import does: a table in its slot, then a new generation.
         e.params->engine_state.write()->custom_wavetables[0] = SampleList(2048, 0.5f);
         e.params->state_generation.fetch_add(1);
       },
       1},
      {"tuning apply",
       [](OpenEditor& e) {
         KeyTable table = e.seen.state->patch.tuning[0];
         table[60] *= 1.01;
         apply_table_to_oscillators(*e.seen.state, e.seen.plugin->message_sender().get(), table, 0b1111,
                                    "Stretched");
       },
       1},
      {"the host's state load", [&project](OpenEditor& e) { EXPECT_TRUE(e.load(project)); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenEditor e;
    e.frames(3);
    ASSERT_EQ(e.h.dirty_marks, 0) << "opening the editor changes nothing";
    c.change(e);
    e.frames(6);
    EXPECT_EQ(e.h.dirty_marks, c.marks);
  }
}

// A drag that the window's close cuts short: the host gets the gesture's end after the value last
// sent, and the next drag of the parameter begins a gesture of its own.
TEST(ClapGuiSync, ClosingTheEditorEndsTheGestureADragHoldsOpen) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  OpenEditor e;
  const clap_id volume = host_param_id("volume");
  const ImGuiID widget = 0x5eed;
  e.seen.in_frame = [&e](GuiContext& gui, const PanelContext& c) {
    if (gesture_held(gui, widget)) return;  // drawn again: the drag goes on
    hold_gesture(gui, widget, e.params->volume, *c.gestures);
    c.gestures->set_parameter_normalized(e.params->volume, 0.3f);
  };
  e.frames(3);
  const auto during = e.h.flush_out();
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(during[1].type, CLAP_EVENT_PARAM_VALUE);
  e.seen.in_frame = nullptr;
  e.h.gui->destroy(e.p);
  const auto after = e.h.flush_out();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].type, CLAP_EVENT_PARAM_GESTURE_END);
  EXPECT_EQ(after[0].id, volume);
  EXPECT_GE(e.h.flush_requests, 1) << "the host is asked to take the end";
}

/// The synthesizer's hooks whose restore while active can be made to fail once it has changed every value.
class FailingRestoreHooks final : public app::SynthHooks {
 public:
  FailingRestoreHooks(std::shared_ptr<SynthParams> params, bool& fail)
      : SynthHooks(std::move(params)), fail_(fail) {}

 protected:
  void restore_staged() override {
    if (fail_) throw std::bad_alloc();
  }

 private:
  bool& fail_;
};

// A restore while active that fails after it has written the restored values (an allocation that fails)
// leaves the plug-in as it was: the restore answers false, the values are those before it, and the
// blocks read the host's parameters again, so a mute the host sets next silences the note at once.
TEST(ClapGuiSync, ARestoreThatFailsAfterItsStagingLeavesTheHostsParametersLive) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  GuiHost h;
  auto params = params_default();
  bool fail = false;
  const clap_plugin_t* p = fw::clap::create_instance(&h.host, descriptor().get(),
                                                     std::make_unique<FailingRestoreHooks>(params, fail));
  ASSERT_TRUE(p->init(p));
  h.attach(p);
  ASSERT_TRUE(p->activate(p, 48000.0, 1, 256));
  ASSERT_TRUE(p->start_processing(p));
  const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
  test::Stream saved;
  ASSERT_TRUE(state->save(p, &saved.out));
  h.send_value(host_param_id("volume"), 0.5);
  params->engine_state.write()->base_note = 50;
  const auto block = [p](test::Events* events) { return block_peak(p, events); };
  test::Events a4;
  add_a4_note_on(a4);
  block(&a4);
  for (int i = 0; i < 20; ++i) block(nullptr);
  ASSERT_GT(block(nullptr), 0.01f);

  fail = true;
  EXPECT_FALSE(state->load(p, &saved.in));
  double volume = 0.0;
  ASSERT_TRUE(h.params_ext->get_value(p, host_param_id("volume"), &volume));
  EXPECT_DOUBLE_EQ(volume, 0.5) << "the values before the restore";
  EXPECT_EQ(params->engine_state.read()->base_note, 50) << "and the sound";
  test::Events mute;
  clap_event_param_value_t ev{};
  ev.header = {sizeof(ev), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  ev.param_id = host_param_id("audio-mute");
  ev.note_id = -1;
  ev.port_index = -1;
  ev.channel = -1;
  ev.key = -1;
  ev.value = 1.0;
  mute.add(ev);
  block(&mute);
  for (int i = 0; i < 10; ++i) block(nullptr);
  EXPECT_LT(block(nullptr), 1e-4f) << "the host's mute is heard";
  p->stop_processing(p);
  p->deactivate(p);
  p->destroy(p);
}

// A project's sound of 3.7 MB (three custom wavetables of 48 frames, OSC 1 playing one) restored while
// the plug-in plays in real time, and an activation with it: the host's main thread builds no bank (the
// sound is read and its banks built on a thread of their own), the blocks meanwhile keep playing the
// sound before, and the restored one is heard once it is in place. After the activation the blocks are
// silent until then and keep the note played meanwhile, which then starts in the restored sound.
TEST(ClapGuiSync, ALargeSoundIsReadAndGivenItsBanksOffTheHostsMainThread) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  std::string saved, plain;
  {
    GuiHost maker;
    auto params = params_default();
    const clap_plugin_t* p =
        fw::clap::create_instance(&maker.host, descriptor().get(), std::make_unique<app::SynthHooks>(params));
    ASSERT_TRUE(p->init(p));
    {
      const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
      test::Stream out;
      ASSERT_TRUE(state->save(p, &out.out));
      plain = out.bytes;
    }
    {
      auto sound = params->engine_state.write();
      for (std::size_t k = 0; k < 3; ++k) {
        SampleList table(48 * engine::CYCLE_LEN);
        for (std::size_t i = 0; i < table.size(); ++i)
          table[i] = std::sin(2.0f * static_cast<float>(M_PI) * static_cast<float>(i % engine::CYCLE_LEN) *
                              static_cast<float>(k + 1) / engine::CYCLE_LEN);
        sound->custom_wavetables[k] = std::move(table);
      }
      sound->quick[0].wavetable_idx = CUSTOM_WAVE_FIRST_KIND;
    }
    const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    test::Stream out;
    ASSERT_TRUE(state->save(p, &out.out));
    saved = out.bytes;
    p->destroy(p);
  }
  ASSERT_GT(saved.size(), 3'000'000u);

  GuiHost h;
  auto params = params_default();
  auto owned = std::make_unique<app::SynthHooks>(params);
  app::SynthHooks& hooks = *owned;
  const clap_plugin_t* p = fw::clap::create_instance(&h.host, descriptor().get(), std::move(owned));
  ASSERT_TRUE(p->init(p));
  h.attach(p);
  const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
  const auto block = [&p](test::Events* events) { return block_peak(p, events); };
  const auto custom_bank = [&hooks] { return hooks.plugin().engine().user_banks[0] != nullptr; };
  // Blocks at a device's pace until the restored sound is in place, at most 10 s of them.
  const auto play_until_in_place = [&](test::Events* first) {
    for (int b = 0; b < 2000 && !custom_bank(); ++b) {
      block(b == 0 ? first : nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  test::Events a4;
  add_a4_note_on(a4);

  ASSERT_TRUE(p->activate(p, 48000.0, 1, 256));
  ASSERT_TRUE(p->start_processing(p));
  block(&a4);
  ASSERT_GT(block(nullptr), 0.01f) << "the sound before plays";
  std::size_t built = engine::wavetable_banks_built_here();
  test::Stream restored{saved};
  ASSERT_TRUE(state->load(p, &restored.in));
  EXPECT_EQ(engine::wavetable_banks_built_here(), built) << "the restore built banks on the main thread";
  EXPECT_FALSE(custom_bank());
  play_until_in_place(nullptr);
  ASSERT_TRUE(custom_bank()) << "the restored sound never came";
  float after = 0.0f;
  for (int b = 0; b < 40; ++b) after = std::max(after, block(nullptr));  // past the crossfade
  EXPECT_GT(after, 0.01f) << "the held note goes on in the restored sound";
  EXPECT_EQ(engine::wavetable_banks_built_here(), built) << "nor did the blocks";

  // A sound the editor puts in place while a large restored one is still being read is newer: it stays.
  test::Stream again{saved};
  ASSERT_TRUE(state->load(p, &again.in));
  {
    auto sound = params->engine_state.write();
    *sound = quillora_state_default();
    sound->base_note = 50;
  }
  params->state_generation.fetch_add(1);
  test::Stream resaved;
  ASSERT_TRUE(state->save(p, &resaved.out));  // once the restored sound is read
  EXPECT_EQ(params->engine_state.read()->base_note, 50) << "the restored sound replaced the editor's";
  EXPECT_FALSE(params->engine_state.read()->custom_wavetables[0]);

  // A restore made while a large one is still being read overtakes it, without waiting for it.
  test::Stream large{saved}, small{plain};
  ASSERT_TRUE(state->load(p, &large.in));
  ASSERT_TRUE(state->load(p, &small.in));
  test::Stream after_both;
  ASSERT_TRUE(state->save(p, &after_both.out));
  EXPECT_FALSE(params->engine_state.read()->custom_wavetables[0]) << "the earlier restore's sound won";
  for (int b = 0; b < 60; ++b) {  // past the earlier restore's bank build and the crossfade
    block(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(custom_bank()) << "the engine plays the earlier restore's sound";

  p->stop_processing(p);
  p->deactivate(p);
  p->destroy(p);

  // A project opened: the state loaded, then the activation.
  GuiHost h2;
  auto owned2 = std::make_unique<app::SynthHooks>(params_default());
  app::SynthHooks& opened = *owned2;
  p = fw::clap::create_instance(&h2.host, descriptor().get(), std::move(owned2));
  ASSERT_TRUE(p->init(p));
  h2.attach(p);
  state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
  built = engine::wavetable_banks_built_here();
  test::Stream project{saved};
  ASSERT_TRUE(state->load(p, &project.in));
  ASSERT_TRUE(p->activate(p, 48000.0, 1, 256));
  EXPECT_EQ(engine::wavetable_banks_built_here(), built) << "the activation built banks on the main thread";
  ASSERT_TRUE(p->start_processing(p));
  const auto in_place = [&opened] { return opened.plugin().engine().user_banks[0] != nullptr; };
  float first_heard = 0.0f;
  for (int b = 0; b < 2000 && first_heard == 0.0f; ++b) {
    const bool was_in_place = in_place();
    first_heard = block(b == 0 ? &a4 : nullptr);
    if (!was_in_place && !in_place()) {
      EXPECT_EQ(first_heard, 0.0f) << "block " << b << " sounded before the restored sound was in place";
      first_heard = 0.0f;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int b = 0; b < 40; ++b) first_heard = std::max(first_heard, block(nullptr));  // past its attack
  EXPECT_GT(first_heard, 0.01f) << "the note played meanwhile starts in the restored sound";
  p->stop_processing(p);
  p->deactivate(p);
  p->destroy(p);
}

// Undo and redo inside a host, by real keys into the embedded editor: the host's automation with the
// pointer idle is one step; Ctrl+Z gives the host a whole gesture back to the old value and the engine
// one whole sound; Ctrl+Shift+Z goes forward again; with nothing to redo it does nothing.
TEST(ClapGuiSync, UndoAndRedoByKeysGiveTheHostItsGesturesBack) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  OpenEditor e;
  EditorKeys keys(e);
  ASSERT_TRUE(keys.display);
  e.h.pointer_to(1500, 1200);  // outside the editor: no button, no hover
  e.frames(8);
  ASSERT_TRUE(e.seen.state);
  GuiState& s = *e.seen.state;
  ASSERT_EQ(s.undo_entries.size(), 1u);
  whole_sounds(e.seen);
  const clap_id mix = host_param_id("reverb-mix");

  e.h.send_value(mix, 0.8);
  e.frames(10);
  EXPECT_EQ(s.undo_entries.size(), 2u);
  EXPECT_EQ(s.undo_position, 1u);
  e.h.flush_out();

  keys.chord({XK_Control_L}, XK_z);
  e.frames(10);
  EXPECT_EQ(s.undo_position, 0u);
  using Ev = std::pair<uint16_t, float>;
  const std::vector<Ev> back = events_of(e.h.flush_out(), mix);
  EXPECT_EQ(back, (std::vector<Ev>{{CLAP_EVENT_PARAM_GESTURE_BEGIN, 0.0f}, {CLAP_EVENT_PARAM_VALUE, 0.25f},
                                   {CLAP_EVENT_PARAM_GESTURE_END, 0.0f}}));
  EXPECT_FLOAT_EQ(e.params->reverb_mix.value(), 0.25f);
  EXPECT_EQ(whole_sounds(e.seen), 1);
  EXPECT_EQ(s.undo_entries.size(), 2u) << "settling records nothing";

  keys.chord({XK_Control_L, XK_Shift_L}, XK_z);
  e.frames(10);
  EXPECT_EQ(s.undo_position, 1u);
  const std::vector<Ev> forward = events_of(e.h.flush_out(), mix);
  EXPECT_EQ(forward, (std::vector<Ev>{{CLAP_EVENT_PARAM_GESTURE_BEGIN, 0.0f}, {CLAP_EVENT_PARAM_VALUE, 0.8f},
                                      {CLAP_EVENT_PARAM_GESTURE_END, 0.0f}}));
  EXPECT_EQ(whole_sounds(e.seen), 1);

  // Nothing left to redo: the keys change nothing.
  keys.chord({XK_Control_L, XK_Shift_L}, XK_z);
  e.frames(10);
  EXPECT_EQ(s.undo_position, 1u);
  EXPECT_TRUE(e.h.flush_out().empty());
  EXPECT_EQ(whole_sounds(e.seen), 0);
}

/// Processes one block with the host's transport at `tempo`.
void process_with_tempo(const clap_plugin_t* p, double tempo) {
  std::vector<float> left(256), right(256);
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
  clap_event_transport_t transport{};
  transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
  transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
  transport.tempo = tempo;
  clap_process_t proc{};
  proc.frames_count = 256;
  proc.transport = &transport;
  proc.audio_outputs = &out;
  proc.audio_outputs_count = 1;
  EXPECT_NE(p->process(p, &proc), CLAP_PROCESS_ERROR);
}

// The chrome inside a host, driven by the real pointer: the tempo box shows the host's song tempo and a
// drag on it changes nothing; the gear opens the options with GENERAL and EXPORT only, even when the
// host passed the standalone's variable on; the top bar has no computer-keyboard button.
TEST(ClapGuiSync, TheChromeShowsTheHostsTempoItsOwnPagesAndNoKeyboardButton) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  setenv("QLR2_STANDALONE", "1", 1);
  OpenEditor e(true);
  ASSERT_TRUE(e.p->activate(e.p, 48000.0, 1, 256));
  ASSERT_TRUE(e.p->start_processing(e.p));
  auto shown_prefix = [&](const std::string& prefix) -> std::optional<std::string> {
    for (const auto& [name, rect] : e.seen.items)
      if (name.rfind(prefix, 0) == 0) return name;
    return std::nullopt;
  };
  for (int i = 0; i < 4; ++i) process_with_tempo(e.p, 97.5);
  e.frames(3);
  EXPECT_EQ(shown_prefix("tempo_box:"), "tempo_box:97.50");
  process_with_tempo(e.p, 141.25);
  e.frames(2);
  EXPECT_EQ(shown_prefix("tempo_box:"), "tempo_box:141.25") << "it follows the host";
  EXPECT_FALSE(shown_prefix("qwerty_play")) << "no keyboard button in a plug-in";
  ASSERT_TRUE(shown_prefix("engine_mode") || shown_prefix("options_gear"));

  // A drag to the right and a double-click on the box: the song tempo stays, nothing is saved.
  const ImRect box = e.seen.items.at("tempo_box:141.25");
  const std::pair<int, int> centre{static_cast<int>(box.GetCenter().x), static_cast<int>(box.GetCenter().y)};
  e.h.drag(centre, {centre.first + 100, centre.second});
  e.frames(1);
  {
    const testing::PatientDoubleClick patient(e.seen.editor->window()->gui());
    for (int i = 0; i < 2; ++i) {
      e.h.button(true);
      e.h.button(false);
    }
    e.frames(3);
  }
  EXPECT_EQ(shown_prefix("tempo_box:"), "tempo_box:141.25");
  ASSERT_TRUE(e.seen.state);
  EXPECT_FLOAT_EQ(e.seen.state->prefs.bpm, 120.0f);
  EXPECT_FLOAT_EQ(files::load_prefs().bpm, 120.0f) << "nothing of the tempo saved";

  // The gear, clicked: the options window with its two pages.
  const ImRect gear = e.seen.items.at("options_gear");
  e.h.pointer_to(static_cast<int>(gear.GetCenter().x), static_cast<int>(gear.GetCenter().y));
  e.frames(2);
  e.h.button(true);
  e.frames(2);
  e.h.button(false);
  for (int i = 0; i < 40 && !shown_prefix("options_tab:"); ++i) e.frames(1);
  EXPECT_TRUE(e.seen.state->options_open);
  EXPECT_TRUE(shown_prefix("options_tab:GENERAL"));
  EXPECT_TRUE(shown_prefix("options_tab:EXPORT"));
  EXPECT_FALSE(shown_prefix("options_tab:AUDIO & MIDI")) << "the standalone's page stays out of a host";
  unsetenv("QLR2_STANDALONE");
  e.p->stop_processing(e.p);
  e.p->deactivate(e.p);
}

// The top bar's lever and MASTER's controls inside a host, by the real pointer: host automation of
// "fixed-mode" only moves the lever; a click on the lever's far pole sets the parameter with no gesture
// around it and a click on the pole already chosen sends nothing; MUTE is one whole gesture; a drag on
// VOL gives the host whole gestures only, ending lower.
TEST(ClapGuiSync, TheLeverSetsFixedModeBareAndMastersControlsSendWholeGestures) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  OpenEditor e(true);
  using Ev = std::pair<uint16_t, float>;
  const clap_id fixed = host_param_id("fixed-mode");
  const clap_id mute = host_param_id("audio-mute");
  const clap_id volume = host_param_id("volume");
  auto click = [&](ImVec2 at) {
    e.h.pointer_to(static_cast<int>(at.x), static_cast<int>(at.y));
    e.frames(2);
    e.h.button(true);
    e.frames(2);
    e.h.button(false);
    e.frames(3);
  };
  e.frames(2);
  ASSERT_TRUE(e.seen.items.count("engine_mode") && e.seen.items.count("audio_mute") && e.seen.items.count("VOL"));
  const ImRect lever = e.seen.items.at("engine_mode");
  const ImVec2 keys_pole(lever.Min.x + lever.GetWidth() * 0.25f, lever.GetCenter().y);
  const ImVec2 fixed_pole(lever.Min.x + lever.GetWidth() * 0.75f, lever.GetCenter().y);
  e.h.flush_out();

  e.h.send_value(fixed, 1.0);
  e.frames(4);
  EXPECT_TRUE(events_of(e.h.flush_out(), fixed).empty()) << "automation moves the lever, nothing goes back";
  e.h.send_value(fixed, 0.0);
  e.frames(4);
  e.h.flush_out();

  click(fixed_pole);
  EXPECT_EQ(events_of(e.h.flush_out(), fixed), (std::vector<Ev>{{CLAP_EVENT_PARAM_VALUE, 1.0f}}));
  EXPECT_TRUE(e.params->fixed_mode.value());
  click(fixed_pole);
  EXPECT_TRUE(events_of(e.h.flush_out(), fixed).empty()) << "the chosen pole again";
  click(keys_pole);
  EXPECT_EQ(events_of(e.h.flush_out(), fixed), (std::vector<Ev>{{CLAP_EVENT_PARAM_VALUE, 0.0f}}));
  EXPECT_FALSE(e.params->fixed_mode.value());

  click(e.seen.items.at("audio_mute").GetCenter());
  EXPECT_EQ(events_of(e.h.flush_out(), mute),
            (std::vector<Ev>{{CLAP_EVENT_PARAM_GESTURE_BEGIN, 0.0f}, {CLAP_EVENT_PARAM_VALUE, 1.0f},
                             {CLAP_EVENT_PARAM_GESTURE_END, 0.0f}}));
  EXPECT_TRUE(e.params->audio_mute.value());

  const float before = e.params->volume.unmodulated_normalized();
  const ImRect vol = e.seen.items.at("VOL");
  const std::pair<int, int> face{static_cast<int>(vol.GetCenter().x), static_cast<int>(vol.Min.y + 14)};
  e.h.drag(face, {face.first, face.second + 40});
  e.frames(3);
  std::vector<GuiHost::OutEvent> dragged;
  for (const auto& ev : e.h.flush_out()) {
    if (ev.id == volume) dragged.push_back(ev);
  }
  EXPECT_FALSE(gesture_ids(dragged, *e.params).empty()) << "every value inside its own gesture";
  EXPECT_LT(e.params->volume.unmodulated_normalized(), before - 0.05f);
}

// A restored project that saved another editor size asks the host for that size while the editor is
// open; one that saved the size the editor already has asks nothing.
TEST(ClapGuiSync, ARestoreThatChangesTheEditorSizeAsksTheHostForIt) {
  QLR_REQUIRE_X_DISPLAY();
  private_data_folders();
  std::string same, larger;
  {
    OpenEditor other;
    same = other.save();
    other.params->editor_state->set_size({1300, 900});
    larger = other.save();
  }
  OpenEditor e;
  e.h.resize_requests.clear();
  ASSERT_TRUE(e.load(same));
  EXPECT_TRUE(e.h.resize_requests.empty());
  ASSERT_TRUE(e.load(larger));
  const double scale = e.seen.editor->scale();
  const std::vector<std::pair<uint32_t, uint32_t>> want = {
      {static_cast<uint32_t>(std::lround(1300 * scale)), static_cast<uint32_t>(std::lround(900 * scale))}};
  EXPECT_EQ(e.h.resize_requests, want);
}

}  // namespace
}  // namespace qlr
