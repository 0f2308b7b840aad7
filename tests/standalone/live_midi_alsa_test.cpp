// The live MIDI input on the ALSA sequencer: event conversion, a missing sequencer, and notes from a
// virtual port named on the command line reaching the synthesizer's output.

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <tuple>
#include <vector>

#include "common/denormals.hpp"
#include "core/standalone_mode.hpp"
#include "core/synth_plugin.hpp"
#include "core_standalone/alsa_midi.hpp"
#include "core_standalone/standalone_cli.hpp"
#include "files/temp_env.hpp"

namespace qlr::core {
namespace {

void quiet(const char*, int, const char*, int, const char*, ...) {}

/// A sequencer client of the test with one readable port, like a keyboard program's.
class VirtualKeyboard {
 public:
  VirtualKeyboard() {
    // Set before the open, so that a machine without a sequencer fails without ALSA printing to
    // standard error. The handler is process-wide and stays set after this object is gone.
    snd_lib_error_set_handler(&quiet);
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
      seq_ = nullptr;
      return;
    }
    snd_seq_set_client_name(seq_, "qlr-test-keyboard");
    // Other clients can subscribe to the port only with both READ and SUBS_READ. A failure gives a
    // negative number, which usable() catches.
    port_ = snd_seq_create_simple_port(seq_, "keys", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  }
  ~VirtualKeyboard() {
    if (seq_) snd_seq_close(seq_);
  }
  bool usable() const { return seq_ && port_ >= 0; }

  void note(std::uint8_t key, std::uint8_t velocity) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_source(&ev, static_cast<unsigned char>(port_));
    // Addressed to the port's subscribers: a note sent before the input has connected reaches
    // nobody.
    snd_seq_ev_set_subs(&ev);
    // No queue and, with the direct output below, no output buffer, so the note leaves at once and
    // needs no drain.
    snd_seq_ev_set_direct(&ev);
    snd_seq_ev_set_noteon(&ev, 0, key, velocity);
    snd_seq_event_output_direct(seq_, &ev);
  }

