// The JACK back-end over a stand-in function table: what one period's MIDI port brings reaches the
// plug-in, however crowded the period.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "framework/standalone/backend.hpp"
#include "framework/standalone/jack_api.hpp"

namespace qlr::fw::standalone {
namespace {

/// The server side of the stand-in: one client, its ports, and the raw MIDI of the next period.
struct FakeServer {
  size_t midi_buffer_bytes = 0;
  jack::ProcessCallback process = nullptr;
  void* process_arg = nullptr;
  jack::ShutdownCallback shutdown = nullptr;
  void* shutdown_arg = nullptr;
  jack::PortConnectCallback connect = nullptr;
  void* connect_arg = nullptr;
  std::vector<std::pair<uint32_t, std::array<unsigned char, 3>>> midi;  // (frame, message)
  std::array<float, 1024> left{}, right{};
  int midi_port_tag = 0;
  int other_port_tag = 0;
  jack::nframes_t frame_time = 0;
  std::atomic<bool> up{true};
  std::atomic<jack::nframes_t> rate{48000};
  std::atomic<int> opens{0};
  std::atomic<int> activations{0};

  /// One period of 1024 frames, the clock moving on as a server's does.
  void cycle() {
    process(1024, process_arg);
    frame_time += 1024;
  }
};
FakeServer* server = nullptr;

/// Port ids of the stand-in: the back-end's MIDI input, and a port of someone else.
constexpr jack::PortId MIDI_IN_ID = 7, OTHER_ID = 8, SOURCE_ID = 9;

jack::Client* open_client(const char*, int, int*, ...) {
  if (!server->up) return nullptr;
  ++server->opens;
  return reinterpret_cast<jack::Client*>(server);
}

jack::Api fake_api() {
  jack::Api a;
  a.client_open = open_client;
  a.client_close = [](jack::Client*) { return 0; };
  a.get_sample_rate = [](jack::Client*) -> jack::nframes_t { return server->rate; };
  a.get_buffer_size = [](jack::Client*) -> jack::nframes_t { return 1024; };
  a.port_register = [](jack::Client*, const char* name, const char*, unsigned long, unsigned long) {
    const std::string n(name);
    if (n == "out_left") return reinterpret_cast<jack::Port*>(server->left.data());
    if (n == "out_right") return reinterpret_cast<jack::Port*>(server->right.data());
    return reinterpret_cast<jack::Port*>(&server->midi_port_tag);
  };
  a.port_get_buffer = [](jack::Port* p, jack::nframes_t) { return static_cast<void*>(p); };
  a.port_name = [](const jack::Port* p) {
    return p == reinterpret_cast<const jack::Port*>(&server->midi_port_tag) ? "Quillora V2:midi_in" : "port";
  };
  a.set_process_callback = [](jack::Client*, jack::ProcessCallback cb, void* arg) {
    server->process = cb;
    server->process_arg = arg;
    return 0;
  };
  a.on_shutdown = [](jack::Client*, jack::ShutdownCallback cb, void* arg) {
    server->shutdown = cb;
    server->shutdown_arg = arg;
  };
  a.set_port_connect_callback = [](jack::Client*, jack::PortConnectCallback cb, void* arg) {
    server->connect = cb;
    server->connect_arg = arg;
    return 0;
  };
  a.port_by_id = [](jack::Client*, jack::PortId id) {
    if (id == MIDI_IN_ID) return reinterpret_cast<jack::Port*>(&server->midi_port_tag);
    if (id == OTHER_ID) return reinterpret_cast<jack::Port*>(&server->other_port_tag);
    return static_cast<jack::Port*>(nullptr);
  };
  a.last_frame_time = [](const jack::Client*) { return server->frame_time; };
  a.activate = [](jack::Client*) {
    ++server->activations;
    return 0;
  };
  a.deactivate = [](jack::Client*) { return 0; };
  a.connect = [](jack::Client*, const char*, const char*) { return 0; };
  a.get_ports = [](jack::Client*, const char*, const char*, unsigned long) -> const char** {
    return nullptr;
  };
  a.free = [](void*) {};
  a.midi_get_event_count = [](void*) { return static_cast<uint32_t>(server->midi.size()); };
  a.midi_event_get = [](jack::MidiEvent* e, void*, uint32_t i) {
    auto& [time, bytes] = server->midi[i];
    *e = {time, bytes.size(), bytes.data()};
    return 0;
  };
  a.port_type_get_buffer_size = [](jack::Client*, const char*) { return server->midi_buffer_bytes; };
  return a;
}

/// Plays what each period hands over in order, as the synthesizer does: keys sound until their note-off
/// (or the pedal's lift), and all notes off ends every key, lifts the pedal and centres the bend.
class Player final : public AudioCallback {
 public:
  void render(float*, float*, uint32_t frames, std::span<const NoteEvent> events) noexcept override {
    for (const NoteEvent& ev : events) {
      if (ev.kind == NoteEventKind::NoteOn) sounding.insert(ev.key);
      if (ev.kind == NoteEventKind::NoteOff && !pedal) sounding.erase(ev.key);
      if (ev.kind == NoteEventKind::PitchBend) bend = ev.value;
      if (ev.kind == NoteEventKind::ControlChange && ev.key == kSustainPedal) pedal = ev.value >= 0.5f;
      if (ev.kind == NoteEventKind::ControlChange && ev.key == kAllNotesOff) {
        sounding.clear();
        pedal = false;
        bend = 0.5f;
      }
      if (ev.kind == NoteEventKind::ControlChange && ev.key == 1) ++mod_wheel;
    }
    rendered += frames;
  }
  bool at_rest() const { return sounding.empty() && !pedal && bend == 0.5f; }
  std::set<int> sounding;
  bool pedal = false;
  float bend = 0.5f;
  int mod_wheel = 0;
  std::atomic<uint64_t> rendered{0};
};

TEST(JackBackend, ACrowdedPeriodEndsEveryNoteItStarted) {
  struct Case {
    const char* name;
    size_t port_bytes;
    int notes;
    int controllers;  // mod wheel moves between the note-ons and the note-offs
    int min_mod_wheel;
  };
  const Case cases[] = {
      // A server's usual 32 KB: every event of 100 notes and 600 controller moves arrives.
      {"700 events, usual port", 32768, 100, 600, 600},
      // A port reported smaller than what comes: controller moves give way to the note-offs.
      {"700 events, 4 KB port", 4096, 100, 600, 512 - 200},
      // More note events than room: what cannot be kept ends in all notes off.
      {"600 notes, 4 KB port", 4096, 300, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer fake;
    fake.midi_buffer_bytes = c.port_bytes;
    server = &fake;
    const jack::Api api = fake_api();
    RunnerOptions options;
    options.connect_jack_midi_input = false;
    auto backend = open_jack_backend(api, options);
    ASSERT_TRUE(backend) << backend.error();
    Player player;
    ASSERT_TRUE((*backend)->start(player));
    ASSERT_NE(fake.process, nullptr);

    uint32_t t = 0;
    for (int k = 0; k < c.notes; ++k)
      fake.midi.push_back({t++, {0x90, static_cast<unsigned char>(k % 128), 100}});
    for (int k = 0; k < c.controllers; ++k)
      fake.midi.push_back({t++, {0xB0, 1, static_cast<unsigned char>(k % 128)}});
    for (int k = 0; k < c.notes; ++k)
      fake.midi.push_back({t++, {0x80, static_cast<unsigned char>(k % 128), 0}});
    fake.process(1024, fake.process_arg);

    EXPECT_TRUE(player.sounding.empty()) << player.sounding.size() << " keys still sound";
    EXPECT_GE(player.mod_wheel, c.min_mod_wheel);
    (*backend)->stop();
    backend->reset();
    server = nullptr;
  }
}

/// The back-end on the stand-in server, started with a player.
struct OnFakeServer {
  OnFakeServer() {
    server = &fake;
    auto opened = open_jack_backend(api, RunnerOptions{});
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return;
    backend = std::move(*opened);
    EXPECT_TRUE(backend->start(player));
  }
  ~OnFakeServer() {
    backend.reset();
    server = nullptr;
  }
  /// A key, the pedal and a bend held from the source.
  void hold_note_pedal_and_bend() {
    fake.midi = {{0, {0x90, 60, 100}}, {1, {0xB0, kSustainPedal, 127}}, {2, {0xE0, 0, 100}}};
    fake.cycle();
    fake.midi.clear();
  }

  /// Whether `done` came true within ten seconds.
  template <typename Done>
  static bool wait_for(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  }

  FakeServer fake;
  jack::Api api = fake_api();
  Player player;
  std::unique_ptr<AudioBackend> backend;
};

TEST(JackBackend, LostEventsReleaseEveryVoiceThePedalAndTheBend) {
  struct Case {
    const char* name;
    void (*happen)(FakeServer&);
    bool releases;
  };
  const Case cases[] = {
      {"the source disconnects", [](FakeServer& s) { s.connect(SOURCE_ID, MIDI_IN_ID, 0, s.connect_arg); },
       true},
      {"the source dies (its ports go, each disconnected)",
       [](FakeServer& s) { s.connect(MIDI_IN_ID, SOURCE_ID, 0, s.connect_arg); }, true},
      {"a port of someone else disconnects",
       [](FakeServer& s) { s.connect(SOURCE_ID, OTHER_ID, 0, s.connect_arg); }, false},
      {"another source connects", [](FakeServer& s) { s.connect(OTHER_ID, MIDI_IN_ID, 1, s.connect_arg); },
       false},
      {"the clock goes on for a second without the client (a stall)",
       [](FakeServer& s) { s.frame_time += 48000; }, true},
      {"the clock slips a cycle on, as at an xrun", [](FakeServer& s) { s.frame_time += 1024; }, false},
      {"the clock slips a cycle back", [](FakeServer& s) { s.frame_time -= 1024; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnFakeServer run;
    ASSERT_TRUE(run.backend);
    ASSERT_NE(run.fake.connect, nullptr);
    run.hold_note_pedal_and_bend();
    run.fake.cycle();  // steady periods release nothing
    ASSERT_FALSE(run.player.at_rest());
    c.happen(run.fake);
    run.fake.cycle();
    EXPECT_EQ(run.player.at_rest(), c.releases);
  }
}

TEST(JackBackend, AServerThatDiesIsSaidPlayedOnWithoutAndRejoined) {
  OnFakeServer run;
  ASSERT_TRUE(run.backend);
  run.hold_note_pedal_and_bend();
  EXPECT_TRUE(run.backend->notice().empty());

  run.fake.up = false;
  run.fake.shutdown(run.fake.shutdown_arg);
  // Said at once; the periods go on without the server and come to rest.
  ASSERT_TRUE(run.wait_for([&] { return run.backend->notice() == SERVER_STOPPED; }));
  const uint64_t rendered = run.player.rendered;
  ASSERT_TRUE(run.wait_for([&] { return run.player.rendered > rendered; }));

  // Back at another rate, which would play every note out of tune: not rejoined, still said.
  run.fake.process = nullptr;
  run.fake.rate = 44100;
  const int opened = run.fake.opens;
  run.fake.up = true;
  ASSERT_TRUE(run.wait_for([&] { return run.fake.opens >= opened + 2; }));
  EXPECT_EQ(run.fake.activations, 1);
  EXPECT_EQ(run.backend->notice(), SERVER_STOPPED);

  // Back at its rate: the client is made again and plays through the server's thread, its word
  // taken back.
  run.fake.rate = 48000;
  ASSERT_TRUE(run.wait_for([&] { return run.backend->notice().empty() && run.fake.activations == 2; }));
  EXPECT_TRUE(run.player.at_rest());
  ASSERT_NE(run.fake.process, nullptr);
  run.fake.midi = {{0, {0x90, 64, 100}}};
  run.fake.cycle();
  EXPECT_EQ(run.player.sounding, std::set<int>{64});
}

TEST(JackBackend, ConnectionNewsWhileTheServerDiesAndReturnsFindsTheClientItBelongsTo) {
  OnFakeServer run;
  ASSERT_TRUE(run.backend);
  ASSERT_NE(run.fake.connect, nullptr);
  // The library's notification thread: ports of others come and go all the while.
  const jack::PortConnectCallback connect = run.fake.connect;
  void* const connect_arg = run.fake.connect_arg;
  std::atomic<bool> notifying{true};
  std::thread notifier([&] {
    while (notifying) connect(SOURCE_ID, OTHER_ID, 0, connect_arg);
  });
  run.fake.up = false;
  run.fake.shutdown(run.fake.shutdown_arg);
  EXPECT_TRUE(run.wait_for([&] { return run.backend->notice() == SERVER_STOPPED; }));
  run.fake.up = true;
  EXPECT_TRUE(run.wait_for([&] { return run.backend->notice().empty() && run.fake.activations == 2; }));
  notifying = false;
  notifier.join();

  // The news of the client that rejoined still reaches it.
  run.hold_note_pedal_and_bend();
  ASSERT_FALSE(run.player.at_rest());
  connect(SOURCE_ID, MIDI_IN_ID, 0, connect_arg);
  run.fake.cycle();
  EXPECT_TRUE(run.player.at_rest());
}

}  // namespace
}  // namespace qlr::fw::standalone
