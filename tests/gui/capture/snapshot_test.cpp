// SNAPSHOT from the live view: the request saves the frame it was taken in, byte for byte, as an RGBA
// PNG in the Snapshots folder.

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "files/temp_env.hpp"
#include "gui/capture/snapshot_request.hpp"

namespace qlr::capture_ui {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> decode_rgba(const fs::path& path, std::uint32_t& width) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  width = image.width;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  return out;
}

/// The one picture of a folder once written (the saver claims its name with an empty file first).
fs::path wait_for_picture(const fs::path& folder) {
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (e.path().extension() == ".png" && fs::file_size(e.path(), ec) > 0) return e.path();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

TEST(SnapshotRequest, TheLiveFrameIsSavedByteForByte) {
  testing::TempDir appdata;
  testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());
  std::vector<std::uint8_t> live(512 * 512 * 4);
  for (std::size_t i = 0; i < live.size(); ++i)
    live[i] = static_cast<std::uint8_t>((i * 7 + i / 2048) & 0xFF);
  const visual::ScopePoints history{};
  const visual::ViewProjection vp{};
  const visual::FieldUniforms field{};
  const VisualSettings look{};
  take_snapshot({live, history, vp, field, look, false, 1024}, 512, nullptr);
  const fs::path file = wait_for_picture(appdata.path() / "Orvendel" / "Quillora V2" / "Snapshots");
  ASSERT_FALSE(file.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::uint32_t width = 0;
  EXPECT_TRUE(decode_rgba(file, width) == live);
  EXPECT_EQ(width, 512u);
  // A short picture is no snapshot.
  take_snapshot({std::vector<std::uint8_t>(100), history, vp, field, look, false, 0}, 512, nullptr);
}

}  // namespace
}  // namespace qlr::capture_ui
