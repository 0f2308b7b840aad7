// The key pickers' rules without a window: which keys a filter lists, the key line, the list items
// and the steps at the ends of the keyboard.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lower_case.hpp"
#include "gui/tuning/key_pickers.hpp"
#include "tuning/key_names.hpp"

namespace qlr {
namespace {

std::vector<std::string> labels_of(const std::vector<std::uint8_t>& keys) {
  std::vector<std::string> out;
  for (std::uint8_t k : keys) out.push_back(key_label(k));
  return out;
}

TEST(RootKeyFilter, ListsTheKeysWhoseLabelContainsTheFilter) {
  EXPECT_EQ(root_keys_matching("").size(), 128u);
  const std::vector<std::string> sharps = labels_of(root_keys_matching("c#"));
  ASSERT_EQ(sharps.size(), 11u);
  EXPECT_EQ(sharps.front(), "C#-1");
  EXPECT_EQ(sharps.back(), "C#9");
  const std::vector<std::string> fours = labels_of(root_keys_matching("4"));
  EXPECT_EQ(fours, (std::vector<std::string>{"C4", "C#4", "D4", "D#4", "E4", "F4", "F#4", "G4", "G#4", "A4", "A#4",
                                             "B4"}));
  EXPECT_EQ(labels_of(root_keys_matching("a4")), std::vector<std::string>{"A4"});
  const std::vector<std::uint8_t> lowest = root_keys_matching("-");
  ASSERT_EQ(lowest.size(), 12u);
  EXPECT_EQ(lowest.front(), 0);
  EXPECT_EQ(lowest.back(), 11);
  EXPECT_TRUE(root_keys_matching("h").empty());
  // The popup lower-cases what was typed, so either case finds the same key.
  EXPECT_EQ(root_keys_matching(to_lower("C#4")), root_keys_matching("c#4"));
  EXPECT_EQ(root_keys_matching(to_lower("C#4")), std::vector<std::uint8_t>{61});
}

TEST(KeySelector, LineItemsAndSteps) {
  EXPECT_EQ(edit_key_line_text(69, 3), "A4 \u00b7 3 mutations");
  EXPECT_EQ(edit_key_line_text(0, 0), "C-1 \u00b7 0 mutations");
  EXPECT_EQ(key_picker_item_label(69, true), "A4 \u2022");
  EXPECT_EQ(key_picker_item_label(127, false), "G9");
  EXPECT_EQ(key_step(0, -1), 0);
  EXPECT_EQ(key_step(127, +1), 127);
  EXPECT_EQ(key_step(60, -1), 59);
  EXPECT_EQ(key_step(60, +1), 61);
}

TEST(RootHz, HouseChipLitWithinOneHundredthOfAHertz) {
  EXPECT_TRUE(is_house_root_hz(432.0));
  EXPECT_TRUE(is_house_root_hz(431.995));
  EXPECT_FALSE(is_house_root_hz(431.99));
  EXPECT_FALSE(is_house_root_hz(440.0));
}

}  // namespace
}  // namespace qlr
