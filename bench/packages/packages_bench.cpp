// Verifying a signed package, on the thread that creates a plug-in instance (the synchronisation of
// each editor open) and wherever a listing is made. The package holds QLR_BENCH_PACKAGE_MB megabytes
// (300 by default) in 2 MB content files, signed with a key made for the run. Cases from one run:
//  - EditorOpenFirst: the synchronisation an editor open runs, in a process that has not read the
//    package yet: every covered file is read and hashed;
//  - EditorOpenSecond: the same synchronisation again: the hashes remembered for the files (path,
//    size, modification time, inode) serve, only the walk over the folders runs;
//  - EditorOpenFirstOnTheOpeningThread: what the first open leaves on its own thread, the host's
//    main thread in the plug-in, now that a worker verifies;
//  - VerifyPackage: one cold verification as the program does it (libcrypto's SHA-256);
//  - VerifyPackagePortableHash: the same digest through libsodium's portable SHA-256, the hashing
//    the verification used before, with the same signature check after it.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/temp_env.hpp"
#include "packages/pack_fixture.hpp"
#include "packages/package_format.hpp"
#include "packages/sync.hpp"

namespace qlr::packages {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 2u << 20;

std::size_t package_megabytes() {
  const char* text = std::getenv("QLR_BENCH_PACKAGE_MB");
  const long value = text ? std::strtol(text, nullptr, 10) : 300;
  return value > 0 ? static_cast<std::size_t>(value) : 300;
}

// The package, written once into a folder of its own and removed at exit.
class BigPackage {
 public:
  BigPackage() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("qlr-bench-package-" + std::to_string(rd()));
    // Where the program's per-user Packages folder lies with APPDATA at root_/appdata.
    folder_ = root_ / "appdata" / "Orvendel" / "Packages" / "big.jpkx";
    testing::write_file(folder_ / "manifest.json", testing::manifest_json("bench.big", "wavetables", "Big"));
    std::vector<char> bytes(kFileBytes);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const std::size_t files = std::max<std::size_t>(1, package_megabytes() / 2);
    for (std::size_t f = 0; f < files; ++f) {
      for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(bytes.data() + i, &state, 8);
      }
      const fs::path file = folder_ / "content" / "Waves" / ("wave" + std::to_string(f) + ".wav");
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes_ += bytes.size();
    }
    key_.sign(folder_);
    trusted_ = key_.public_hex();
  }
  ~BigPackage() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  const fs::path& root() const { return root_; }
  const fs::path& folder() const { return folder_; }
  std::size_t bytes() const { return bytes_; }
  std::string_view trusted() const { return trusted_; }
  const testing::SigningKey& key() const { return key_; }

 private:
  fs::path root_;
  fs::path folder_;
  std::size_t bytes_ = 0;
  testing::SigningKey key_;
  std::string trusted_;
};

BigPackage& package() {
  static BigPackage p;
  return p;
}

// The package digest through libsodium's SHA-256: the same files, order and framing.
std::optional<std::array<std::uint8_t, 32>> portable_digest(const fs::path& folder) {
  std::vector<PackFile> files;
  if (!collect_pack_files(folder, folder, files)) return std::nullopt;
  std::sort(files.begin(), files.end(),
            [](const PackFile& a, const PackFile& b) { return a.first < b.first; });
  crypto_hash_sha256_state outer;
  crypto_hash_sha256_init(&outer);
  std::vector<unsigned char> chunk(64 * 1024);
  const unsigned char zero = 0;
  for (const auto& [relative, full] : files) {
    crypto_hash_sha256_state inner;
    crypto_hash_sha256_init(&inner);
    std::ifstream in(full, std::ios::binary);
    while (in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size())) ||
           in.gcount() > 0) {
      crypto_hash_sha256_update(&inner, chunk.data(), static_cast<unsigned long long>(in.gcount()));
    }
    unsigned char file_hash[32];
    crypto_hash_sha256_final(&inner, file_hash);
    crypto_hash_sha256_update(&outer, reinterpret_cast<const unsigned char*>(relative.data()),
                              relative.size());
    crypto_hash_sha256_update(&outer, &zero, 1);
    crypto_hash_sha256_update(&outer, file_hash, sizeof file_hash);
    crypto_hash_sha256_update(&outer, &zero, 1);
  }
  std::array<std::uint8_t, 32> digest{};
  crypto_hash_sha256_final(&outer, digest.data());
  return digest;
}

