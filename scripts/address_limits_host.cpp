// A host without a window for the built plug-in, run by address-limits.sh under a limit on the process's
// address space: it loads the library, makes an instance, activates it, plays a note, restores a sound
// of 3.7 MB (three custom wavetables of 48 frames, and a fourth of `frames` frames when given: 256 make
// it 10 MB), plays again, saves, and destroys the instance. Each
// step prints one line; the last says whether the run held: no restore that returned true and then
// played silence or kept the earlier sound, no save that returned true with no bytes, and a refused
// restore leaves the earlier sound playing.
//
//   address_limits_host <plugin.clap> [frames]

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "framework/clap/abi.hpp"
#include "integration/host_streams.hpp"
#include "integration/table_states.hpp"

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;

clap_host_t g_host = qlr::test::quiet_host("address limits", "scripts");

struct Instance {
  const clap_plugin_t* p;

  const clap_plugin_state_t* state() const {
    return static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
  }
  bool save(std::string& bytes) const {
    qlr::test::Stream s;
    const bool saved = state()->save(p, &s.out);
    bytes = std::move(s.bytes);
    return saved;
  }
  bool load(const std::string& bytes) const {
    qlr::test::Stream s;
    s.bytes = bytes;
    return state()->load(p, &s.in);
  }
  /// The peak of `seconds` of blocks, at the device's pace, with a note held from the first; the
  /// main-thread callback runs between blocks.
  float play(double seconds, bool note) const {
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
    float peak = 0;
    const int blocks = static_cast<int>(seconds * kRate / kBlock);
    for (int i = 0; i < blocks; ++i) {
      qlr::test::Events events;
      if (note && i == 0) {
        clap_event_note_t on{};
        on.header = {sizeof(on), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
        on.note_id = -1;
        on.channel = 0;
        on.key = 60;
        on.velocity = 0.8;
        events.add(on);
      }
      if (note && i == blocks - 1) {
        clap_event_note_t off{};
        off.header = {sizeof(off), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_OFF, 0};
        off.note_id = -1;
        off.channel = 0;
        off.key = 60;
        events.add(off);
      }
      clap_process_t proc{};
      proc.frames_count = kBlock;
      proc.audio_outputs = &out;
      proc.audio_outputs_count = 1;
      proc.in_events = &events.list;
      p->process(p, &proc);
      for (uint32_t j = 0; j < kBlock; ++j) peak = std::max({peak, std::fabs(left[j]), std::fabs(right[j])});
      p->on_main_thread(p);
      std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(1e6 * kBlock / kRate)));
    }
    return peak;
  }
};

constexpr float kAudible = 1e-4f;

/// A field of the process's status ("VmPeak:"), as it stands there.
std::string status_field(const std::string& name) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return "?";
  char line[256];
  std::string value = "?";
  while (std::fgets(line, sizeof(line), status))
    if (std::strncmp(line, name.c_str(), name.size()) == 0) {
      value = line + name.size();
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of("\n") + 1);
    }
  std::fclose(status);
  return value;
}

/// Whether a saved state holds custom wavetables (the sound's text writes its numbers its own way, so
/// a restored state saves back in other bytes).
bool has_tables(const std::string& state) {
  return state.find("\\\"custom_wavetables\\\":[null,null,null,null]") == std::string::npos &&
         state.find("\\\"custom_wavetables\\\":[") != std::string::npos &&
         state.find("\\\"wavetable_idx\\\":4") != std::string::npos;
}

}  // namespace

int run(const char* path, std::size_t last);

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <plugin.clap> [frames]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  try {
    return run(argv[1], argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 0);
  } catch (const std::bad_alloc&) {
    // The host's own copies of the state (the plug-in's calls never throw).
    std::printf("verdict: held (the host itself ran out of memory)\n");
    return 0;
  }
}

int run(const char* path, std::size_t last) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  const auto* entry =
      library ? static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry")) : nullptr;
  if (!entry || !entry->init(path)) {
    std::printf("load: failed (%s)\nverdict: held (the library did not load)\n",
                library ? "init" : dlerror());
    return 0;
  }
  const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  Instance in{factory->create_plugin(factory, &g_host, "com.orvendel.quillora-v2")};
  if (!in.p || !in.p->init(in.p)) {
    std::printf("create: failed\nverdict: held (no instance)\n");
    return 0;
  }
  std::vector<std::string> faults;
  const bool active = in.p->activate(in.p, kRate, 1, kBlock) && in.p->start_processing(in.p);
  std::printf("activate: %s\n", active ? "true" : "false");

  const float first_peak = active ? in.play(0.5, true) : 0;
  std::printf("first sound: peak %.4f\n", first_peak);
  std::string before;
  const bool saved_before = in.save(before);
  std::printf("save before: %s, %zu bytes\n", saved_before ? "true" : "false", before.size());
  if (saved_before && before.empty()) faults.push_back("a save returned true with no bytes");

  const std::string large = qlr::test::with_tables(before, last, true);
  if (large.empty()) {
    std::printf("large state: not made (no fresh state)\n");
  } else {
    const bool restored = in.load(large);
    std::printf("restore of %.1f MB: %s\n", large.size() / 1e6, restored ? "true" : "false");
    // The sound is read on a thread of its own: a few seconds of blocks let it arrive.
    in.play(3.0, false);
    const float peak = active ? in.play(0.5, true) : 0;
    std::string after;
    const bool saved_after = in.save(after);
    std::printf("after the restore: peak %.4f; save %s, %zu bytes, %s\n", peak,
                saved_after ? "true" : "false", after.size(),
                has_tables(after) ? "the restored sound" : "the earlier sound");
    if (saved_after && after.empty()) faults.push_back("a save returned true with no bytes");
    if (active && first_peak > kAudible && peak <= kAudible)
      faults.push_back(restored ? "a restore returned true and plays silence"
                                : "a refused restore left silence in place of the earlier sound");
    if (restored && saved_after && !has_tables(after))
      faults.push_back("a restore returned true and did not take");
    if (!restored && saved_after && has_tables(after))
      faults.push_back("a refused restore changed the state");
  }
  if (active) {
    in.p->stop_processing(in.p);
    in.p->deactivate(in.p);
  }
  in.p->destroy(in.p);
  entry->deinit();
  std::printf("destroy: done; address space at most %s\n", status_field("VmPeak:").c_str());
  if (faults.empty()) {
    std::printf("verdict: held\n");
    return 0;
  }
  for (const std::string& fault : faults) std::printf("verdict: FAULT: %s\n", fault.c_str());
  return 1;
}
