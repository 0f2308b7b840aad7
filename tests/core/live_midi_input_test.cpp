// The live MIDI input against a fake MIDI layer: selection, connections and their generations,
// refresh, the callback's filtering and overflow, the status lines, and the plug-in's start-up open.

#include "core/live_midi_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/denormals.hpp"
#include "core/standalone_mode.hpp"
#include "core/synth_plugin.hpp"
#include "core/test_params.hpp"
#include "files/prefs.hpp"
#include "files/temp_env.hpp"

namespace qlr::core {
namespace {

using Kind = MidiInputState::Kind;
using fw::NoteEventKind;

/// What the fake MIDI layer lists and what it saw; shared by the back-end and the test.
struct FakeMidi {
  // The name is what selection goes by, while the id tells two devices apart, so a test can swap
  // the device behind an unchanged name or list one name twice.
  struct Port {
    std::string name;
    int id;  ///< stands for the device identity behind the name
  };
  std::vector<Port> ports;
  // When set, the matching back-end call fails with this text instead of acting; resetting it lets
  // the next call go through.
  std::optional<std::string> list_error;
  std::optional<std::string> open_error;
  int opens = 0;
  int closes = 0;
  int opened_id = -1;
  LiveMidiCallback* callback = nullptr;  ///< the open connection's

  // ASSERT_NE returns from this method alone, so a test that sends with no connection open is
  // marked failed but runs on. The message is handled synchronously, and its effects can be
  // checked as soon as send returns.
  void send(std::vector<std::uint8_t> bytes) const {
    ASSERT_NE(callback, nullptr);
    on_live_midi_message(*callback, 0, bytes);
  }
};

// Owns the callback while the fake keeps a raw pointer to it, which is valid just as long as this
// object lives. The FakeMidi is held by reference and must outlive every connection, since the
// destructor still writes to it.
class FakeConnection final : public MidiConnection {
 public:
  FakeConnection(FakeMidi& fake, int id, std::unique_ptr<LiveMidiCallback> cb)
      : fake_(fake), id_(id), callback_(std::move(cb)) {
    fake_.callback = callback_.get();
  }
  ~FakeConnection() override {
    ++fake_.closes;
    // The pointer is cleared only if it is still this connection's own. Were a newer connection
    // opened before this one is destroyed, an unconditional reset would cut the test off from the
    // newer callback.
    if (fake_.callback == callback_.get()) fake_.callback = nullptr;
  }
  bool midi_port_exists() override {
    // The comparison is by id, not by name, so a port that keeps its name but gets a new id counts
    // as gone. The refresh test relies on this when id 1 becomes id 9 under "Keys".
    for (const auto& p : fake_.ports)
      if (p.id == id_) return true;
    return false;
  }

 private:
  FakeMidi& fake_;
  int id_;
  std::unique_ptr<LiveMidiCallback> callback_;
};

class FakeBackend final : public MidiBackend {
 public:
  explicit FakeBackend(FakeMidi& fake) : fake_(fake) {}
  Result<std::vector<std::string>> list_midi_input_ports() override {
    if (fake_.list_error) return fail(*fake_.list_error);
    std::vector<std::string> names;
    for (const auto& p : fake_.ports) names.push_back(p.name);
    return names;
  }
  // Has three outcomes that the status line keeps apart: an error with its text, a port that is
  // not found, which leads to waiting, and a connection. The first port with an equal name wins,
  // so a later duplicate can't be reached. On the two outcomes without a connection the callback
  // is destroyed with the argument.
  MidiOpenResult open_midi_port(const std::string& name, std::unique_ptr<LiveMidiCallback> cb) override {
    if (fake_.open_error) return fail(*fake_.open_error);
    for (const auto& p : fake_.ports) {
      if (p.name != name) continue;
      ++fake_.opens;
      fake_.opened_id = p.id;
      return std::make_unique<FakeConnection>(fake_, p.id, std::move(cb));
    }
    return MidiPortNotFound{};
  }

