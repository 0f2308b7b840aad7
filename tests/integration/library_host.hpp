#pragma once
// The built plug-in library in a host with no window, reached only through the C interface: its factory
// through dlopen, a host that counts what the plug-in tells it, an instance with the calls a host makes
// on its main and audio threads, and an audio thread that renders blocks at the device's pace. The
// program that includes it defines QLR_CLAP_PATH, the library's path, and links the loader and threads.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/clap/abi.hpp"
#include "integration/host_streams.hpp"

namespace qlr::test {

inline constexpr double kRate = 48000.0;
inline constexpr uint32_t kBlock = 256;

/// The library's plug-in factory, the library opened and its entry initialised once per process.
inline const clap_plugin_factory_t* library_factory() {
  static void* handle = dlopen(QLR_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
  static const auto* entry = [] {
    auto* found = handle ? static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry")) : nullptr;
    if (found) found->init(QLR_CLAP_PATH);
    return found;
  }();
  return entry ? static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID))
               : nullptr;
}

/// The host side: counts callback requests and everything else a plug-in can tell a host that a host
/// may take for the user's edit (values rescans, flush requests, latency changes, restarts).
struct CountingHost {
  std::atomic<int> callbacks{0};
  int rescans = 0;
  uint32_t rescan_flags = 0;
  int latency_changes = 0;
  int restarts = 0;
  int flush_requests = 0;
  clap_host_params_t params{[](const clap_host_t* h, uint32_t flags) {
                              ++of(h).rescans;
                              of(h).rescan_flags |= flags;
                            },
                            [](const clap_host_t*, clap_id, uint32_t) {},
                            [](const clap_host_t* h) { of(h).flush_requests++; }};
  clap_host_latency_t latency{[](const clap_host_t* h) { of(h).latency_changes++; }};
  int dirty_marks = 0;
  clap_host_state_t state{[](const clap_host_t* h) { of(h).dirty_marks++; }};
  clap_host_t host{CLAP_VERSION,
                   this,
                   "counting host",
                   "tests",
                   "",
                   "1.0",
                   [](const clap_host_t* h, const char* id) -> const void* {
                     if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &of(h).params;
                     if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &of(h).latency;
                     if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &of(h).state;
                     return nullptr;
                   },
                   [](const clap_host_t* h) { of(h).restarts++; },
                   [](const clap_host_t*) {},
                   [](const clap_host_t* h) { of(h).callbacks++; }};
  static CountingHost& of(const clap_host_t* h) { return *static_cast<CountingHost*>(h->host_data); }
};

/// Counts the parameter value and gesture events the plug-in writes to the host.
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

/// A note event with the host's note id -1, at frame 0.
inline clap_event_note_t note(uint16_t type, int16_t key, int16_t channel = 0) {
  clap_event_note_t e{};
  e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
  e.note_id = -1;
  e.key = key;
  e.channel = channel;
  e.velocity = 1.0;
  return e;
}

/// One instance of the plug-in in a CountingHost, at kRate in blocks of kBlock.
struct Plugin {
  CountingHost host;
  OutCounter out;
  const clap_plugin_t* p =
      library_factory()->create_plugin(library_factory(), &host.host, "com.orvendel.quillora-v2");
  bool active = false;

