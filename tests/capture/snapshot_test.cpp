/*
 * Checks how pictures reach the disk as PNG files and how saved takes are listed. The picture
 * tests build a job from raw RGBA bytes, save it in a temporary directory and decode the file
 * again with libpng, so they compare what is on disk. The photo test takes both routes: a fake
 * renderer that delivers a picture, and a factory that fails and leaves the live frame to be
 * enlarged. The list tests pass in the current time and the age formatter, which keeps order and
 * labels fixed.
 */
#include "capture/snapshot.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <iterator>

#include "capture/encoder_worker.hpp"
#include "capture/take_format.hpp"
#include "capture/takes_list.hpp"
#include "files/temp_env.hpp"
#include "visual/gpu/gpu_fixtures.hpp"

namespace qlr::capture {
namespace {

// A decoded file. Width 0 marks one that could not be read; `format` is the layout stored in the
// file, while `rgba` has four bytes per pixel whatever that layout was.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::uint32_t format = 0;
  std::vector<std::uint8_t> rgba;
};

/// The file read back as 8-bit RGBA.
Picture read_png(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture out;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  // libpng has just filled in the file's own format. It must be kept before RGBA is requested, and
  // that request must come before PNG_IMAGE_SIZE, which derives the buffer size from the format.
  out.format = image.format;
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
  out.width = image.width;
  out.height = image.height;
  return out;
}

std::vector<std::uint8_t> gradient(std::uint32_t edge) {
  std::vector<std::uint8_t> px(std::size_t{edge} * edge * 4);
  // `i * 7` alone repeats every 256 bytes, so all rows of 512 pixels (2048 bytes) would be equal.
  // `i / 4096` adds one for every two such rows: byte 0 is 0, byte 4096 is 28672 + 1, stored as 1.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  return px;
}

TEST(Snapshot, LiveFrameIsSavedByteForByteAndNeverOverwritten) {
  testing::TempDir dir;
  const SnapshotJob job{gradient(512), 512, 512};
  Result<std::filesystem::path> first = save_snapshot(job, dir / "Snapshots", 1700000000);
  Result<std::filesystem::path> second = save_snapshot(job, dir / "Snapshots", 1700000000);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(first->filename(), "quillora_1700000000.png");
  EXPECT_EQ(second->filename(), "quillora_1700000000_2.png");
  const Picture back = read_png(*first);
  EXPECT_EQ(back.width, 512u);
  // `rgba` has four channels in any case, so only the stored format shows that the file itself
  // carries alpha.
  EXPECT_EQ(back.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA);
  EXPECT_TRUE(back.rgba == job.pixels);
  EXPECT_TRUE(read_png(*second).rgba == job.pixels);

  // A clock before 1970 names the file with 0.
  Result<std::filesystem::path> early = save_snapshot(job, dir / "Snapshots", -5);
  ASSERT_TRUE(early.ok());
  EXPECT_EQ(early->filename(), "quillora_0.png");
}

TEST(Snapshot, SmallerPictureIsEnlargedAndAMissingFolderSavesNothing) {
  testing::TempDir dir;
  // 2 × 2 to 4 × 4: the bilinear resize of the encoder's frames.
  const std::vector<std::uint8_t> px{0, 0, 0, 255, 100, 100, 100, 255, 0, 0, 0, 255, 100, 100, 100, 255};
  // The job holds the pixels, the edge they have (2) and the edge to save (4).
  Result<std::filesystem::path> saved = save_snapshot({px, 2, 4}, dir / "s", 1);
  ASSERT_TRUE(saved.ok()) << saved.error();
  const Picture back = read_png(*saved);
  EXPECT_EQ(back.width, 4u);
  EXPECT_TRUE(back.rgba == resize_rgba_square(px, 2, 4));

  Result<std::filesystem::path> none = save_snapshot({px, 2, 4}, std::nullopt, 1);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no user folder available");
}

TEST(Photo, RenderedAtItsSizeOrTheLiveFrameEnlarged) {
  testing::TempDir home;
  testing::ScopedEnv env;
  // photo_worker_main is given no folder, so the places it can derive from the environment are put
  // inside the temporary directory.
  env.set("HOME", home.path().string()).set("XDG_DATA_HOME", (home / "data").string());
  PhotoJob job;
  job.live_pixels = gradient(512);
  job.size = 1024;
  job.warmup_frames = photo_warmup_frames(false, false);
  EXPECT_EQ(job.warmup_frames, 240u);
  EXPECT_EQ(photo_warmup_frames(false, true), 1u);
  EXPECT_EQ(photo_warmup_frames(true, true), 45u);

  // On a renderer that works the photo has the asked size in tight rows.
  auto gpu = std::make_shared<visual::FakeGpuControl>();
  // Replaces the 240 frames set above to keep the render short.
  job.warmup_frames = 2;
  const std::optional<SnapshotJob> shot = render_photo_job(job, visual::test::fake_factory(gpu));
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->edge, 1024u);
  EXPECT_EQ(shot->pixels.size(), 1024u * 1024u * 4u);

