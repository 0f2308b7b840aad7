// The metadata reads of a grid of files whose metadata lies past the front cap.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fail_calls/fail_calls.hpp"
#include "files/temp_env.hpp"
#include "workers/meta_reads.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;

// A hundred late files start a few workers, not one each, and every file's metadata is read in turn.
TEST(MetaWorkers, AGridOfLateFilesIsReadByAFewWorkersInTurn) {
  testing::TempDir data;
  const std::string filler(kMetaFrontCap, ' ');
  std::vector<fs::path> files;
  for (int i = 0; i < 100; ++i) {
    files.push_back(data / ("P" + std::to_string(i) + ".qlr2"));
    testing::write_file(files.back(), R"({"format": "quillora-preset", "engine": {)" + filler +
                                          R"(}, "meta": {"name": "N)" + std::to_string(i) + R"("}})");
  }
  const int before = test::threads_started();
  test::hold_new_threads();
  for (const fs::path& f : files) EXPECT_TRUE(listed_preset_meta(f).pending);
  test::release_held_threads();
  EXPECT_LE(test::threads_started() - before, 4);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (std::size_t i = 0; i < files.size(); ++i) {
    ListedMeta m;
    while ((m = listed_preset_meta(files[i])).pending && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(m.meta) << i;
    EXPECT_EQ(m.meta->name, "N" + std::to_string(i));
  }
}

}  // namespace
}  // namespace qlr
