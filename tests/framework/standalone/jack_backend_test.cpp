// The JACK back-end over a stand-in function table: what one period's MIDI port brings reaches the
// plug-in, however crowded the period.

#include <gtest/gtest.h>

#include <array>
#include <set>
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
  std::vector<std::pair<uint32_t, std::array<unsigned char, 3>>> midi;  // (frame, message)
  std::array<float, 1024> left{}, right{};
  int midi_port_tag = 0;
};
FakeServer* server = nullptr;

jack::Client* open_client(const char*, int, int*, ...) { return reinterpret_cast<jack::Client*>(server); }

jack::Api fake_api() {
  jack::Api a;
  a.client_open = open_client;
  a.client_close = [](jack::Client*) { return 0; };
  a.get_sample_rate = [](jack::Client*) -> jack::nframes_t { return 48000; };
  a.get_buffer_size = [](jack::Client*) -> jack::nframes_t { return 1024; };
  a.port_register = [](jack::Client*, const char* name, const char*, unsigned long, unsigned long) {
    const std::string n(name);
    if (n == "out_left") return reinterpret_cast<jack::Port*>(server->left.data());
    if (n == "out_right") return reinterpret_cast<jack::Port*>(server->right.data());
    return reinterpret_cast<jack::Port*>(&server->midi_port_tag);
  };
  a.port_get_buffer = [](jack::Port* p, jack::nframes_t) { return static_cast<void*>(p); };
  a.port_name = [](const jack::Port*) { return "port"; };
  a.set_process_callback = [](jack::Client*, jack::ProcessCallback cb, void* arg) {
    server->process = cb;
    server->process_arg = arg;
    return 0;
  };
  a.on_shutdown = [](jack::Client*, jack::ShutdownCallback, void*) {};
  a.activate = [](jack::Client*) { return 0; };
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

/// Plays what each period hands over in order, as a synthesizer would, and keeps the keys sounding.
class Player final : public AudioCallback {
 public:
  void render(float*, float*, uint32_t, std::span<const NoteEvent> events) noexcept override {
    for (const NoteEvent& ev : events) {
      if (ev.kind == NoteEventKind::NoteOn) sounding.insert(ev.key);
      if (ev.kind == NoteEventKind::NoteOff) sounding.erase(ev.key);
      if (ev.kind == NoteEventKind::ControlChange && ev.key == kAllNotesOff) sounding.clear();
      if (ev.kind == NoteEventKind::ControlChange && ev.key == 1) ++mod_wheel;
    }
  }
  std::set<int> sounding;
  int mod_wheel = 0;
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

}  // namespace
}  // namespace qlr::fw::standalone
