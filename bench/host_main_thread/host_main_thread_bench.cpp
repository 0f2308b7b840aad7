// What a host's main thread spends in the plug-in, loaded as a host loads it (dlopen, the C interface),
// for a sound of 3.7 MB: three custom wavetables of 48 frames each (and one of 10 MB: a table of 256
// frames besides them).
//  - RestoreWhileActive: the host's state load while the plug-in is active (a project opened while
//    the audio runs, a preset of the host's own), the load call alone; the blocks that install the
//    sound run outside the timing;
//  - Load: the state load of an inactive instance, the call alone (the host's stream is filled before
//    it), and the pages it faulted in on the host's thread; also over the same large sound, read to
//    the end (a preset switch);
//  - SaveAfterLoad, DestroyAfterLoad: a save, or the destroy, right after a load, the call alone;
//  - Activate: the activation of an instance that holds the sound (a project opened, then played).
// And a storm of 300 restores on one instance: the most threads it runs, and resident memory before it
// and once its threads have ended, with what the process's allocations hold then.
// And the metadata reads of a grid of 100 presets whose metadata lies past the front cap: the most
// threads the process runs while the grid asks for them all.
// And the bank build behind both, the process's CPU time over all its threads: the banks as they are
// built (real transforms, the frames of all tables over a few threads) against the way they were built
// before (our complex transform, twenty levels one after another, a thread per table).
//
// QLR_BENCH_CLAP=<path> measures another build of the plug-in (an older one) in place of this one.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_message.hpp"
#include "engine/fft.hpp"
#include "engine/wavetable.hpp"
#include "framework/clap/abi.hpp"
#include "integration/host_streams.hpp"
#include "integration/table_states.hpp"
#include "workers/meta_reads.hpp"

namespace qlr {
namespace {

const char* plugin_path() {
  const char* other = std::getenv("QLR_BENCH_CLAP");
  return other && *other ? other : QLR_CLAP_PATH;
}

const clap_plugin_factory_t* factory() {
  static void* handle = dlopen(plugin_path(), RTLD_NOW | RTLD_LOCAL);
  static const auto* entry = [] {
    auto* found = handle ? static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry")) : nullptr;
    if (found) found->init(plugin_path());
    return found;
  }();
  return entry ? static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID))
               : nullptr;
}

clap_host_t g_host = test::quiet_host("bench host", "bench");