 private:
  FakeMidi& fake_;
};

// Members are destroyed in reverse order, so the link with its connection goes before the handles
// and the fake it refers to. Keep fake_ and handles_ declared ahead of link_, whose initialiser
// also uses both.
class LiveInputTest : public ::testing::Test {
 protected:
  LiveInputTest() { fake_.ports = {{"Keys", 1}, {"Pads", 2}}; }

  LiveMidiInput& input() { return link_->input; }
  LiveMidiShared& shared() { return *handles_.shared; }
  std::uint64_t generation() { return shared().generation.load(); }
  // Formats a fresh status on each call, so a test can compare the line before and after a step
  // without keeping a status object.
  std::string status_line() { return midi_status_text(input().midi_input_status()); }

  /// Everything the ring holds now.
  std::vector<LiveMidiEvent> drain() {
    std::vector<LiveMidiEvent> out;
    LiveMidiEvent e;
    while (handles_.consumer.try_pop(e)) out.push_back(e);
    return out;
  }

  FakeMidi fake_;
  LiveMidiHandles handles_ = live_midi_handles_new();
  std::shared_ptr<SharedLiveMidiInput> link_ =
      live_midi_input_new(std::make_unique<FakeBackend>(fake_), handles_);
};

// One call of select_midi_input; without force, choosing the connected name again leaves its
// connection alone.
struct Step {
  std::string name;
  bool force = false;
};

struct SelectCase {
  const char* what;
  std::vector<Step> steps;
  std::uint64_t generation;  // starts at 1; every number handed out counts, stored or not
  Kind state;
  int opens, closes;
  // Follows the selection and not the connection: it is true while the chosen port is missing and
  // false once the empty name is chosen.
  bool input_selected;
  const char* line;
};

// Choosing a first name, opening a connection and closing one each move the generation by one.
// "Keys" followed by "Pads" goes from 1 to 2 for the selection, 3 for the open, 4 for the close
// and 5 for the second open. Swapping one missing name for another moves nothing, as no connection
// changes.
TEST_F(LiveInputTest, SelectionsMoveTheGenerationExactlyAsOftenAsConnectionsChange) {
  const SelectCase cases[] = {
      {"a listed port: empty to non-empty, then the connection opens",
       {{"Keys"}},
       3,
       Kind::Connected,
       1,
       0,
       true,
       "Connected to Keys."},
      {"the connected name again without force keeps the connection",
       {{"Keys"}, {"Keys"}},
       3,
       Kind::Connected,
       1,
       0,
       true,
       "Connected to Keys."},
      {"with force it closes and reopens",
       {{"Keys"}, {"Keys", true}},
       5,
       Kind::Connected,
       2,
       1,
       true,
       "Connected to Keys."},
      {"another port: closed, then opened",
       {{"Keys"}, {"Pads", true}},
       5,
       Kind::Connected,
       2,
       1,
       true,
       "Connected to Pads."},
      {"a missing name moves once",
       {{"Drums"}},
       2,
       Kind::NotFound,
       0,
       0,
       true,
       "Waiting for Drums \u2014 reconnecting automatically."},
      {"an empty name while connected closes once",
       {{"Keys"}, {""}},
       4,
       Kind::Idle,
       1,
       1,
       false,
       "MIDI input is off."},
      {"an empty name from a missing one moves once",
       {{"Drums"}, {""}},
       3,
       Kind::Idle,
       0,
       0,
       false,
       "MIDI input is off."},
      {"an empty name from the start moves nothing",
       {{""}},
       1,
       Kind::Idle,
       0,
       0,
       false,
       "MIDI input is off."},
      {"missing to missing moves nothing",
       {{"Drums"}, {"Horns"}},
       2,
       Kind::NotFound,
       0,
       0,
       true,
       "Waiting for Horns \u2014 reconnecting automatically."},
      {"the names compare byte for byte",
       {{"keys"}},
       2,
       Kind::NotFound,
       0,
       0,
       true,
       "Waiting for keys \u2014 reconnecting automatically."},
  };
  for (const auto& c : cases) {
    // Each row gets its own fake, handles and input instead of the fixture's, so that the
    // generation starts at 1 and the open and close counts at 0. The fake is declared first
    // because the connection's destructor writes to it.
    FakeMidi fake;
    fake.ports = {{"Keys", 1}, {"Pads", 2}};
    LiveMidiHandles handles = live_midi_handles_new();
    auto link = live_midi_input_new(std::make_unique<FakeBackend>(fake), handles);
    for (const Step& s : c.steps) link->input.select_midi_input(s.name, s.force);
    EXPECT_EQ(handles.shared->generation.load(), c.generation) << c.what;
    EXPECT_EQ(link->input.state().kind, c.state) << c.what;
    EXPECT_EQ(fake.opens, c.opens) << c.what;
    EXPECT_EQ(fake.closes, c.closes) << c.what;
    EXPECT_EQ(handles.shared->input_selected.load(), c.input_selected) << c.what;
    EXPECT_EQ(midi_status_text(link->input.midi_input_status()), c.line) << c.what;
  }
}

TEST_F(LiveInputTest, OfTwoPortsWithOneNameTheFirstIsOpened) {
  // The wanted name stands behind another port and appears twice, so picking the first port of the
  // list or the last match would give id 2 or 8 instead of 7.
  fake_.ports = {{"Pads", 2}, {"Keys", 7}, {"Keys", 8}};
  input().select_midi_input("Keys", false);
  EXPECT_EQ(fake_.opened_id, 7);
}

TEST_F(LiveInputTest, FailuresShowTheLayersTextAndARefreshRetries) {
  fake_.open_error = "device busy";
  input().select_midi_input("Keys", false);
  // The connection's number was taken but never stored: the generation is that of the selection.
  EXPECT_EQ(generation(), 2u);
  // The selection took number 2 and the failed open took 3, which leaves 4 as the next to hand out
  // although the stored generation is still 2.
  EXPECT_EQ(shared().next_generation.load(), 4u);
  EXPECT_EQ(status_line(), "MIDI connection failed: device busy");
  EXPECT_FALSE(input().midi_input_status().connected.has_value());

  // The failed selection is remembered, so a refresh is enough to connect once the layer recovers;
  // the name need not be picked again.
  fake_.open_error.reset();
  ASSERT_TRUE(input().refresh_midi_inputs());
  EXPECT_EQ(status_line(), "Connected to Keys.");

  // A listing failure during a selection is shown too; with a connection open a refresh keeps it.
  fake_.list_error = "no sequencer";
  // The refresh reports the failure through its result but leaves the state alone, because a
  // failed listing does not show that the open port has gone.
  EXPECT_FALSE(input().refresh_midi_inputs());
  EXPECT_EQ(input().state().kind, Kind::Connected);
  input().select_midi_input("Pads", true);
  EXPECT_EQ(status_line(), "MIDI connection failed: no sequencer");
}

// Walks one selection through the life of its port. The generation goes 3 at the start, 5 after
// the replacement (one close, one open), 6 when the port vanishes and 7 when it returns. The steps
// build on each other, so inserting one shifts the later numbers.
TEST_F(LiveInputTest, RefreshFollowsPortsThatGoComeBackOrAreReplaced) {
  input().select_midi_input("Keys", false);
  ASSERT_EQ(generation(), 3u);

  // Still there: nothing changes.
  auto listed = input().refresh_midi_inputs();
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<std::string>{"Keys", "Pads"}));
  EXPECT_EQ(generation(), 3u);
  EXPECT_EQ(fake_.opens, 1);

