#include "visual/core/readback.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qlr::visual {
namespace {

/// A GPU layer whose staging buffers hold rows of a known stride; map requests complete when the test
/// sends their outcome.
class FakeDevice : public ReadbackDevice {
 public:
  FakeDevice(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

  std::uint32_t output_width() const override { return width_; }
  void poll(bool wait) override {
    polls.push_back(wait);
    for (auto& [slot, mapped] : due) senders[slot].send(mapped);
    due.clear();
  }
  void take_mapped(std::size_t slot, std::vector<std::uint8_t>& out) override {
    taken.push_back(slot);
    out.assign(static_cast<std::size_t>(readback_row_stride(width_)) * height_,
               static_cast<std::uint8_t>(slot + 1));
  }

  /// Starts a map request on `slot` for the frame `stamp`, as the frame renderer does.
  void request(ReadbackEntries& entries, std::size_t slot, std::uint64_t stamp) {
    auto [sender, receiver] = make_map_channel();
    senders[slot] = std::move(sender);
    entries[slot] = ReadbackTicket{std::move(receiver), stamp};
  }

  std::array<MapOutcomeSender, READBACK_SLOTS> senders{MapOutcomeSender(nullptr), MapOutcomeSender(nullptr),
                                                       MapOutcomeSender(nullptr)};
  std::vector<std::pair<std::size_t, bool>> due;  // outcomes delivered during the next poll
  std::vector<bool> polls;
  std::vector<std::size_t> taken;

 private:
  std::uint32_t width_;
  std::uint32_t height_;
};

struct Readback : ::testing::Test {
  ReadbackEntries entries;
  std::optional<ReadbackPixels> pixels;
  std::uint64_t latest = 0;
};

TEST(ReadbackStride, RowsArePaddedTo256Bytes) {
  EXPECT_EQ(readback_row_stride(500), 2048u);
  EXPECT_EQ(readback_row_stride(512), 2048u);
  EXPECT_EQ(readback_row_stride(513), 2304u);
  EXPECT_EQ(readback_row_stride(1), 256u);
}

TEST_F(Readback, CompletedMappingReplacesThePixelsAndFreesItsEntry) {
  FakeDevice gpu(500, 3);
  gpu.request(entries, 0, 4);
  gpu.request(entries, 1, 5);
  poll_readback_slots(gpu, entries, pixels, latest, false);
  EXPECT_FALSE(pixels.has_value());  // nothing arrived: both stay busy
  EXPECT_TRUE(entries[0] && entries[1]);

  gpu.due = {{0, true}};
  poll_readback_slots(gpu, entries, pixels, latest, true);
  EXPECT_EQ(gpu.polls, (std::vector<bool>{false, true}));
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->bytes_per_row, 2048u);
  EXPECT_EQ(pixels->bytes.size(), 2048u * 3);
  EXPECT_EQ(latest, 4u);
  EXPECT_FALSE(entries[0].has_value());
  EXPECT_TRUE(entries[1].has_value());
}

TEST_F(Readback, NewestStampWins) {
  FakeDevice gpu(512, 1);
  // Two in one call: the larger stamp wins whatever the slot order.
  gpu.request(entries, 0, 9);
  gpu.request(entries, 2, 8);
  gpu.due = {{0, true}, {2, true}};
  poll_readback_slots(gpu, entries, pixels, latest, false);
  EXPECT_EQ(latest, 9u);
  EXPECT_EQ(pixels->bytes[0], 1);
  EXPECT_EQ(gpu.taken, (std::vector<std::size_t>{0, 2}));

  // An older frame arriving late is dropped; an equal stamp replaces.
  gpu.request(entries, 1, 7);
  gpu.due = {{1, true}};
  poll_readback_slots(gpu, entries, pixels, latest, false);
  EXPECT_EQ(latest, 9u);
  EXPECT_EQ(pixels->bytes[0], 1);
  EXPECT_FALSE(entries[1].has_value());
  gpu.request(entries, 1, 9);
  gpu.due = {{1, true}};
  poll_readback_slots(gpu, entries, pixels, latest, false);
  EXPECT_EQ(pixels->bytes[0], 2);
}

TEST_F(Readback, FailedOrAbandonedMappingFreesItsSlotWithAMessage) {
  FakeDevice gpu(64, 1);
  gpu.request(entries, 2, 3);
  gpu.request(entries, 0, 4);
  gpu.due = {{2, false}};
  gpu.senders[0] = MapOutcomeSender(nullptr);  // the GPU layer dropped the callback
  testing::internal::CaptureStderr();
  poll_readback_slots(gpu, entries, pixels, latest, false);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "GPU readback map failed for staging slot 0\n"
            "GPU readback map failed for staging slot 2\n");
  EXPECT_FALSE(entries[0] || entries[2]);
  EXPECT_TRUE(gpu.taken.empty());
  EXPECT_FALSE(pixels.has_value());
  EXPECT_EQ(latest, 0u);
}

}  // namespace
}  // namespace qlr::visual
