// The built plug-in library's output and host traffic around a restore, the way a DAW meets them: an
// audio thread renders blocks at the device's pace while the main thread restores another sound, and a
// host that marks its project edited at any value report from the plug-in opens and restores a project.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/clap/abi.hpp"
#include "integration/host_streams.hpp"

namespace {

using qlr::test::Events;
using qlr::test::host_id;
using qlr::test::Stream;

using namespace std::chrono_literals;

const clap_plugin_factory_t* output_factory() {
  static void* handle = dlopen(QLR_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
  static const auto* entry = [] {
    auto* found = handle ? static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry")) : nullptr;
    if (found) found->init(QLR_CLAP_PATH);
    return found;
  }();
  return entry ? static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID))
               : nullptr;
}

constexpr double kOutRate = 48000.0;
constexpr uint32_t kOutBlock = 256;

// The host side: everything a plug-in can tell a host that a host may take for the user's edit.
struct TellingHost {
  std::atomic<int> callbacks{0};
  int rescans = 0;
  int latency_changes = 0;
  int restarts = 0;
  int flush_requests = 0;
  clap_host_params_t params{[](const clap_host_t* h, uint32_t) { of(h).rescans++; },
                            [](const clap_host_t*, clap_id, uint32_t) {},
                            [](const clap_host_t* h) { of(h).flush_requests++; }};
  clap_host_latency_t latency{[](const clap_host_t* h) { of(h).latency_changes++; }};
  clap_host_t host{CLAP_VERSION,
                   this,
                   "telling host",
                   "tests",
                   "",
                   "1.0",
                   [](const clap_host_t* h, const char* id) -> const void* {
                     if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &of(h).params;
                     if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &of(h).latency;
                     return nullptr;
                   },
                   [](const clap_host_t* h) { of(h).restarts++; },
                   [](const clap_host_t*) {},
                   [](const clap_host_t* h) { of(h).callbacks++; }};
  static TellingHost& of(const clap_host_t* h) { return *static_cast<TellingHost*>(h->host_data); }
};

// Counts the parameter value and gesture events the plug-in writes to the host.
struct OutCounter {
  std::atomic<int> events{0};
  clap_output_events_t list{this, [](const clap_output_events_t* o, const clap_event_header_t* h) {
                              if (h->type == CLAP_EVENT_PARAM_VALUE ||
                                  h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                                  h->type == CLAP_EVENT_PARAM_GESTURE_END)
                                static_cast<OutCounter*>(o->ctx)->events++;
                              return true;
                            }};
};

struct OutputPlugin {
  TellingHost host;
  OutCounter out;
  const clap_plugin_t* p =
      output_factory()->create_plugin(output_factory(), &host.host, "com.orvendel.quillora-v2");
  bool active = false;