  // Another device under the same name: closed and reopened.
  fake_.ports = {{"Keys", 9}};
  ASSERT_TRUE(input().refresh_midi_inputs());
  EXPECT_EQ(fake_.closes, 1);
  EXPECT_EQ(fake_.opened_id, 9);
  EXPECT_EQ(generation(), 5u);
  EXPECT_EQ(input().ports(), (std::vector<std::string>{"Keys"}));

  // Gone: closed, waiting.
  fake_.ports = {{"Pads", 2}};
  ASSERT_TRUE(input().refresh_midi_inputs());
  EXPECT_EQ(fake_.closes, 2);
  EXPECT_EQ(generation(), 6u);
  EXPECT_EQ(status_line(), "Waiting for Keys \u2014 reconnecting automatically.");
  // A second refresh while the port is still missing has no connection left to close, so the
  // number stays at 6; otherwise a repeated refresh would keep moving it.
  ASSERT_TRUE(input().refresh_midi_inputs());
  EXPECT_EQ(generation(), 6u);

  // Back: connected again.
  fake_.ports = {{"Keys", 1}};
  ASSERT_TRUE(input().refresh_midi_inputs());
  EXPECT_EQ(generation(), 7u);
  EXPECT_EQ(input().midi_input_status().connected, "Keys");

