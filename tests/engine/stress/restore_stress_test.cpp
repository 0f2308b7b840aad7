// A host that restores while the plug-in plays, through the CLAP wrapper as a host drives it:
//   - the audio thread renders block after block with notes and wildcard note-offs, under the
//     allocation and lock trap, into buffers filled with a value no output can take;
//   - the main thread restores two saved sounds in turn, as fast as a host could, and answers the
//     plug-in's callback requests, which free what the audio thread installed.
// Every block must be written, and the audio thread must neither allocate, free nor lock. The run
// lasts QLR_STRESS_SECONDS (a fraction of a second by default; `make tsan` runs it for seconds under
// ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/synth/identity.hpp"
#include "app/synth/synth_hooks.hpp"
#include "common/denormals.hpp"
#include "engine/alloc_trap.hpp"
#include "files/temp_env.hpp"
#include "framework/clap/wrapper.hpp"
#include "framework/params/host_params.hpp"
#include "integration/host_streams.hpp"

namespace qlr {
namespace {

using namespace std::chrono_literals;

double stress_seconds() {
  const char* v = std::getenv("QLR_STRESS_SECONDS");
  const double s = v ? std::atof(v) : 0.0;
  return s > 0.0 ? s : 0.3;
}

constexpr float kSentinel = 7.0f;
constexpr uint32_t kFrames = 256;

struct Host {
  std::atomic<int> callbacks{0};
  clap_host_t host{CLAP_VERSION,
                   this,
                   "stress host",
                   "tests",
                   "",
                   "1",
                   [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                   [](const clap_host_t*) {},
                   [](const clap_host_t*) {},
                   [](const clap_host_t* h) { static_cast<Host*>(h->host_data)->callbacks++; }};
};

// A fixed list of up to four note events, built before the trap is armed.
struct NoteList {
  clap_event_note_t events[4]{};
  uint32_t count = 0;
  clap_input_events_t list{
      this, [](const clap_input_events_t* l) { return static_cast<const NoteList*>(l->ctx)->count; },
      [](const clap_input_events_t* l, uint32_t i) {
        return &static_cast<const NoteList*>(l->ctx)->events[i].header;
      }};
  void add(uint16_t type, uint32_t time, int16_t key, int16_t channel) {
    clap_event_note_t& e = events[count++];
    e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    e.note_id = -1;
    e.port_index = 0;
    e.key = key;
    e.channel = channel;
    e.velocity = 0.8;
  }
};

using test::Stream;

struct AudioResult {
  engine::testing::TrapCounts trap;
  uint64_t blocks = 0;
  uint64_t untouched = 0;
};

void audio_thread(const clap_plugin_t* p, const std::atomic<bool>& stop, AudioResult& result) {
  std::vector<float> left(kFrames), right(kFrames);
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
  // Four patterns in turn: a chord struck, one key released, all notes off, nothing.
  NoteList patterns[4];
  patterns[0].add(CLAP_EVENT_NOTE_ON, 0, 60, 0);
  patterns[0].add(CLAP_EVENT_NOTE_ON, 10, 64, 0);
  patterns[0].add(CLAP_EVENT_NOTE_ON, 20, 67, 1);
  patterns[1].add(CLAP_EVENT_NOTE_OFF, 100, 64, 0);
  patterns[2].add(CLAP_EVENT_NOTE_OFF, 5, -1, -1);
  clap_process_t proc{};
  proc.frames_count = kFrames;
  proc.audio_outputs = &out;
  proc.audio_outputs_count = 1;
  engine::testing::AllocTrap trap;
  for (uint64_t n = 0; !stop.load(std::memory_order_acquire); ++n) {
    std::fill(left.begin(), left.end(), kSentinel);
    std::fill(right.begin(), right.end(), kSentinel);
    proc.in_events = &patterns[(n / 3) % 4].list;
    p->process(p, &proc);
    for (uint32_t i = 0; i < kFrames; ++i) {
      if (left[i] == kSentinel || right[i] == kSentinel) {
        ++result.untouched;
        break;
      }
    }
    ++result.blocks;
  }
  result.trap = trap.counts();
}

TEST(RestoreStress, RestoresWhilePlayingWriteEveryBlockAndNeverAllocateOnTheAudioThread) {
  qlr::testing::TempDir appdata;
  qlr::testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());
  env.set("LOCALAPPDATA", appdata.path().string());

