// SNAPSHOT's files: a 512 snapshot holds the live frame byte for byte, a photo that cannot be rendered
// saves the live frame enlarged, a rendered photo is packed from its read-back rows, and pictures
// saved in one second keep separate names.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <chrono>
#include <thread>

#include "capture/encoder_worker.hpp"
#include "files/temp_env.hpp"
#include "gui/capture/snapshot_saver.hpp"

namespace qlr::capture_ui {
namespace {

namespace fs = std::filesystem;

struct Decoded {
  std::uint32_t width = 0, height = 0;
  int colour_type = -1;
  std::vector<std::uint8_t> rgba;
};

Decoded decode(const fs::path& path) {
  Decoded d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() > 25) d.colour_type = static_cast<unsigned char>(bytes[25]);
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return d;
  image.format = PNG_FORMAT_RGBA;
  d.width = image.width;
  d.height = image.height;
  d.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr)) d.rgba.clear();
  return d;
}

/// A 512 × 512 picture with every byte telling its place, alpha included.
std::vector<std::uint8_t> live_frame() {
  std::vector<std::uint8_t> px(std::size_t{kLiveEdge} * kLiveEdge * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 7 + i / 2048) & 0xFF);
  return px;
}

TEST(Snapshot, A512SnapshotIsTheLiveFrameByteForByte) {
  testing::TempDir dir;
  const std::vector<std::uint8_t> live = live_frame();
  const Result<fs::path> saved = save_snapshot_to({live, kLiveEdge, kLiveEdge}, dir.path(), 1'700'000'000);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->filename(), "quillora_1700000000.png");
  const Decoded d = decode(*saved);
  EXPECT_EQ(d.colour_type, PNG_COLOR_TYPE_RGBA);
  ASSERT_EQ(d.width, 512u);
  ASSERT_EQ(d.height, 512u);
  EXPECT_TRUE(d.rgba == live);
}

TEST(Snapshot, PicturesInOneSecondKeepTheirOwnNames) {
  testing::TempDir dir;
  const std::vector<std::uint8_t> live = live_frame();
  std::vector<std::thread> savers;
  std::vector<Result<fs::path>> results(6, fail("not run"));
  for (std::size_t i = 0; i < results.size(); ++i) {
    savers.emplace_back([&, i] { results[i] = save_snapshot_to({live, kLiveEdge, kLiveEdge}, dir.path(), 42); });
  }
  for (std::thread& t : savers) t.join();
  std::set<fs::path> names;
  for (const Result<fs::path>& r : results) {
    ASSERT_TRUE(r) << r.error();
    names.insert(r->filename());
    EXPECT_TRUE(decode(*r).rgba == live) << r->filename();
  }
  EXPECT_EQ(names.size(), results.size());
  EXPECT_TRUE(names.count("quillora_42.png"));
  EXPECT_TRUE(names.count("quillora_42_2.png"));
  EXPECT_TRUE(names.count("quillora_42_6.png"));
  // Before 1970 the name reads 0.
  EXPECT_EQ(claim_snapshot_path(dir.path(), -5)->filename(), "quillora_0.png");
}

TEST(Snapshot, RefusedPicturesLeaveNoFile) {
  testing::TempDir dir;
  std::vector<std::uint8_t> short_frame(100);
  EXPECT_FALSE(save_snapshot_to({short_frame, kLiveEdge, kLiveEdge}, dir.path(), 1));
  EXPECT_FALSE(save_snapshot_to({{}, 0, 512}, dir.path(), 1));
  const Result<fs::path> no_folder = save_snapshot_to({live_frame(), kLiveEdge, kLiveEdge}, dir.path() / "gone", 1);
  EXPECT_FALSE(no_folder);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Snapshot, TheTaskWritesIntoTheSnapshotsFolderAndSaysSo) {
  testing::TempDir appdata;
  testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());
  ::testing::internal::CaptureStdout();
  save_snapshot_task({live_frame(), kLiveEdge, kLiveEdge});
  const std::string out = ::testing::internal::GetCapturedStdout();
  const fs::path folder = appdata.path() / "Orvendel" / "Quillora V2" / "Snapshots";
  ASSERT_TRUE(fs::is_directory(folder));
  ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  const fs::path file = fs::directory_iterator(folder)->path();
  EXPECT_EQ(out, "Snapshot salvato: " + file.string() + "\n");

  // A user folder that cannot be made counts as none.
  std::ofstream(appdata.path() / "plain_file") << "x";
  env.set("APPDATA", (appdata.path() / "plain_file").string());
  ::testing::internal::CaptureStderr();
  save_snapshot_task({live_frame(), kLiveEdge, kLiveEdge});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Snapshot failed: no user folder available\n");
}