  // Listing fails while waiting: the text is shown.
  fake_.ports.clear();
  ASSERT_TRUE(input().refresh_midi_inputs());
  fake_.list_error = "no sequencer";
  // Unlike the same failure with a connection open, this one changes the status line, as there is
  // no working connection whose state has to be kept.
  EXPECT_FALSE(input().refresh_midi_inputs());
  EXPECT_EQ(status_line(), "MIDI connection failed: no sequencer");

  // Nothing selected: idle, and a failing listing leaves it so.
  input().select_midi_input("", true);
  EXPECT_FALSE(input().refresh_midi_inputs());
  EXPECT_EQ(status_line(), "MIDI input is off.");
}

// The first half shows that a second start-up call is ignored even with another name. The second
// half needs a new input, because the fixture's has already used its one start-up selection.
TEST_F(LiveInputTest, TheStartUpSelectionActsOnceAndNeverAfterAPick) {
  input().open_initial_midi_input("Keys");
  input().open_initial_midi_input("Pads");
  EXPECT_EQ(fake_.opens, 1);
  EXPECT_EQ(input().selected(), "Keys");

  FakeMidi fake;
  fake.ports = fake_.ports;
  LiveMidiHandles handles = live_midi_handles_new();
  auto picked = live_midi_input_new(std::make_unique<FakeBackend>(fake), handles);
  // Marks the start-up selection as done before the pick. The later call with "Keys" then has no
  // effect; had it acted, the port would be "Keys" and opens would be 2.
  picked->input.set_initial_open_done();
  picked->input.select_midi_input("Pads", true);
  picked->input.open_initial_midi_input("Keys");
  EXPECT_EQ(picked->input.selected(), "Pads");
  EXPECT_EQ(fake.opens, 1);
}

TEST_F(LiveInputTest, DestroyingTheInputClosesItsConnection) {
  input().select_midi_input("Keys", false);
  // The shared state stays readable afterwards because handles_ still holds it, which is how the
  // generation can be checked once the input is gone.
  link_.reset();
  EXPECT_EQ(fake_.closes, 1);
  EXPECT_EQ(generation(), 4u);  // moved before the port closed
}