  // A renderer that cannot be made: the live frame is saved, enlarged to the photo size.
  const visual::RendererFactory broken = [](std::uint32_t) -> Result<std::unique_ptr<visual::GpuRenderer>> {
    return fail("no adapter");
  };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  photo_worker_main(job, broken);
  const std::string out = ::testing::internal::GetCapturedStdout();
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_EQ(out.rfind("Snapshot salvato: ", 0), 0u) << out;
  // The prefix has 18 characters and the line ends with a newline, so the path is the output's
  // size less 19 characters.
  const Picture saved = read_png(out.substr(18, out.size() - 19));
  EXPECT_EQ(saved.width, 1024u);
  EXPECT_TRUE(saved.rgba == resize_rgba_square(job.live_pixels, 512, 1024));
}

TEST(TakesList, StartSecondsFromTheFolderName) {
  struct Case {
    const char* name;
    std::uint64_t seconds;
  };
  // A suffix such as _2 does not change the time, and the prefix is not required. A name without a
  // number gives 0, and so does a number too large for 64 bits, which is not clamped.
  for (const Case c :
       {Case{"quillora_1700000000.take", 1700000000}, Case{"quillora_1700000000_2.take", 1700000000},
        Case{"quillora_17.take.take", 17}, Case{"quillora_+17.take", 17}, Case{"quillora_x.take", 0},
        Case{"quillora_.take", 0}, Case{"quillora_99999999999999999999.take", 0}, Case{"5.take", 5},
        Case{"my_take_12.take", 12}}) {
    EXPECT_EQ(take_start_seconds(c.name), c.seconds) << c.name;
  }
}

TEST(TakesList, RowsShowTakesAndUnfinishedFoldersNewestFirstWithAgeAndDuration) {
  testing::TempDir dir;
  const std::filesystem::path takes = dir / "Takes";
  // A null `json` makes the folder but no take.json.
  auto make = [&](const std::string& name, const char* json) {
    std::filesystem::create_directories(takes / name);
    if (json) std::ofstream(takes / name / "take.json") << json;
  };
  make("quillora_1000.take", "{\"duration\": 2.4}");
  make("quillora_1000_2.take", "{\"duration\": 7}");
  make("quillora_1900.take", "not json");
  make("quillora_1950.TAKE", "{\"duration\": 1}");  // not a take: the extension is case-sensitive
  make("quillora_1060.take", nullptr);              // no take.json: a recording that did not finish
  std::ofstream(takes / "quillora_1070.take");      // a file, not a folder
  // Shows the raw seconds, so each row reveals the age that was computed: 1100 - 1060 gives age40.
  const AgeLabel age = [](std::uint64_t s) { return "age" + std::to_string(s); };
  const std::vector<TakeInfo> rows = take_rows_for_panel(takes, 1100, age);
  // Six entries are made; the .TAKE folder and the plain file drop out. Unreadable JSON still
  // counts as a take, with 0 s, and of the two takes from second 1000 the one with suffix _2 comes
  // first.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (TakeInfo{takes / "quillora_1900.take", "age0 \u00b7 0 s"}));  // in the future: age 0
  EXPECT_EQ(rows[1],
            (TakeInfo{takes / "quillora_1060.take", "age40 \u00b7 unfinished, no take.json", false}));
  EXPECT_EQ(rows[2], (TakeInfo{takes / "quillora_1000_2.take", "age100 \u00b7 7 s"}));
  EXPECT_EQ(rows[3], (TakeInfo{takes / "quillora_1000.take", "age100 \u00b7 2 s"}));
  EXPECT_TRUE(take_rows_for_panel(dir / "missing", 1100, age).empty());
}

}  // namespace
}  // namespace qlr::capture
