/*
 * Drives one plug-in instance through the CLAP C interface, as a host would, and checks what comes
 * out on the other side in a recording set of hooks. Tests build events in an EventList or bytes
 * in a Stream, hand them to the instance, then read the blocks, values and restores that Recorder
 * kept. Fixture brings each instance through init, activate and start_processing before a test
 * body runs, so process may be called at once. The instance owns the Recorder, so the tests' raw
 * pointer to it is good only until destroy. The count of live Prepared objects is shared by the
 * whole program and shows when a restore is freed.
 */
#include "framework/clap/wrapper.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace qlr::fw::clap {
namespace {

// A restore prepared by the Recorder; counts how many are alive.
struct Prepared final : PreparedState {
  // Static, so it outlives a single test: the exact counts checked below hold only if every
  // earlier Prepared has been freed.
  static inline int alive = 0;
  std::string text;
  explicit Prepared(std::string t) : text(std::move(t)) { ++alive; }
  ~Prepared() override { --alive; }
};

// A plug-in that records what the wrapper hands it.
struct Recorder : PluginHooks {
  // Holds its own copy of the events, so a test can still read them after the process call has
  // returned.
  struct Block {
    uint32_t frames;
    std::vector<NoteEvent> events;
    std::optional<HostTransport> transport;
  };
  std::vector<Block> blocks;
  std::vector<std::pair<uint32_t, double>> values;
  std::vector<std::pair<uint32_t, double>> mods;
  std::vector<HostParamChange> pending;
  // Has to begin with a brace, or load_state would refuse what save_state wrote.
  std::string state = "{\"a\":1}";
  int resets = 0;
  int activations = 0;
  // Returned by activate, and expected again from the latency extension.
  uint32_t latency = 95;