  Host host;
  const fw::clap::Descriptor desc(app::plugin_identity());
  const std::shared_ptr<SynthParams> set = params_default();
  const clap_plugin_t* p =
      fw::clap::create_instance(&host.host, desc.get(), std::make_unique<app::SynthHooks>(set));
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->init(p));
  ASSERT_TRUE(p->activate(p, 48000.0, 1, 512));
  ASSERT_TRUE(p->start_processing(p));
  const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
  const auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
  ASSERT_NE(state, nullptr);
  ASSERT_NE(params, nullptr);

  // Three sounds: the default; one with oscillator 2 on, an octave up and unison, playing a custom
  // wavetable, with an LFO wavetable: its banks go in with it and come back when the default replaces it;
  // and one with a table of 16 frames, large enough to be read and given its banks on a thread of its
  // own while the next restore and the blocks go on.
  Stream sounds[3];
  ASSERT_TRUE(state->save(p, &sounds[0].out));
  struct {
    const char* id;
    double value;
  } changes[] = {{"osc-on_2", 1.0}, {"osc-octave_2", 1.0}, {"osc-uni-voices_2", 3.0}};
  for (const auto& c : changes) {
    clap_event_param_value_t ev{};
    ev.header = {sizeof(ev), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    ev.param_id = framework::host_param_id(c.id);
    ev.note_id = -1;
    ev.value = c.value;
    struct One {
      const clap_event_param_value_t* e;
      clap_input_events_t list{
          this, [](const clap_input_events_t*) { return 1u; },
          [](const clap_input_events_t* l, uint32_t) { return &static_cast<const One*>(l->ctx)->e->header; }};
    } one{&ev};
    params->flush(p, &one.list, nullptr);
  }
  {
    auto sound = set->engine_state.write();
    sound->custom_wavetables[0] = SampleList(2 * 2048, 0.25f);
    sound->quick[1].wavetable_idx = 4;
    sound->lfo_wavetables[2] = SampleList(2048, -0.5f);
  }
  ASSERT_TRUE(state->save(p, &sounds[1].out));
  {
    auto sound = set->engine_state.write();
    SampleList frames(16 * 2048);
    for (std::size_t i = 0; i < frames.size(); ++i)
      frames[i] = static_cast<float>(i % 2048) / 2048.0f * 0.987654f - 0.4321f;
    sound->custom_wavetables[1] = std::move(frames);
    sound->quick[0].wavetable_idx = 5;
  }
  ASSERT_TRUE(state->save(p, &sounds[2].out));
  ASSERT_GT(sounds[2].bytes.size(), 256u * 1024u);

  std::atomic<bool> stop{false};
  AudioResult audio;
  std::thread a(audio_thread, p, std::cref(stop), std::ref(audio));
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(stress_seconds());
  uint64_t restores = 0;
  while (std::chrono::steady_clock::now() < until) {
    Stream s;
    s.bytes = sounds[restores % 3].bytes;
    ASSERT_TRUE(state->load(p, &s.in));
    ++restores;
    if (host.callbacks.exchange(0) > 0) p->on_main_thread(p);
    std::this_thread::sleep_for(500us);
  }
  stop.store(true, std::memory_order_release);
  a.join();
  if (host.callbacks.exchange(0) > 0) p->on_main_thread(p);

  EXPECT_GT(restores, 10u);
  EXPECT_GT(audio.blocks, 10u);
  EXPECT_EQ(audio.untouched, 0u) << "of " << audio.blocks << " blocks";
  EXPECT_EQ(audio.trap.allocations, 0u);
  EXPECT_EQ(audio.trap.frees, 0u);
  EXPECT_EQ(audio.trap.locks, 0u);
  p->stop_processing(p);
  p->deactivate(p);
  p->destroy(p);
}

}  // namespace
}  // namespace qlr
