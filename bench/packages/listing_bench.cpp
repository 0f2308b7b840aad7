// The wave listing of an unsigned package whose content folder holds N links to itself ("." links),
// as a zip unpacked into the Packages folder can carry them: the listing the wave browsers show, made
// from the package roots (discovery and the listing walk). N is the benchmark's argument. Discovery
// refuses the package at its first link, so the listing is empty ("waves" 0) and its time does not
// grow with N; ListLinkLoopFolder lists the same links in a folder that is no package (the user's
// Wavetables folder), where each link is passed over and the one wave is listed.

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
void ListLinkLoopFolder(benchmark::State& state) {
  const auto links = static_cast<int>(state.range(0));
  testing::TempDir dir;
  testing::write_file(dir / "Wavetables" / "wave.wav", "x");
  for (int i = 0; i < links; ++i)
    fs::create_directory_symlink(".", dir / "Wavetables" / ("l" + std::to_string(i)));
  std::size_t waves = 0;
  for (auto _ : state) {
    const FolderNode tree = scan_wave_folder(dir / "Wavetables");
    waves = tree.waves.size();
    benchmark::DoNotOptimize(waves);
  }
  state.counters["waves"] = static_cast<double>(waves);
}
BENCHMARK(ListLinkLoopFolder)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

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