// A note-on with velocity 0 has to arrive as a note-off, otherwise the key would hang. Seven-bit
// values are divided by 127. Pitch bend joins two seven-bit halves, low one first: 0x00, 0x40
// gives 64 * 128 = 8192, which over 16383 is slightly above one half.
TEST_F(LiveInputTest, TheCallbackKeepsPlayableMessagesAndNormalisesThem) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool kept;
    NoteEventKind kind;
    // The channel is the low half of the status byte, so 0x8F gives 15. For a control change the
    // key field carries the controller number; for channel pressure and pitch bend it is 0.
    std::uint8_t channel, key;
    float value;
  };
  const Case cases[] = {
      {{0x93, 60, 127}, true, NoteEventKind::NoteOn, 3, 60, 1.0f},
      {{0x90, 60, 0}, true, NoteEventKind::NoteOff, 0, 60, 0.0f},
      {{0x8F, 61, 64}, true, NoteEventKind::NoteOff, 15, 61, 64.0f / 127.0f},
      {{0xA1, 62, 127}, true, NoteEventKind::PolyPressure, 1, 62, 1.0f},
      {{0xD2, 127}, true, NoteEventKind::ChannelPressure, 2, 0, 1.0f},
      {{0xE0, 0x00, 0x40}, true, NoteEventKind::PitchBend, 0, 0, 8192.0f / 16383.0f},
      {{0xE0, 0x7F, 0x7F}, true, NoteEventKind::PitchBend, 0, 0, 1.0f},
      {{0xB0, 1, 127}, true, NoteEventKind::ControlChange, 0, 1, 1.0f},
      {{0xB0, 11, 0}, true, NoteEventKind::ControlChange, 0, 11, 0.0f},
      {{0xB0, 64, 127}, true, NoteEventKind::ControlChange, 0, 64, 1.0f},
      {{0xB0, 66, 127}, true, NoteEventKind::ControlChange, 0, 66, 1.0f},
      {{0xB0, 67, 127}, true, NoteEventKind::ControlChange, 0, 67, 1.0f},
      {{0xB0, 120, 0}, true, NoteEventKind::ControlChange, 0, 120, 0.0f},
      {{0xB0, 121, 0}, true, NoteEventKind::ControlChange, 0, 121, 0.0f},
      {{0xB0, 123, 0}, true, NoteEventKind::ControlChange, 0, 123, 0.0f},
      {{0xB0, 7, 100}, false, {}, 0, 0, 0.0f},  // volume
      {{0xB0, 10, 64}, false, {}, 0, 0, 0.0f},  // pan
      {{0xC0, 5}, false, {}, 0, 0, 0.0f},       // program change
      {{0xF0, 0x7E, 0xF7}, false, {}, 0, 0, 0.0f},
      {{0xF8}, false, {}, 0, 0, 0.0f},  // clock
      {{0xFE}, false, {}, 0, 0, 0.0f},  // active sensing
      {{0x90, 60}, false, {}, 0, 0, 0.0f},
  };
  input().select_midi_input("Keys", false);
  for (const auto& c : cases) {
    fake_.send(c.bytes);
    const auto got = drain();
    // This has to be fatal, since the checks below read got[0]. The size test in the message is
    // there for one-byte messages such as 0xF8, which have no second byte to print.
    ASSERT_EQ(got.size(), c.kept ? 1u : 0u)
        << int(c.bytes[0]) << " " << int(c.bytes.size() > 1 ? c.bytes[1] : 0);
    if (!c.kept) continue;
    EXPECT_EQ(got[0].generation, generation());
    EXPECT_EQ(got[0].event.kind, c.kind);
    EXPECT_EQ(got[0].event.channel, c.channel);
    EXPECT_EQ(got[0].event.key, c.key);
    EXPECT_EQ(got[0].event.timing, 0u);
    EXPECT_FLOAT_EQ(got[0].event.value, c.value);
  }
  // Messages that are filtered out or cut short do not count as dropped; that counter is for
  // events that were lost.
  EXPECT_EQ(shared().dropped.load(), 0u);
}

TEST_F(LiveInputTest, AStaleConnectionsMessagesAreIgnored) {
  input().select_midi_input("Keys", false);
  // Stands in for a callback that is still running when its connection is replaced. It carries
  // generation 3, and choosing "Pads" moves the shared one to 5, so the mismatch alone makes its
  // note be ignored, without counting as a drop.
  LiveMidiCallback old{handles_.shared, handles_.producer, generation()};
  input().select_midi_input("Pads", false);
  const std::uint8_t note[] = {0x90, 60, 100};
  on_live_midi_message(old, 0, note);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(shared().dropped.load(), 0u);
}