/// The one file of a folder, waited for; empty when none arrives.
fs::path wait_for_file(const fs::path& folder) {
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      // The saver claims its name with an empty file, then writes the picture over it.
      if (e.path().extension() == ".png" && fs::file_size(e.path(), ec) > 0) return e.path();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

TEST(Snapshot, ARequestFromTheLiveViewSavesItsFrame) {
  testing::TempDir appdata;
  testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());
  const std::vector<std::uint8_t> live = live_frame();
  const visual::ScopePoints history{};
  const visual::ViewProjection vp{};
  const visual::FieldUniforms field{};
  const VisualSettings look{};
  ::testing::internal::CaptureStdout();
  take_snapshot({live, history, vp, field, look, false, 1024}, 512);
  const fs::path file = wait_for_file(appdata.path() / "Orvendel" / "Quillora V2" / "Snapshots");
  ASSERT_FALSE(file.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(decode(file).rgba == live);
}

PhotoJob photo(std::uint32_t size) {
  PhotoJob job;
  job.live_pixels = live_frame();
  job.size = size;
  return job;
}

TEST(Photo, AFailedPhotoSavesTheLiveFrameEnlarged) {
  testing::TempDir dir;
  const PhotoJob job = photo(2048);
  const SnapshotJob fallback = photo_worker_main(job, [](const PhotoJob&) { return std::nullopt; });
  EXPECT_EQ(fallback.edge, 512u);
  EXPECT_EQ(fallback.target, 2048u);
  const Result<fs::path> saved = save_snapshot_to(fallback, dir.path(), 7);
  ASSERT_TRUE(saved) << saved.error();
  const Decoded d = decode(*saved);
  ASSERT_EQ(d.width, 2048u);
  ASSERT_EQ(d.height, 2048u);
  EXPECT_TRUE(d.rgba == capture::resize_rgba_square(job.live_pixels, 512, 2048));
  // An image of the wrong size counts as no photo.
  const SnapshotJob small = photo_worker_main(job, [](const PhotoJob&) {
    return visual::ReadbackPixels{std::vector<std::uint8_t>(64 * 256), 256};
  });
  EXPECT_EQ(small.edge, 512u);
}

TEST(Photo, ARenderedPhotoIsPackedFromItsPaddedRows) {
  const std::uint32_t size = 1024, pitch = 1024 * 4 + 256;
  visual::ReadbackPixels image{std::vector<std::uint8_t>(std::size_t{pitch} * size, 0xEE), pitch};
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size * 4; ++x) image.bytes[y * pitch + x] = static_cast<std::uint8_t>(x ^ y);
  }
  std::uint32_t asked = 0;
  const SnapshotJob shot = photo_worker_main(photo(size), [&](const PhotoJob& j) {
    asked = j.size;
    return image;
  });
  EXPECT_EQ(asked, size);
  ASSERT_EQ(shot.edge, size);
  EXPECT_EQ(shot.target, size);
  ASSERT_EQ(shot.pixels.size(), std::size_t{size} * size * 4);
  for (std::uint32_t y : {0u, 1u, 511u, 1023u}) {
    for (std::uint32_t x : {0u, 5u, 4095u}) {
      EXPECT_EQ(shot.pixels[std::size_t{y} * size * 4 + x], static_cast<std::uint8_t>(x ^ y)) << x << "," << y;
    }
  }
}

TEST(Photo, TheOwnRendererDrawsAtThePhotoSize) {
  {
    visual::GpuRendererSlot probe;
    visual::ensure_gpu_renderer(probe, 64);
    if (!probe.renderer) GTEST_SKIP() << "no OpenGL 4.5 renderer";
  }
  PhotoJob job = photo(64);
  job.warmup_frames = 3;
  const std::optional<visual::ReadbackPixels> image = default_photo_renderer()(job);
  ASSERT_TRUE(image) << "each warm-up frame waits for its own read-back";
  EXPECT_GE(image->bytes_per_row, 64u * 4);
  EXPECT_GE(image->bytes.size(), std::size_t{image->bytes_per_row} * 63 + 256);
  const SnapshotJob shot = photo_worker_main(job, default_photo_renderer());
  EXPECT_EQ(shot.edge, 64u);
  EXPECT_EQ(shot.pixels.size(), 64u * 64 * 4);
}

TEST(Photo, WarmUpFrames) {
  EXPECT_EQ(photo_warmup_frames(true, false), 45u);
  EXPECT_EQ(photo_warmup_frames(true, true), 45u);
  EXPECT_EQ(photo_warmup_frames(false, true), 1u);
  EXPECT_EQ(photo_warmup_frames(false, false), 240u);
}

}  // namespace
}  // namespace qlr::capture_ui
