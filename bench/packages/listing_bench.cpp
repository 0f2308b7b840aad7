// The wave listing of an unsigned package whose content folder holds N links to itself ("." links),
// as a zip unpacked into the Packages folder can carry them: the listing the wave browsers show, made
// from the package roots (discovery and the listing walk). N is the benchmark's argument.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "files/temp_env.hpp"
#include "gui/sound/wave_library.hpp"
#include "packages/content_refs.hpp"
#include "packages/pack_fixture.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;

void ListLinkLoopPackage(benchmark::State& state) {
  const auto links = static_cast<int>(state.range(0));
  testing::TempDir appdata;
  testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());
  const fs::path package = appdata / "Orvendel/Packages/loops.jpkx";
  testing::write_file(package / "manifest.json",
                      packages::testing::manifest_json("bench.loops", "wavetables", "Loops"));
  testing::write_file(package / "content" / "wave.wav", "x");
  for (int i = 0; i < links; ++i)
    fs::create_directory_symlink(".", package / "content" / ("l" + std::to_string(i)));
  std::size_t waves = 0;
  for (auto _ : state) {
    const auto listing = build_pack_wave_listing(
        packages::list_packs_of_kind(packages::PackKind{packages::PackKind::Wavetables, {}}));
    waves = listing.empty() ? 0 : listing.front().waves.size();
    benchmark::DoNotOptimize(waves);
  }
  state.counters["waves"] = static_cast<double>(waves);
}
BENCHMARK(ListLinkLoopPackage)
    ->Arg(4)
    ->Arg(8)
    ->Arg(12)
    ->Arg(16)
    ->Arg(24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace qlr