// The ring is filled exactly, which is not yet an overflow; the event after that is the first one
// lost. Nothing is drained here, so the overflow stays pending and the later events are dropped
// too, but they add to the count without moving the generation again.
TEST_F(LiveInputTest, AFullRingCountsMovesTheGenerationOnceAndDropsUntilAdopted) {
  input().select_midi_input("Keys", false);
  const std::uint64_t before = generation();
  for (std::size_t i = 0; i < LIVE_MIDI_RING_SLOTS; ++i) fake_.send({0x90, 60, 100});
  EXPECT_FALSE(shared().overflow.load());

  fake_.send({0x90, 61, 100});
  EXPECT_TRUE(shared().overflow.load());
  EXPECT_EQ(shared().dropped.load(), 1u);
  EXPECT_EQ(generation(), before + 1);
  // The open connection takes over the new number. If it kept the old one, its messages would be
  // treated as stale after the overflow and the input would stay silent.
  EXPECT_EQ(fake_.callback->generation, generation());

  // The note-off is dropped as well, although it could end a note. That loss is tolerable because
  // taking up the new generation releases what sounds.
  fake_.send({0x80, 61, 0});
  fake_.send({0x90, 62, 100});
  EXPECT_EQ(shared().dropped.load(), 3u);
  EXPECT_EQ(generation(), before + 1);

  MidiInputStatus status = input().midi_input_status();
  EXPECT_EQ(status.dropped, 3u);
  EXPECT_EQ(midi_dropped_text(status), "Recovered safely from 3 dropped MIDI event(s).");
}

TEST_F(LiveInputTest, StatusLinesWithoutDropsOrAConnectedName) {
  EXPECT_FALSE(midi_dropped_text(input().midi_input_status()).has_value());
  MidiInputStatus status;
  // A connected state with an empty name can't come from the fake ports, so the status is built by
  // hand to reach the fallback wording.
  status.state = {Kind::Connected, {}};
  EXPECT_EQ(midi_status_text(status), "Connected to MIDI input.");
}

/// The plug-in object built the way the standalone builds it, over the fake layer.
class PluginLiveInputTest : public ::testing::Test {
 protected:
  // The setup and the standalone mode must be in place before a plug-in object is initialised, so
  // the constructor leaves fixture_ empty and each test calls start. The second lambda reads cli_
  // when it is called, which lets start change the port for each new object.
  PluginLiveInputTest() {
    env_.set("APPDATA", appdata_.path().string());
    fake_.ports = {{"Keys", 1}, {"Prefs Keys", 2}};
    set_live_midi_setup({[this] { return std::make_unique<FakeBackend>(fake_); }, [this] { return cli_; }});
    set_standalone_mode(true);
  }
  // The plug-in goes first, while the fake its connection writes to still exists. Only then is the
  // setup cleared; its lambdas capture this fixture and would dangle if they stayed in place for a
  // later test.
  ~PluginLiveInputTest() override {
    fixture_.reset();
    set_live_midi_setup({});
    set_standalone_mode(false);
  }

  SynthPlugin& plugin() { return *fixture_->plugin; }
  /// A new plug-in object, initialised, started with `cli` as the command line's port.
  void start(std::optional<std::string> cli) {
    // The old object is destroyed before the new one is built, so its connection is closed and
    // counted before another port opens.
    fixture_.reset();
    cli_ = std::move(cli);
    fixture_.emplace();
    init();
  }
  // Kept apart from start so that a test can initialise the same object a second time.
  void init() {
    InitContext ctx;
    ASSERT_TRUE(plugin().plugin_initialize(AudioLayout{}, BufferConfig{48000.0f, true}, ctx));
  }
  // The process context is empty, so a note that sounds after a block came through the live input
  // and not from host events.
  void block() {
    std::vector<float> l(64), r(64);
    float* ch[2] = {l.data(), r.data()};
    ScopedFlushToZero ftz;
    plugin().plugin_process(ProcessBuffer{ch, 64}, ProcessContext{});
  }
  // A voice in its release does not count, even though it may still be audible. That lets a test
  // see the effect of a release right after the block that started it, without waiting for the
  // sound to fade.
  bool key_sounds(std::size_t key) {
    for (const auto& osc : (*plugin().engine().voices)[key])
      for (const auto& s : osc)
        if (s.active && s.release_left == 0) return true;
    return false;
  }
  MidiInputStatus status() {
    // The input is shared through an object with its own mutex, which has to be held while the
    // status is read. The pointer must not be null, so this can't be used in the test without a
    // live input.
    std::lock_guard lock(plugin().live_midi_input()->mutex);
    return plugin().live_midi_input()->input.midi_input_status();
  }