 private:
  snd_seq_t* seq_ = nullptr;
  int port_ = -1;
};

snd_seq_event_t seq_event(snd_seq_event_type_t type) {
  snd_seq_event_t ev{};
  ev.type = type;
  return ev;
}

TEST(AlsaMidi, SequencerEventsBecomeCompleteMidiMessages) {
  struct Case {
    snd_seq_event_t ev;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto note = seq_event(SND_SEQ_EVENT_NOTEON);
  // Channel, key, velocity. The channel goes into the low half of the status byte, so note-on 0x90
  // on channel 9 becomes 0x99.
  note.data.note = {9, 60, 100, 0, 0};
  cases.push_back({note, {0x99, 60, 100}});
  note.type = SND_SEQ_EVENT_NOTEOFF;
  cases.push_back({note, {0x89, 60, 100}});
  note.type = SND_SEQ_EVENT_KEYPRESS;
  cases.push_back({note, {0xA9, 60, 100}});
  auto control = seq_event(SND_SEQ_EVENT_CONTROLLER);
  control.data.control.channel = 2;
  control.data.control.param = 64;
  control.data.control.value = 127;
  cases.push_back({control, {0xB2, 64, 127}});
  // The event is reused: channel 2 stays, and param still holds 64 but must not show up, as
  // program change and channel pressure carry one data byte, taken from value.
  control.type = SND_SEQ_EVENT_PGMCHANGE;
  control.data.control.value = 5;
  cases.push_back({control, {0xC2, 5}});
  control.type = SND_SEQ_EVENT_CHANPRESS;
  cases.push_back({control, {0xD2, 5}});
  // The sequencer's bend is centred on 0.
  control.type = SND_SEQ_EVENT_PITCHBEND;
  // The bend is shifted by 8192 and split into two 7-bit halves, low first: 0 becomes 8192, sent
  // as 0x00 0x40, and 8191 becomes 16383, sent as 0x7F 0x7F.
  for (const auto& [value, lsb, msb] : {std::tuple{-8192, 0, 0}, {0, 0, 0x40}, {8191, 0x7F, 0x7F}}) {
    control.data.control.value = value;
    cases.push_back({control, {0xE2, static_cast<std::uint8_t>(lsb), static_cast<std::uint8_t>(msb)}});
  }
  // A field out of its range makes no message at all.
  for (const int value : {9000, -8193}) {
    // Shifted by 8192 these are 17192 and -1, outside the 14-bit range 0 to 16383.
    control.data.control.value = value;
    cases.push_back({control, {}});
  }
  // Each row breaks one limit and keeps the rest valid: keys and velocities end at 127, channels
  // at 15.
  for (const auto& [type, channel, key, velocity] : {std::tuple{SND_SEQ_EVENT_NOTEON, 0, 200, 100},
                                                     {SND_SEQ_EVENT_NOTEON, 0, 60, 128},
                                                     {SND_SEQ_EVENT_NOTEOFF, 16, 60, 0},
                                                     {SND_SEQ_EVENT_KEYPRESS, 0, 128, 5}}) {
    auto bad = seq_event(type);
    bad.data.note = {static_cast<unsigned char>(channel), static_cast<unsigned char>(key),
                     static_cast<unsigned char>(velocity), 0, 0};
    cases.push_back({bad, {}});
  }
  for (const auto& [type, channel, param, value] : {std::tuple{SND_SEQ_EVENT_CONTROLLER, 0u, 1u, 128},
                                                    {SND_SEQ_EVENT_CONTROLLER, 0u, 200u, 5},
                                                    {SND_SEQ_EVENT_CONTROLLER, 0u, 1u, -1},
                                                    {SND_SEQ_EVENT_PGMCHANGE, 0u, 0u, 128},
                                                    {SND_SEQ_EVENT_CHANPRESS, 17u, 0u, 5}}) {
    auto bad = seq_event(type);
    bad.data.control.channel = static_cast<unsigned char>(channel);
    bad.data.control.param = param;
    bad.data.control.value = value;
    cases.push_back({bad, {}});
  }
  cases.push_back({seq_event(SND_SEQ_EVENT_SYSEX), {}});
  cases.push_back({seq_event(SND_SEQ_EVENT_CLOCK), {}});
  cases.push_back({seq_event(SND_SEQ_EVENT_SENSING), {}});

  for (const auto& c : cases) {
    std::array<std::uint8_t, 3> out{};
    const std::size_t n = alsa_event_to_midi(c.ev, out);
    // Only the first n bytes are the message; a two-byte one leaves the last element of out
    // unused.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), c.bytes)
        << "event type " << int(c.ev.type) << " value " << c.ev.data.control.value;
  }
}

/// The plug-in object as the standalone builds it, in a private data folder.
class AlsaLiveInput : public ::testing::Test {
 protected:
  AlsaLiveInput() { env_.set("APPDATA", appdata_.path().string()); }
  // Undoes start() in reverse: the plug-in goes first, while the state it was built with is still
  // there, then the process-wide settings that later tests would inherit.
  ~AlsaLiveInput() override {
    plugin_.reset();
    set_live_midi_setup({});
    set_standalone_mode(false);
    reset_cli_midi_input_for_tests();
  }

  /// Starts the way "quillora_v2_standalone --midi-input <name>" does, up to the initialisation.
  void start(const std::string& name) {
    auto args = prepare_standalone_args({"quillora_v2_standalone", "--midi-input", name},
                                        {files::load_prefs, [] { return std::optional<float>(); }, nullptr});
    ASSERT_TRUE(args) << args.error();
    install_standalone_live_midi();
    plugin_ = plugin_default();
    InitContext ctx;
    ASSERT_TRUE(plugin_->plugin_initialize(AudioLayout{}, BufferConfig{48000.0f, true}, ctx));
  }

  MidiInputStatus status() {
    // Held until the status has been copied out, so callers read their copy without the lock.
    std::lock_guard lock(plugin_->live_midi_input()->mutex);
    return plugin_->live_midi_input()->input.midi_input_status();
  }

  /// Largest magnitude of one 256-frame block.
  float block_peak() {
    std::vector<float> l(256), r(256);
    float* ch[2] = {l.data(), r.data()};
    ScopedFlushToZero ftz;
    // Each call moves the synthesizer on by 256 frames, about 5.3 ms at 48000 Hz.
    plugin_->plugin_process(ProcessBuffer{ch, 256}, ProcessContext{});
    float peak = 0.0f;
    for (float v : l) peak = std::max(peak, std::fabs(v));
    return peak;
  }

  // Declared first and so destroyed last: the folder outlives the environment change and the
  // plug-in.
  qlr::testing::TempDir appdata_;
  qlr::testing::ScopedEnv env_;
  std::unique_ptr<SynthPlugin> plugin_;
};

TEST_F(AlsaLiveInput, WithoutASequencerTheInputFailsWithTheReasonAndTheProgramGoesOn) {
  // The temporary keyboard is closed again at the end of this condition, before start() runs.
  if (VirtualKeyboard().usable()) GTEST_SKIP() << "this machine has an ALSA sequencer";
  start("qlr-test-keyboard:keys");
  const MidiInputStatus s = status();
  EXPECT_EQ(s.state.kind, MidiInputState::Kind::Error);
  EXPECT_EQ(midi_status_text(s).rfind("MIDI connection failed: the ALSA sequencer cannot be opened: ", 0), 0u)
      << midi_status_text(s);
}

TEST_F(AlsaLiveInput, NotesFromAVirtualPortNamedOnTheCommandLinePlay) {
  // The port must exist before start(), because the connection is expected right after it, with no
  // waiting.
  VirtualKeyboard keyboard;
  if (!keyboard.usable()) GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine";
  start(alsa_midi_port_name("qlr-test-keyboard", "keys"));
  ASSERT_EQ(status().state.kind, MidiInputState::Kind::Connected) << midi_status_text(status());
  // Silence before the note, so that a sound below can be put down to it.
  ASSERT_EQ(block_peak(), 0.0f);

  keyboard.note(60, 100);
  // The sequencer delivers on its own thread: give it up to two seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  float peak = 0.0f;
  // Blocks have to be processed while waiting, since a note is heard only in a block rendered
  // after it arrives. The first nonzero peak ends the loop.
  while (peak == 0.0f && std::chrono::steady_clock::now() < until) {
    peak = block_peak();
    if (peak == 0.0f) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(peak, 0.0f) << "the note never sounded";
  keyboard.note(60, 0);
  // Done here because keyboard, a local, would otherwise be destroyed before the fixture's
  // plug-in.
  plugin_.reset();  // closes the port and ends its thread
}

}  // namespace
}  // namespace qlr::core