  /// `offline`: the host renders offline from the first activation on.
  explicit Plugin(bool activate_now = true, bool offline = false) {
    p->init(p);
    if (offline) {
      EXPECT_TRUE(ext<clap_plugin_render_t>(CLAP_EXT_RENDER)->set(p, CLAP_RENDER_OFFLINE));
    }
    if (activate_now) activate();
  }
  ~Plugin() {
    if (active) {
      p->stop_processing(p);
      p->deactivate(p);
    }
    p->destroy(p);
  }
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  void activate() {
    ASSERT_TRUE(p->activate(p, kRate, 1, 4096));
    ASSERT_TRUE(p->start_processing(p));
    active = true;
  }
  template <typename T>
  const T* ext(const char* id) const {
    return static_cast<const T*>(p->get_extension(p, id));
  }
  std::string save() {
    Stream s;
    EXPECT_TRUE(ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(p, &s.out));
    return s.bytes;
  }
  bool load(const std::string& bytes) {
    Stream s;
    s.bytes = bytes;
    return ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(p, &s.in);
  }
  /// What the host's main loop does when the plug-in asked for a callback.
  void main_thread_callbacks() {
    if (host.callbacks.exchange(0) > 0) p->on_main_thread(p);
  }
  double value(const char* id) {
    double v = -99.0;
    EXPECT_TRUE(ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->get_value(p, host_id(id), &v)) << id;
    return v;
  }
  /// Sets a parameter through the host's parameter flush, as a host's own control does outside a block.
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
    ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(p, &events.list, &out.list);
  }
  /// The host's parameter flush with no events of its own.
  void flush() { ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(p, nullptr, &out.list); }
  /// One block into `left` and `right`, which keep whatever the plug-in does not write.
  void process(float* left, float* right, Events* events = nullptr) {
    float* channels[2] = {left, right};
    clap_audio_buffer_t buffer{channels, nullptr, 2, 0, 0};
    clap_process_t proc{};
    proc.frames_count = kBlock;
    proc.audio_outputs = &buffer;
    proc.audio_outputs_count = 1;
    proc.in_events = events ? &events->list : nullptr;
    proc.out_events = &out.list;
    EXPECT_EQ(p->process(p, &proc), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
  }
  /// `blocks` blocks of the left channel, the first with `events`.
  std::vector<float> render(uint32_t blocks, Events* events = nullptr) {
    std::vector<float> left(blocks * kBlock), right(kBlock);
    for (uint32_t b = 0; b < blocks; ++b)
      process(left.data() + b * kBlock, right.data(), b == 0 ? events : nullptr);
    return left;
  }
};

/// Frequency from the rising zero crossings in [from, to), interpolated between samples.
inline double crossing_frequency(const std::vector<float>& v, std::size_t from, std::size_t to = SIZE_MAX) {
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
  return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

/// A device's audio thread: `block(b)` for b = 0, 1, ..., each one block's time after the one before
/// from the thread's start, until `blocks()` are done; the main thread may lower the count on the way.
/// Leaving the scope early stops it after the block it is in.
class PacedAudio {
 public:
  template <typename Block>
  PacedAudio(uint32_t blocks, Block block)
      : blocks_(blocks), thread_([this, block = std::move(block)]() mutable {
          const auto period = std::chrono::duration<double>(kBlock / kRate);
          const auto start = std::chrono::steady_clock::now();
          for (uint32_t b = 0; b < blocks_.load(); ++b) {
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * b));
            block(b);
            done_.store(b + 1);
          }
        }) {}
  ~PacedAudio() {
    if (thread_.joinable()) {
      blocks_.store(0);
      thread_.join();
    }
  }
  PacedAudio(const PacedAudio&) = delete;
  PacedAudio& operator=(const PacedAudio&) = delete;

  uint32_t done() const { return done_.load(); }
  uint32_t blocks() const { return blocks_.load(); }
  void stop_after(uint32_t blocks) { blocks_.store(blocks); }
  void wait_for(uint32_t blocks) const {
    while (done_.load() < blocks) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  /// The host's main loop until the last block is done, answering `plugin`'s callback requests every
  /// 2 ms; then the thread ends and the last request is answered.
  void finish(Plugin& plugin) {
    while (done_.load() < blocks_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      plugin.main_thread_callbacks();
    }
    thread_.join();
    plugin.main_thread_callbacks();
  }

 private:
  std::atomic<uint32_t> blocks_;
  std::atomic<uint32_t> done_{0};
  std::thread thread_;
};

}  // namespace qlr::test