  qlr::testing::TempDir appdata_;
  qlr::testing::ScopedEnv env_;
  FakeMidi fake_;
  std::optional<std::string> cli_;
  std::optional<testing::TestPlugin> fixture_;
};

TEST_F(PluginLiveInputTest, InitialisationOpensTheCommandLinesPortElseThePreferencesOnce) {
  files::Prefs prefs = files::load_prefs();
  prefs.midi_input = "Prefs Keys";
  files::save_prefs(prefs);

  // No value means that the command line named no port, which is different from an empty name:
  // here the preferences decide, while the empty name further down switches the input off.
  start(std::nullopt);
  EXPECT_EQ(status().connected, "Prefs Keys");
  EXPECT_EQ(fake_.opened_id, 2);

  start("Keys");
  init();  // later initialisations leave the input alone
  EXPECT_EQ(status().connected, "Keys");
  // One open from the preferences and one from the command line. A second initialisation that
  // opened the port again would make it 3.
  EXPECT_EQ(fake_.opens, 2);

  // The empty name from the command line keeps the port closed, whatever the preferences say.
  start("");
  EXPECT_EQ(status().state.kind, Kind::Idle);
  EXPECT_EQ(fake_.opens, 2);
}

TEST_F(PluginLiveInputTest, WithoutTheStandaloneThereIsNoLiveInput) {
  // The standalone mode is still on here, so it is the missing setup that leaves the plug-in
  // without a live input, even with a port name at hand.
  set_live_midi_setup({});
  start("Keys");
  EXPECT_EQ(plugin().live_midi_input(), nullptr);
}

TEST_F(PluginLiveInputTest, AfterAnOverflowTheAudioThreadReleasesEverythingAndPlaysOnFresh) {
  start("Keys");
  block();  // takes up the connection's generation
  fake_.send({0x90, 60, 100});
  block();
  ASSERT_TRUE(key_sounds(60));

  // Sends two events more than the ring has slots. The block before has emptied it, so exactly the
  // last two are lost.
  for (std::size_t i = 0; i <= LIVE_MIDI_RING_SLOTS + 1; ++i) fake_.send({0x90, 61, 100});
  EXPECT_EQ(status().dropped, 2u);
  block();
  EXPECT_FALSE(key_sounds(60));  // released by the new generation
  EXPECT_FALSE(key_sounds(61));  // the backlog of the old one is discarded
  EXPECT_FALSE(plugin().live_midi_shared()->overflow.load());

  // The block above took up the new generation and cleared the overflow flag, so events are
  // accepted again; the drop count keeps its total of 2.
  fake_.send({0x90, 64, 100});
  block();
  EXPECT_TRUE(key_sounds(64));
  EXPECT_EQ(status().dropped, 2u);
}

// The number of events lost inside the layer is unknown here, and the report adds one to the
// count. It has the same effect on the voices as a full ring: the next block releases them, and
// notes sent afterwards play normally.
TEST_F(PluginLiveInputTest, EventsTheMidiLayerLostReleaseEverySoundingVoice) {
  start("Keys");
  block();
  fake_.send({0x90, 60, 100});
  block();
  ASSERT_TRUE(key_sounds(60));

  // The layer's own buffer overran, the note-off of key 60 perhaps among what it lost.
  on_live_midi_lost(*fake_.callback);
  EXPECT_EQ(status().dropped, 1u);
  block();
  EXPECT_FALSE(key_sounds(60));

  fake_.send({0x90, 64, 100});
  block();
  EXPECT_TRUE(key_sounds(64));
}

}  // namespace
}  // namespace qlr::core