  uint32_t param_count() const override { return 1; }
  bool param_info(uint32_t index, HostParamInfo& out) const override {
    if (index != 0) return false;
    // The id is the one that param() puts in its events, so the two have to change together.
    out = {1336600346, CLAP_PARAM_IS_AUTOMATABLE, "Volume", "", 1.0, 0.5};
    return true;
  }
  bool param_value(uint32_t, double& v) const override {
    v = 0.5;
    return true;
  }
  bool param_value_to_text(uint32_t, double, std::string& out) const override {
    out = "-6.0 dB";
    return true;
  }
  bool param_text_to_value(uint32_t, std::string_view, double&) const override { return false; }
  void param_set_from_host(uint32_t id, double v) noexcept override { values.emplace_back(id, v); }
  void param_modulate_from_host(uint32_t id, double v) noexcept override { mods.emplace_back(id, v); }
  // Hands out the oldest change first and answers false once none is left, which is how the caller
  // knows to stop.
  bool pop_editor_param_change(HostParamChange& out) noexcept override {
    if (pending.empty()) return false;
    out = pending.front();
    pending.erase(pending.begin());
    return true;
  }
  uint32_t activate(double, uint32_t, uint32_t, bool) override {
    ++activations;
    return latency;
  }
  void reset() noexcept override { ++resets; }
  void process(const SubBlock& b) noexcept override {
    blocks.push_back({b.frames, {b.events.begin(), b.events.end()}, b.transport});
    // A player that trusts the offsets: it plays an event only when it comes to the event's frame.
    std::size_t next = 0;
    // An event is played only if it is at the head of the list when its frame comes. One with
    // timing 300 in a block of 16 frames is never reached, and it also holds back whatever follows
    // it; the same goes for timing 3 listed after timing 5. Wrong offsets or a wrong order
    // therefore show up as missing or hanging notes.
    for (uint32_t frame = 0; frame < b.frames; ++frame) {
      for (; next < b.events.size() && b.events[next].timing == frame; ++next) {
        const NoteEvent& ev = b.events[next];
        if (ev.kind == NoteEventKind::NoteOn) {
          sounding.insert(ev.key);
          // Counts strikes apart from the set, since a set can't tell a key struck twice from one
          // struck once. The set goes by key alone, without the channel.
          ++struck;
        }
        if (ev.kind == NoteEventKind::NoteOff) sounding.erase(ev.key);
      }
    }
  }
  std::set<int> sounding;
  int struck = 0;
  bool save_state(framework::ByteSink& sink) override {
    // A write that takes fewer bytes than the whole text counts as a failed save.
    return sink.write(state.data(), state.size()) == static_cast<int64_t>(state.size());
  }
  bool load_state(framework::ByteSource& source) override {
    std::string text;
    // Deliberately small, so that even a short state needs several reads: the 7 bytes of the
    // default state take at least four. The loop ends on zero or a negative count.
    char buf[2];
    for (int64_t n; (n = source.read(buf, sizeof(buf))) > 0;) text.append(buf, static_cast<std::size_t>(n));
    // Checked before the assignment below, so a refused restore leaves the old state as it was.
    if (text.empty() || text[0] != '{') return false;
    state = text;
    return true;
  }
  // While active, the text waits for the audio thread; `installed` lists what it put in place, with
  // the number of blocks rendered before.
  bool load_state_while_active(framework::ByteSource& source,
                               std::unique_ptr<PreparedState>& prepared) override {
    // Counted before the text is looked at, so a refused restore while active counts too.
    ++active_loads;
    // This already replaces `state` on the calling thread; only the copy in Prepared waits for the
    // audio thread. That is why a test sees the new `state` while `installed` is still empty.
    if (!load_state(source)) return false;
    prepared = std::make_unique<Prepared>(state);
    return true;
  }
  void install_state(PreparedState& prepared) noexcept override {
    // The cast relies on load_state_while_active being the one place that makes these objects, and
    // it makes nothing but Prepared.
    installed.emplace_back(static_cast<Prepared&>(prepared).text, blocks.size());
  }
  int active_loads = 0;
  std::vector<std::pair<std::string, std::size_t>> installed;
};

// Host-side event list built from owned records.
struct EventList {
  // One byte vector per record lets events of different sizes share a list. Growing the outer
  // vector moves the inner ones without moving their bytes.
  std::vector<std::vector<uint8_t>> storage;
  // The context is this object's own address, so an EventList has to stay where it was made: a
  // copy's list would still point at the first one.
  clap_input_events_t list{this, size, get};

  // Copies raw bytes, so T must be a plain CLAP record with its header as the first member; get()
  // hands the same bytes back as a header.
  template <typename T>
  void add(const T& ev) {
    storage.emplace_back(reinterpret_cast<const uint8_t*>(&ev), reinterpret_cast<const uint8_t*>(&ev) + sizeof(T));
  }
  static uint32_t size(const clap_input_events_t* l) {
    return static_cast<uint32_t>(static_cast<EventList*>(l->ctx)->storage.size());
  }
  static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i) {
    auto* self = static_cast<EventList*>(l->ctx);
    // An index past the end gives null instead of reading beyond the storage.
    return i < self->storage.size() ? reinterpret_cast<const clap_event_header_t*>(self->storage[i].data())
                                    : nullptr;
  }
};

// A note on channel 0 without an id. In CLAP, -1 in the id, channel or key stands for any, so
// callers turn this into a wildcard by passing key -1 and setting the channel to -1.
clap_event_note_t note(uint16_t type, uint32_t time, int16_t key) {
  clap_event_note_t e{};
  e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
  e.note_id = -1;
  e.channel = 0;
  e.key = key;
  e.velocity = 0.8;
  return e;
}

clap_event_param_value_t param(uint32_t time, double value) {
  clap_event_param_value_t e{};
  e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  e.param_id = 1336600346;
  e.note_id = -1;
  e.value = value;
  return e;
}

clap_event_transport_t transport(uint32_t time, double tempo) {
  clap_event_transport_t e{};
  e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
  // The flag says which fields hold something: here the tempo alone, with no beat or time
  // position.
  e.flags = CLAP_TRANSPORT_HAS_TEMPO;
  e.tempo = tempo;
  return e;
}