struct Instance {
  const clap_plugin_t* p = factory()->create_plugin(factory(), &g_host, "com.orvendel.quillora-v2");
  bool active = false;
  Instance() { p->init(p); }
  ~Instance() {
    deactivate();
    p->destroy(p);
  }
  void activate() {
    p->activate(p, 48000.0, 1, 512);
    p->start_processing(p);
    active = true;
  }
  void deactivate() {
    if (!active) return;
    p->stop_processing(p);
    p->deactivate(p);
    active = false;
  }
  const clap_plugin_state_t* state() const {
    return static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
  }
  std::string save() const {
    test::Stream s;
    state()->save(p, &s.out);
    return s.bytes;
  }
  bool load(const std::string& bytes) const {
    test::Stream s;
    s.bytes = bytes;
    return state()->load(p, &s.in);
  }
  void block() const {
    std::vector<float> left(512), right(512);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
    clap_process_t proc{};
    proc.frames_count = 512;
    proc.audio_outputs = &out;
    proc.audio_outputs_count = 1;
    p->process(p, &proc);
  }
  /// Blocks for a while, and the main-thread callback that frees what they gave back.
  void settle() const {
    for (int i = 0; i < 20; ++i) {
      block();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    p->on_main_thread(p);
  }
};

/// The saved state of a fresh instance with three custom tables of 48 frames, and a fourth of `last`
/// frames when it is not 0.
std::string state_with_tables(std::size_t last) {
  std::string state = test::with_tables(Instance().save(), last);
  if (state.empty()) std::abort();
  return state;
}

const std::string& heavy_state() {
  static const std::string state = state_with_tables(0);
  return state;
}

/// About 10 MB.
const std::string& heaviest_state() {
  static const std::string state = state_with_tables(256);
  return state;
}

void RestoreWhileActive(benchmark::State& bench) {
  Instance in;
  in.activate();
  in.settle();
  const std::string& state = heavy_state();
  for (auto _ : bench) {
    if (!in.load(state)) bench.SkipWithError("the state does not load");
    bench.PauseTiming();
    in.settle();
    bench.ResumeTiming();
  }
  bench.counters["state_mb"] = static_cast<double>(state.size()) / 1e6;
}
BENCHMARK(RestoreWhileActive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

/// Pages the calling thread has faulted in so far.
long thread_page_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

/// Loads `state` into a fresh instance, or one that holds it already (read to the end: a preset switch
/// between two large sounds).
void Load(benchmark::State& bench, const std::string& (*state)(), bool over_itself) {
  state();  // made before the timing
  long faults = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    auto in = std::make_unique<Instance>();
    if (over_itself) {
      if (!in->load(state())) bench.SkipWithError("the state does not load");
      // Its read ends on the reading thread; the next load finds it done.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // The host holds the state before it calls: its stream is filled outside the timing.
    test::Stream stream;
    stream.bytes = state();
    const long faults_before = thread_page_faults();
    bench.ResumeTiming();
    if (!in->state()->load(in->p, &stream.in)) bench.SkipWithError("the state does not load");
    bench.PauseTiming();
    faults += thread_page_faults() - faults_before;
    in.reset();
    std::string().swap(stream.bytes);
    bench.ResumeTiming();
  }
  bench.counters["state_mb"] = static_cast<double>(state().size()) / 1e6;
  // Fresh pages are most of a large load's cost: those the host's thread took, per load.
  bench.counters["page_faults"] =
      benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(Load, 3_7MB, heavy_state, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(Load, 10MB, heaviest_state, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(Load, 10MB_over_10MB, heaviest_state, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

/// Times `call` on an instance that has just loaded the heavy state; the instance is destroyed
/// outside the timing unless `call` destroys it.
template <typename Call>
void after_load(benchmark::State& bench, Call call) {
  for (auto _ : bench) {
    bench.PauseTiming();
    auto in = std::make_unique<Instance>();
    if (!in->load(heavy_state())) bench.SkipWithError("the state does not load");
    bench.ResumeTiming();
    call(in);
    bench.PauseTiming();
    in.reset();
    bench.ResumeTiming();
  }
}

void SaveAfterLoad(benchmark::State& bench) {
  after_load(bench, [](std::unique_ptr<Instance>& in) { benchmark::DoNotOptimize(in->save()); });
}
BENCHMARK(SaveAfterLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void DestroyAfterLoad(benchmark::State& bench) {
  after_load(bench, [](std::unique_ptr<Instance>& in) { in.reset(); });
}
BENCHMARK(DestroyAfterLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void Activate(benchmark::State& bench) {
  Instance in;
  if (!in.load(heavy_state())) bench.SkipWithError("the state does not load");
  for (auto _ : bench) {
    in.activate();
    bench.PauseTiming();
    in.settle();
    in.deactivate();
    bench.ResumeTiming();
  }
}
BENCHMARK(Activate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

/// The number after `key` (e.g. "Threads:") in the process's status, 0 when there is none.
double process_status(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size());
  return 0.0;
}

/// Threads the process runs now.
int process_threads() { return static_cast<int>(process_status("Threads:")); }

void MetaReadsGrid(benchmark::State& bench) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qlr-bench-grid-" + std::to_string(::getpid()));
  // Long enough that a read takes a while, as a preset with custom wavetables does.
  const std::string filler(8 * kMetaFrontCap, ' ');
  int most = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 100; ++i) {
      files.push_back(folder / ("P" + std::to_string(i) + ".qlr2"));
      std::ofstream(files.back()) << R"({"format": "quillora-preset", "engine": {)" << filler
                                  << R"(}, "meta": {"name": "N)" << i << R"("}})";
    }
    const int base = process_threads();
    bench.ResumeTiming();
    for (const auto& f : files) listed_preset_meta(f);
    for (bool pending = true; pending;) {
      most = std::max(most, process_threads() - base);
      pending = false;
      for (const auto& f : files) pending = listed_preset_meta(f).pending || pending;
    }
  }
  std::filesystem::remove_all(folder);
  bench.counters["peak_threads"] = most;
}
BENCHMARK(MetaReadsGrid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/// Resident memory of the process now, in megabytes.
double process_rss_mb() { return process_status("VmRSS:") / 1024.0; }

/// What the process's allocations hold now, in megabytes: against the resident memory, what the
/// allocator keeps of blocks already freed.
double heap_in_use_mb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

/// 300 restores of the heavy state one after another on one instance, as a host that steps through
/// presets quickly does: the most threads the restores run, and resident memory before the storm and
/// once its threads have ended.
void RestoreStorm(benchmark::State& bench) {
  const std::string& state = heavy_state();
  int most = 0;
  double before = 0.0, settled = 0.0, in_use = 0.0;
  for (auto _ : bench) {
    // Counted before the instance: threads it starts and ends of its own (the storm's, and any other)
    // have all ended once the count is back.
    const int base = process_threads();
    Instance in;
    before = process_rss_mb();
    for (int i = 0; i < 300; ++i) {
      if (!in.load(state)) bench.SkipWithError("the state does not load");
      most = std::max(most, process_threads() - base);
    }
    bench.PauseTiming();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (process_threads() > base && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    settled = process_rss_mb();
    in_use = heap_in_use_mb();
    bench.ResumeTiming();
  }
  bench.counters["peak_threads"] = most;
  bench.counters["rss_before_mb"] = before;
  bench.counters["rss_settled_mb"] = settled;
  bench.counters["heap_in_use_mb"] = in_use;
}
BENCHMARK(RestoreStorm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

/// The three tables of the heavy sound.
QuilloraState heavy_sound() {
  QuilloraState sound = quillora_state_default();
  for (std::size_t k = 0; k < 3; ++k) {
    SampleList table(48 * 2048);
    for (std::size_t i = 0; i < table.size(); ++i)
      table[i] =
          static_cast<float>(std::sin(2.0 * M_PI * static_cast<double>((i % 2048) * (k + 1)) / 2048.0));
    sound.custom_wavetables[k] = std::move(table);
  }
  return sound;
}

void BankBuild(benchmark::State& bench) {
  const QuilloraState sound = heavy_sound();
  for (auto _ : bench) benchmark::DoNotOptimize(engine::build_sound_banks(sound));
}
BENCHMARK(BankBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

/// One bank as it was built before: per frame its profile and twenty levels through the complex
/// transform.
std::unique_ptr<engine::WavetableBank> complex_transform_bank(const SampleList& samples) {
  auto bank = std::make_unique<engine::WavetableBank>();
  const std::size_t frames = samples.size() / engine::CYCLE_LEN;
  bank->frames.resize(frames);
  const engine::FftPlan plan(engine::CYCLE_LEN);
  std::vector<std::complex<float>> scratch;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::span<const float, engine::CYCLE_LEN> cycle(samples.data() + i * engine::CYCLE_LEN,
                                                          engine::CYCLE_LEN);
    bank->profiles.push_back(engine::harmonic_profile(cycle));
    engine::build_mip_frame(bank->frames[i], cycle, plan, scratch);
  }
  return bank;
}

void BankBuildBefore(benchmark::State& bench) {
  const QuilloraState sound = heavy_sound();
  for (auto _ : bench) {
    std::unique_ptr<engine::WavetableBank> banks[3];
    std::thread a([&] { banks[1] = complex_transform_bank(*sound.custom_wavetables[1]); });
    std::thread b([&] { banks[2] = complex_transform_bank(*sound.custom_wavetables[2]); });
    banks[0] = complex_transform_bank(*sound.custom_wavetables[0]);
    a.join();
    b.join();
    benchmark::DoNotOptimize(banks);
  }
}
BENCHMARK(BankBuildBefore)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace qlr