  explicit OutputPlugin(bool activate_now = true) {
    p->init(p);
    if (activate_now) activate();
  }
  ~OutputPlugin() {
    if (active) {
      p->stop_processing(p);
      p->deactivate(p);
    }
    p->destroy(p);
  }
  void activate() {
    ASSERT_TRUE(p->activate(p, kOutRate, 1, 4096));
    ASSERT_TRUE(p->start_processing(p));
    active = true;
  }
  const clap_plugin_state_t* state() const {
    return static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
  }
  const clap_plugin_params_t* params() const {
    return static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
  }
  std::string save() {
    Stream s;
    EXPECT_TRUE(state()->save(p, &s.out));
    return s.bytes;
  }
  bool load(const std::string& bytes) {
    Stream s;
    s.bytes = bytes;
    return state()->load(p, &s.in);
  }
  // Sets a parameter through the host's flush, as a host's own control does outside a block.
  void set(const char* id, double v) {
    clap_event_param_value_t ev{};
    ev.header = {sizeof(ev), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    ev.param_id = host_id(id);
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = v;
    Events events;
    events.add(ev);
    params()->flush(p, &events.list, &out.list);
  }
  void flush() { params()->flush(p, nullptr, &out.list); }
  double value(const char* id) {
    double v = -99.0;
    EXPECT_TRUE(params()->get_value(p, host_id(id), &v)) << id;
    return v;
  }
  void process(float* left, float* right, Events* events = nullptr) {
    float* channels[2] = {left, right};
    clap_audio_buffer_t buffer{channels, nullptr, 2, 0, 0};
    clap_process_t proc{};
    proc.frames_count = kOutBlock;
    proc.audio_outputs = &buffer;
    proc.audio_outputs_count = 1;
    proc.in_events = events ? &events->list : nullptr;
    proc.out_events = &out.list;
    EXPECT_EQ(p->process(p, &proc), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
  }
  void main_thread_callbacks() {
    if (host.callbacks.exchange(0) > 0) p->on_main_thread(p);
  }
};

clap_event_note_t key_on(int16_t key) {
  clap_event_note_t e{};
  e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
  e.note_id = -1;
  e.key = key;
  e.channel = 0;
  e.velocity = 1.0;
  return e;
}

// A saved state whose sound differs from the default: OSC 1 an octave up.
std::string octave_up_state() {
  OutputPlugin maker;
  maker.set("osc-octave_1", 1.0);
  return maker.save();
}

// The longest run of samples that are exactly 0 in [from, to).
std::size_t longest_zero_run(const std::vector<float>& v, std::size_t from, std::size_t to) {
  std::size_t longest = 0, run = 0;
  for (std::size_t i = from; i < to && i < v.size(); ++i) {
    run = v[i] == 0.0f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Frequency from the rising zero crossings in [from, to), interpolated between samples.
double crossing_frequency(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (std::size_t i = from + 1; i < to && i < v.size(); ++i) {
    if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + v[i - 1] / (v[i - 1] - v[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * kOutRate / (last - first) : 0.0;
}

// A held A4 while the main thread restores the octave-up sound, eight times, with the audio thread at
// the device's pace: the crossfade dips along its ramp and comes back an octave up, and the output never
// holds silence (the frame at the bottom of the dip is the one exact zero a crossfade has).
TEST(ClapOutput, ARestoreWhilePlayingNeverDropsOut) {
  const std::string octave_up = octave_up_state();
  constexpr uint32_t kBlocks = 160;  // 0.85 s: the restore after 0.16 s, its 100 ms crossfade, the new sound
  for (int run = 0; run < 8; ++run) {
    OutputPlugin playing;
    std::vector<float> output(kBlocks * kOutBlock, 0.0f);
    std::atomic<uint32_t> done{0};
    std::thread audio([&] {
      std::vector<float> right(kOutBlock);
      Events a4;
      a4.add(key_on(69));
      const auto period = std::chrono::duration<double>(kOutBlock / kOutRate);
      const auto start = std::chrono::steady_clock::now();
      for (uint32_t b = 0; b < kBlocks; ++b) {
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * b));
        playing.process(output.data() + b * kOutBlock, right.data(), b == 0 ? &a4 : nullptr);
        done.store(b + 1);
      }
    });
    while (done.load() < 30) std::this_thread::sleep_for(1ms);
    const uint32_t restored_at = done.load();
    ASSERT_TRUE(playing.load(octave_up)) << "run " << run;
    while (done.load() < kBlocks) {
      playing.main_thread_callbacks();
      std::this_thread::sleep_for(2ms);
    }
    audio.join();
    playing.main_thread_callbacks();

    for (float s : output) ASSERT_TRUE(std::isfinite(s)) << "run " << run;
    // The note has sounded for a while by the restore; from then to the end nothing falls silent.
    const std::size_t from = (restored_at - 4) * kOutBlock;
    EXPECT_LE(longest_zero_run(output, from, output.size()), 2u)
        << "run " << run << ", restored at block " << restored_at;
    EXPECT_NEAR(crossing_frequency(output, output.size() - 40 * kOutBlock, output.size()), 864.0, 1.0)
        << "run " << run << ": the restored sound plays after the crossfade";
  }
}

// A project with a sound other than the default opened (restored before activation, and while active
// as a host does at a project's load), and a preset restored while a key plays: the plug-in tells the
// host nothing a host reads as the user's edit (no values rescan, no value or gesture event, no latency
// change, no restart), and the host reads the restored values itself.
TEST(ClapOutput, ARestoreTellsTheHostNothingItTakesForAnEdit) {
  const std::string octave_up = octave_up_state();
  enum class When { BeforeActivation, Active, WhilePlaying };
  const struct {
    const char* name;
    When when;
  } cases[] = {{"restored before activation", When::BeforeActivation},
               {"restored while active", When::Active},
               {"restored while a key plays", When::WhilePlaying}};
  for (const auto& c : cases) {
    OutputPlugin in(c.when != When::BeforeActivation);
    std::vector<float> left(kOutBlock), right(kOutBlock);
    Events a4;
    a4.add(key_on(69));
    if (c.when == When::WhilePlaying) {
      for (int b = 0; b < 20; ++b) in.process(left.data(), right.data(), b == 0 ? &a4 : nullptr);
    }
    const int out_before = in.out.events.load();
    ASSERT_TRUE(in.load(octave_up)) << c.name;
    if (c.when == When::BeforeActivation) in.activate();
    for (int b = 0; b < 60; ++b) {
      in.process(left.data(), right.data());
      in.flush();
      in.main_thread_callbacks();
    }
    EXPECT_EQ(in.value("osc-octave_1"), 1.0) << c.name;
    EXPECT_EQ(in.host.rescans, 0) << c.name;
    EXPECT_EQ(in.out.events.load() - out_before, 0) << c.name;
    EXPECT_EQ(in.host.latency_changes, 0) << c.name;
    EXPECT_EQ(in.host.restarts, 0) << c.name;
    EXPECT_EQ(in.host.flush_requests, 0) << c.name;
  }
}

}  // namespace