struct Fixture : ::testing::Test {
  // A host without extensions or callbacks: nothing here calls the main thread back on request, so
  // the restore test calls on_main_thread itself.
  clap_host_t host{CLAP_VERSION, nullptr, "test", "test", "", "1", nullptr, nullptr, nullptr, nullptr};
  PluginIdentity identity{"com.example.test", "Test", "Maker", "https://example.invalid", "1.0", "", "", "d",
                          {"instrument"}};
  Descriptor desc{identity};
  Recorder* rec = nullptr;
  const clap_plugin_t* plugin = nullptr;
  // Declared before `channels`, which takes their data pointers, and `out`, which takes
  // `channels`; members are initialised in this order. Resizing either vector later would leave
  // those pointers dangling.
  std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};

  void SetUp() override {
    auto hooks = std::make_unique<Recorder>();
    // Taken before the move, because afterwards the instance owns the hooks.
    rec = hooks.get();
    plugin = create_instance(&host, desc.get(), std::move(hooks));
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 256));
    ASSERT_TRUE(plugin->start_processing(plugin));
  }
  void TearDown() override { plugin->destroy(plugin); }

  // Renders one call. `frames` must stay within 256, the size of the buffers and the maximum given
  // to activate. The process struct starts zeroed, so its transport is null and a block can get
  // one only from a transport event.
  clap_process_status run(EventList* events, uint32_t frames = 256) {
    clap_process_t p{};
    p.frames_count = frames;
    p.audio_outputs = &out;
    p.audio_outputs_count = 1;
    p.in_events = events ? &events->list : nullptr;
    return plugin->process(plugin, &p);
  }
  template <typename T>
  const T* ext(const char* id) {
    return static_cast<const T*>(plugin->get_extension(plugin, id));
  }
};