// The editor-open synchronisation with the package in the per-user root; `remembered`: the process
// has read the package before.
void editor_open(benchmark::State& state, bool remembered) {
  BigPackage& p = package();
  const TrustedPackKeysOverride trust({std::string(p.trusted())});
  const fs::path presets = p.folder().parent_path() / "Presets";
  fs::create_directories(presets);
  forget_pack_file_hashes();
  if (remembered) (void)sync_package_roots(p.folder().parent_path(), std::nullopt, presets, kBuildVersion);
  const std::uint64_t reads = pack_file_reads();
  for (auto _ : state) {
    if (!remembered) {
      state.PauseTiming();
      forget_pack_file_hashes();
      state.ResumeTiming();
    }
    const JpkxSyncReport report =
        sync_package_roots(p.folder().parent_path(), std::nullopt, presets, kBuildVersion);
    if (!report.tampered.empty()) state.SkipWithError("the package does not verify");
  }
  state.counters["files_read_per_open"] =
      static_cast<double>(pack_file_reads() - reads) / static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(p.bytes()) / 1e6;
}

void EditorOpenFirst(benchmark::State& state) { editor_open(state, false); }
BENCHMARK(EditorOpenFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

void EditorOpenSecond(benchmark::State& state) { editor_open(state, true); }
BENCHMARK(EditorOpenSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

// The editor's first open as the host's main thread sees it: start_package_sync hands the whole
// synchronisation to a worker (awaited outside the timing, with the process's memory of the files
// forgotten before each open). EditorOpenFirst is the work the open did on that thread before.
void EditorOpenFirstOnTheOpeningThread(benchmark::State& state) {
  BigPackage& p = package();
  const TrustedPackKeysOverride trust({std::string(p.trusted())});
  testing::ScopedEnv env;
  env.set("APPDATA", (p.root() / "appdata").string());
  env.set("PROGRAMDATA", (p.root() / "programdata").string());
  for (auto _ : state) {
    state.PauseTiming();
    forget_pack_file_hashes();
    state.ResumeTiming();
    const bool here = start_package_sync();
    state.PauseTiming();
    while (package_sync_waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (here) state.SkipWithError("the synchronisation ran on the opening thread");
    state.ResumeTiming();
  }
  state.counters["MB"] = static_cast<double>(p.bytes()) / 1e6;
}
BENCHMARK(EditorOpenFirstOnTheOpeningThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void VerifyPackage(benchmark::State& state) {
  BigPackage& p = package();
  const std::string_view keys[] = {p.trusted()};
  for (auto _ : state) {
    state.PauseTiming();
    forget_pack_file_hashes();
    state.ResumeTiming();
    const SignatureStatus status = verify_pack_signature(p.folder(), keys);
    if (status != SignatureStatus::Trusted) state.SkipWithError("the package does not verify");
    benchmark::DoNotOptimize(status);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes()));
  state.counters["MB"] = static_cast<double>(p.bytes()) / 1e6;
}
BENCHMARK(VerifyPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

void VerifyPackagePortableHash(benchmark::State& state) {
  BigPackage& p = package();
  const auto expected = pack_digest(p.folder());
  if (!expected) {
    state.SkipWithError("the package has no digest");
    return;
  }
  std::array<unsigned char, crypto_sign_BYTES> sig{};
  crypto_sign_detached(sig.data(), nullptr, expected->data(), expected->size(), p.key().secret_key.data());
  for (auto _ : state) {
    const auto digest = portable_digest(p.folder());
    if (!digest || digest != expected ||
        crypto_sign_verify_detached(sig.data(), digest->data(), digest->size(), p.key().public_key.data()) !=
            0) {
      state.SkipWithError("the portable digest differs");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes()));
  state.counters["MB"] = static_cast<double>(p.bytes()) / 1e6;
}
BENCHMARK(VerifyPackagePortableHash)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qlr::packages