TEST_F(Fixture, SplitsAtParameterEventsLaterThanTheSubBlockStart) {
  struct Case {
    std::vector<uint32_t> param_times;
    std::vector<uint32_t> want_frames;
  };
  // An event at frame 0 applies before anything is rendered and cuts nothing. Two at frame 100
  // make one cut, not an empty block between them. Events at 10 and 200 give 10 frames, then 200 -
  // 10 = 190, then 256 - 200 = 56.
  const Case cases[] = {
      {{0}, {256}},
      {{100}, {100, 156}},
      {{100, 100}, {100, 156}},
      {{10, 200}, {10, 190, 56}},
  };
  for (const auto& c : cases) {
    rec->blocks.clear();
    EventList events;
    for (uint32_t t : c.param_times) events.add(param(t, 0.25));
    EXPECT_EQ(run(&events), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    std::vector<uint32_t> got;
    for (const auto& b : rec->blocks) got.push_back(b.frames);
    EXPECT_EQ(got, c.want_frames);
  }
}

TEST_F(Fixture, NotesLandOnTheirFrameInsideTheSubBlock) {
  EventList events;
  events.add(note(CLAP_EVENT_NOTE_ON, 37, 60));
  events.add(param(100, 0.1));
  events.add(note(CLAP_EVENT_NOTE_ON, 130, 64));
  events.add(note(CLAP_EVENT_NOTE_CHOKE, 130, 64));
  run(&events);
  ASSERT_EQ(rec->blocks.size(), 2u);
  ASSERT_EQ(rec->blocks[0].events.size(), 1u);
  EXPECT_EQ(rec->blocks[0].events[0].timing, 37u);
  ASSERT_EQ(rec->blocks[1].events.size(), 2u);
  // Offsets count from the start of the sub-block: the parameter event cuts at 100, so frame 130
  // becomes 30.
  EXPECT_EQ(rec->blocks[1].events[0].timing, 30u);
  EXPECT_EQ(rec->blocks[1].events[0].key, 64);
  EXPECT_FLOAT_EQ(rec->blocks[1].events[0].value, 0.8f);
  // The choke shares its frame with the note-on and must stay behind it, in the order the host
  // gave.
  EXPECT_EQ(rec->blocks[1].events[1].kind, NoteEventKind::Choke);
  ASSERT_EQ(rec->values.size(), 1u);
  EXPECT_DOUBLE_EQ(rec->values[0].second, 0.1);
}

TEST_F(Fixture, WildcardNoteOffReleasesEveryMatchingHeldKey) {
  // Held before each case: key 60 (id 7) and 64 (id 8) on channel 0, 67 (id 9) on channel 1, and key
  // 72 on channel 2 struck through a MIDI message (no id).
  auto strike = [](EventList& events) {
    const std::tuple<int16_t, int16_t, int32_t> held[] = {{60, 0, 7}, {64, 0, 8}, {67, 1, 9}};
    for (auto [key, channel, id] : held) {
      auto on = note(CLAP_EVENT_NOTE_ON, 0, key);
      on.channel = channel;
      on.note_id = id;
      events.add(on);
    }
    clap_event_midi_t midi{};
    midi.header = {sizeof(midi), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    // A note-on for channel 2, counted from 0: the high four bits are the message, the low four
    // the channel.
    midi.data[0] = 0x92;
    midi.data[1] = 72;
    midi.data[2] = 100;
    events.add(midi);
  };
  struct Case {
    uint16_t type;
    int16_t key, channel;
    int32_t note_id;
    std::vector<std::pair<int, int>> want;  // (channel, key) of the note-offs, in that order
  };
  // Each field that isn't -1 has to match. Id 8 belongs to key 64 on channel 0, so asking for it
  // on channel 1 releases nothing. Key 72 has no id and is found only when the id is left open.
  // Releases are expected by channel, then key. The choke row wants no note-offs, since a wildcard
  // choke isn't spread over the held keys as releases.
  const Case cases[] = {
      {CLAP_EVENT_NOTE_OFF, -1, -1, -1, {{0, 60}, {0, 64}, {1, 67}, {2, 72}}},
      {CLAP_EVENT_NOTE_OFF, -1, 0, -1, {{0, 60}, {0, 64}}},
      {CLAP_EVENT_NOTE_OFF, 67, -1, -1, {{1, 67}}},
      {CLAP_EVENT_NOTE_OFF, -1, -1, 8, {{0, 64}}},
      {CLAP_EVENT_NOTE_OFF, -1, 1, 8, {}},
      {CLAP_EVENT_NOTE_OFF, 64, 0, 99, {{0, 64}, {0, 64}}},  // key and channel named: passes as it is
      {CLAP_EVENT_NOTE_CHOKE, -1, -1, -1, {}},
  };
  for (const auto& c : cases) {
    // A first wildcard clears whatever the previous case left held.
    EventList setup;
    // Goes in ahead of the strikes at the same frame 0, so it releases the old keys and not the
    // new ones.
    auto all_off = note(CLAP_EVENT_NOTE_OFF, 0, -1);
    all_off.channel = -1;
    setup.add(all_off);
    strike(setup);
    run(&setup, 16);
    rec->blocks.clear();

    EventList events;
    auto off = note(c.type, 3, c.key);
    off.channel = c.channel;
    off.note_id = c.note_id;
    events.add(off);
    // Sent twice to tell the two paths apart: a wildcard releases each held key once, while a
    // note-off naming key and channel is passed on both times.
    events.add(off);  // a wildcard again finds nothing left to release
    run(&events, 16);
    ASSERT_EQ(rec->blocks.size(), 1u);
    std::vector<std::pair<int, int>> got;
    for (const auto& ev : rec->blocks[0].events) {
      // A release made from a wildcard takes the wildcard's own frame.
      EXPECT_EQ(ev.timing, 3u);
      if (ev.kind == NoteEventKind::NoteOff) got.emplace_back(ev.channel, ev.key);
    }
    EXPECT_EQ(got, c.want) << "key " << c.key << " channel " << c.channel << " id " << c.note_id;
  }
}

TEST_F(Fixture, TransportEventSplitsAndCarriesItsTempo) {
  EventList events;
  events.add(transport(64, 90.0));
  run(&events);
  ASSERT_EQ(rec->blocks.size(), 2u);
  EXPECT_EQ(rec->blocks[0].frames, 64u);
  // The call itself brings no transport, so the frames before the event have none; the tempo
  // applies from frame 64 on.
  EXPECT_FALSE(rec->blocks[0].transport.has_value());
  ASSERT_TRUE(rec->blocks[1].transport.has_value());
  EXPECT_DOUBLE_EQ(rec->blocks[1].transport->tempo, 90.0);
}

TEST_F(Fixture, BadHostInputIsRefusedCleanly) {
  EXPECT_EQ(plugin->process(plugin, nullptr), CLAP_PROCESS_ERROR);
  EXPECT_EQ(plugin->process(nullptr, nullptr), CLAP_PROCESS_ERROR);

  // Missing buffers: nothing renders, parameter events are still taken.
  clap_process_t p{};
  p.frames_count = 64;
  EventList events;
  events.add(param(0, 0.7));
  // MIDI keys run from 0 to 127.
  events.add(note(CLAP_EVENT_NOTE_ON, 10, 200));  // key out of range
  p.in_events = &events.list;
  // Missing buffers aren't an error to the host, unlike a missing process struct or plug-in.
  EXPECT_EQ(plugin->process(plugin, &p), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
  EXPECT_TRUE(rec->blocks.empty());
  EXPECT_EQ(rec->values.size(), 1u);
}

TEST_F(Fixture, OnAt300OffAt5InA16FrameCallPlaysAndEndsTheNote) {
  // Events out of time order and past the call, in a call of 16 frames, a call without frames
  // before it, or one without buffers: a player that plays each event only at its own offset still
  // starts the note and ends it.
  for (const uint32_t first_frames : {16u, 0u}) {
    // With first_frames 16 or 0, each with and without buffers, this makes four rounds on one
    // instance. Each round must end with nothing sounding, or the next would start with a key left
    // over.
    for (const bool buffers : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "first call " << first_frames << " frames, buffers " << buffers);
      rec->struck = 0;
      EventList odd;
      odd.add(note(CLAP_EVENT_NOTE_ON, 300, 60));
      odd.add(note(CLAP_EVENT_NOTE_OFF, 5, 60));
      clap_process_t p{};
      p.frames_count = first_frames;
      p.audio_outputs = buffers ? &out : nullptr;
      p.audio_outputs_count = buffers ? 1 : 0;
      p.in_events = &odd.list;
      EXPECT_EQ(plugin->process(plugin, &p), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
      // Gives the events a block to play in when the first call rendered none. The counts are read
      // only after it, so the test leaves open in which of the two calls the note starts or ends.
      run(nullptr, 16);
      EXPECT_EQ(rec->struck, 1);
      EXPECT_TRUE(rec->sounding.empty());
    }
  }
}

TEST_F(Fixture, AnswersItsExtensionsAndNoOthers) {
  const char* ids[] = {"clap.audio-ports-config", "clap.audio-ports",     "clap.latency", "clap.note-ports",
                       "clap.params",             "clap.remote-controls", "clap.render",  "clap.state",
                       "clap.tail",               "clap.timer-support",   "clap.posix-fd-support"};
  for (const char* id : ids) EXPECT_NE(plugin->get_extension(plugin, id), nullptr) << id;
  EXPECT_EQ(plugin->get_extension(plugin, "clap.gui"), nullptr) << "hooks without an editor offer no GUI";
  EXPECT_EQ(plugin->get_extension(plugin, "clap.voice-info"), nullptr);
  // Starts with the id of an extension that is offered, so matching by prefix instead of the whole
  // string would fail here.
  EXPECT_EQ(plugin->get_extension(plugin, "clap.params.draft"), nullptr);
  EXPECT_EQ(plugin->get_extension(plugin, nullptr), nullptr);

  auto* ports = ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
  EXPECT_EQ(ports->count(plugin, true), 0u);
  clap_audio_port_info_t info{};
  ASSERT_TRUE(ports->get(plugin, 0, false, &info));
  EXPECT_STREQ(info.name, "Output");
  EXPECT_EQ(info.channel_count, 2u);
  EXPECT_STREQ(info.port_type, "stereo");
  EXPECT_FALSE(ports->get(plugin, 1, false, &info));

  auto* cfg = ext<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
  clap_audio_ports_config_t config{};
  ASSERT_TRUE(cfg->get(plugin, 0, &config));
  EXPECT_FALSE(config.has_main_input);
  ASSERT_NE(config.main_input_port_type, nullptr);  // some scanners read it without checking
  EXPECT_STREQ(config.main_input_port_type, "");
  EXPECT_STREQ(config.main_output_port_type, "stereo");
  EXPECT_TRUE(cfg->select(plugin, 0));
  EXPECT_FALSE(cfg->select(plugin, 1));

  auto* notes = ext<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
  clap_note_port_info_t np{};
  ASSERT_TRUE(notes->get(plugin, 0, true, &np));
  EXPECT_STREQ(np.name, "Note Input");
  EXPECT_EQ(np.preferred_dialect, CLAP_NOTE_DIALECT_CLAP);
  EXPECT_EQ(notes->count(plugin, false), 0u);

  // The value came from Recorder::activate during SetUp, so this also shows that the instance kept
  // it.
  EXPECT_EQ(ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(plugin), 95u);
  EXPECT_EQ(ext<clap_plugin_tail_t>(CLAP_EXT_TAIL)->get(plugin), 0u);
  EXPECT_EQ(ext<clap_plugin_remote_controls_t>(CLAP_EXT_REMOTE_CONTROLS)->count(plugin), 0u);
  EXPECT_FALSE(ext<clap_plugin_render_t>(CLAP_EXT_RENDER)->has_hard_realtime_requirement(plugin));
}

// Memory streams for the state extension; `chunk` limits each read to show short reads are repeated.
struct Stream {
  // Saving appends here and loading reads from `pos`, so one Stream can be saved to and then
  // loaded from. Nothing rewinds `pos`, so it loads only once.
  std::string bytes;
  std::size_t pos = 0;
  std::size_t chunk = 3;
  clap_ostream_t out{this, write};
  clap_istream_t in{this, read};
  static int64_t write(const clap_ostream_t* s, const void* b, uint64_t n) {
    static_cast<Stream*>(s->ctx)->bytes.append(static_cast<const char*>(b), n);
    return static_cast<int64_t>(n);
  }
  static int64_t read(const clap_istream_t* s, void* b, uint64_t n) {
    auto* self = static_cast<Stream*>(s->ctx);
    // The smallest of what is asked for, the chunk limit and what is left. Asked for 64 bytes at a
    // time, a text of 7 comes as 3, 3, 1 and then 0, which marks the end of the stream.
    const std::size_t k = std::min<std::size_t>({n, self->chunk, self->bytes.size() - self->pos});
    std::memcpy(b, self->bytes.data() + self->pos, k);
    self->pos += k;
    return static_cast<int64_t>(k);
  }
};

// A restore while active never re-initialises: the audio thread installs it at its next block, once,
// before rendering; the main thread frees it afterwards. Inactive, it is applied at once.
TEST_F(Fixture, AnActiveRestoreIsInstalledByTheNextBlockAndFreedOnTheMainThread) {
  auto* state = ext<clap_plugin_state_t>(CLAP_EXT_STATE);
  Stream saved;
  ASSERT_TRUE(state->save(plugin, &saved.out));
  EXPECT_EQ(saved.bytes, "{\"a\":1}");

  // Makes the present state differ from the saved one, so the load has something to bring back.
  rec->state = "x";
  // SetUp has already activated the instance, so the tests compare with the counts at this point
  // rather than with zero.
  const int activations = rec->activations;
  const int resets = rec->resets;
  // One block before the load, so that the block count stored by the install is 1 and can't be
  // mistaken for a start value.
  run(nullptr, 16);
  ASSERT_TRUE(state->load(plugin, &saved.in));  // read in pieces of at most 3 bytes
  EXPECT_EQ(rec->state, "{\"a\":1}");
  EXPECT_EQ(rec->active_loads, 1);
  EXPECT_EQ(rec->activations, activations);
  EXPECT_EQ(rec->resets, resets);
  EXPECT_TRUE(rec->installed.empty());
  EXPECT_EQ(Prepared::alive, 1);
  run(nullptr, 16);
  run(nullptr, 16);
  // A single entry after two more blocks: the first of them installed the restore with one block
  // already rendered, and the second didn't install it again.
  EXPECT_EQ(rec->installed, (std::vector<std::pair<std::string, std::size_t>>{{"{\"a\":1}", 1}}));
  EXPECT_EQ(rec->blocks.size(), 3u);  // no block left out
  EXPECT_EQ(Prepared::alive, 1);      // retired, not freed on the audio thread
  plugin->on_main_thread(plugin);
  EXPECT_EQ(Prepared::alive, 0);

  // Two restores before a block: only the last is installed, the first is freed by the second.
  for (const char* text : {"{\"b\":1}", "{\"c\":1}"}) {
    Stream s;
    s.bytes = text;
    ASSERT_TRUE(state->load(plugin, &s.in));
  }
  // Two loads made two objects; a count of 1 before any block has run shows that the replaced one
  // is already gone.
  EXPECT_EQ(Prepared::alive, 1);
  run(nullptr, 16);
  ASSERT_EQ(rec->installed.size(), 2u);
  EXPECT_EQ(rec->installed[1].first, "{\"c\":1}");

  // One still waiting when the host deactivates is dropped there; inactive restores apply at once.
  Stream waiting;
  waiting.bytes = "{\"d\":1}";
  ASSERT_TRUE(state->load(plugin, &waiting.in));
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  // Freed by deactivate without another block or on_main_thread, and the count of installs below
  // stays at 2.
  EXPECT_EQ(Prepared::alive, 0);
  Stream direct;
  direct.bytes = "{\"e\":1}";
  ASSERT_TRUE(state->load(plugin, &direct.in));
  EXPECT_EQ(rec->state, "{\"e\":1}");
  // The saved text and the ones with b, c and d; the one with e came while inactive and went
  // through load_state alone.
  EXPECT_EQ(rec->active_loads, 4);
  EXPECT_EQ(rec->installed.size(), 2u);

  Stream refused;
  // Doesn't start with a brace, so the hooks refuse it and the host has to be told so.
  refused.bytes = "[]";
  EXPECT_FALSE(state->load(plugin, &refused.in));
  EXPECT_EQ(rec->activations, activations);
  EXPECT_FALSE(state->load(plugin, nullptr));
  EXPECT_FALSE(state->save(plugin, nullptr));
}

// A host's all-notes-off (a wildcard note-off) still finds the keys struck before a reset, a stop and
// start of processing, or a restore: none of them silences the voices. All sound off and all notes off
// do, so after them nothing is left to release.
TEST_F(Fixture, HeldKeysOutliveResetRestartAndRestoreButNotAllNotesOff) {
  auto* state = ext<clap_plugin_state_t>(CLAP_EXT_STATE);
  // Each step is something a host may do between striking a key and releasing it.
  const std::function<void()> between[] = {
      [&] { plugin->reset(plugin); },
      [&] {
        plugin->stop_processing(plugin);
        ASSERT_TRUE(plugin->start_processing(plugin));
      },
      [&] {
        Stream s;
        s.bytes = "{\"r\":1}";
        ASSERT_TRUE(state->load(plugin, &s.in));
      },
  };
  // Strikes key 60, sends the controller message if there is one, runs the step, then sends a
  // wildcard note-off and returns the keys it released. An empty list means that the instance no
  // longer counted the key as held.
  auto released_after = [&](const std::function<void()>& step, std::vector<uint8_t> controller) {
    EventList on;
    on.add(note(CLAP_EVENT_NOTE_ON, 0, 60));
    if (!controller.empty()) {
      clap_event_midi_t midi{};
      // At frame 1, so that it comes after the note-on at frame 0.
      midi.header = {sizeof(midi), 1, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
      // A MIDI event holds three bytes, so `controller` must not be longer.
      std::copy(controller.begin(), controller.end(), midi.data);
      on.add(midi);
    }
    run(&on, 16);
    step();
    // Drops the block of the strike, so index 0 below is the block with the wildcard.
    rec->blocks.clear();
    EventList off;
    auto all = note(CLAP_EVENT_NOTE_OFF, 0, -1);
    all.channel = -1;
    off.add(all);
    run(&off, 16);
    std::vector<int> keys;
    for (const auto& ev : rec->blocks.at(0).events)
      if (ev.kind == NoteEventKind::NoteOff) keys.push_back(ev.key);
    return keys;
  };
  for (const auto& step : between) EXPECT_EQ(released_after(step, {}), std::vector<int>{60});
  for (uint8_t cc : {120, 123}) {
    // 0xB5 is a controller message on channel 5, while key 60 was struck on channel 0: the held
    // keys of the other channels are forgotten too, not just those of the message's own channel.
    EXPECT_EQ(released_after(between[0], {0xB5, cc, 0}), std::vector<int>{}) << int(cc);
  }
}

TEST_F(Fixture, FlushAppliesParametersDropsNotesAndReportsEditorChanges) {
  EventList events;
  events.add(note(CLAP_EVENT_NOTE_ON, 0, 60));
  // Applied although a flush has no frames and its time is 50.
  events.add(param(50, 0.3));
  rec->pending = {{HostParamChange::Kind::Begin, 7, 0}, {HostParamChange::Kind::Value, 7, 0.5},
                  {HostParamChange::Kind::End, 7, 0}};
  std::vector<uint16_t> pushed;
  struct Out {
    std::vector<uint16_t>* types;
    // Points at this object, as in EventList, so `out` must stay in place for the length of the
    // flush.
    clap_output_events_t list{this, push};
    static bool push(const clap_output_events_t* l, const clap_event_header_t* h) {
      static_cast<Out*>(l->ctx)->types->push_back(h->type);
      // True tells the plug-in that the event was taken; false would mean that the list had no
      // room.
      return true;
    }
  } out{&pushed};
  ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(plugin, &events.list, &out.list);
  EXPECT_EQ(rec->values.size(), 1u);
  // A flush renders nothing, so there is no block in which the note could have been played.
  EXPECT_TRUE(rec->blocks.empty());
  EXPECT_EQ(pushed, (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                           CLAP_EVENT_PARAM_GESTURE_END}));
}

TEST(Descriptor, CopiesIdentityAndEndsFeaturesWithNull) {
  PluginIdentity id{"a.b", "N", "V", "u", "2.2.4b", "m", "s", "desc", {"instrument", "synthesizer", "stereo"}};
  Descriptor d(id);
  const auto* desc = d.get();
  // Pins the CLAP version that the descriptor announces, 1.2.2; these three checks change along
  // with it.
  EXPECT_EQ(desc->clap_version.major, 1u);
  EXPECT_EQ(desc->clap_version.minor, 2u);
  EXPECT_EQ(desc->clap_version.revision, 2u);
  // The plug-in's own version is free text, so the trailing letter must come through.
  EXPECT_STREQ(desc->version, "2.2.4b");
  EXPECT_STREQ(desc->features[0], "instrument");
  EXPECT_STREQ(desc->features[2], "stereo");
  // Hosts walk the features until they meet null, so three features need a fourth entry.
  EXPECT_EQ(desc->features[3], nullptr);
}

}  // namespace
}  // namespace qlr::fw::clap
