#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "framework/editor/frame_timer.hpp"
#include "framework/editor/keys.hpp"

namespace qlr {
namespace {

TEST(Keys, LogicalKeysFollowTheKeysymAndPhysicalKeysTheUsPosition) {
  EXPECT_EQ(key_from_keysym(XK_comma), Key::Comma);
  EXPECT_EQ(key_from_keysym(XK_less), Key::Comma) << "shifted comma is the same key";
  EXPECT_EQ(key_from_keysym(XK_Z), Key::Z);
  EXPECT_EQ(key_from_keysym(XK_KP_7), Key::Num7);
  EXPECT_EQ(key_from_keysym(XK_F12), Key::F12);
  EXPECT_FALSE(key_from_keysym(XK_Shift_L));
  // evdev code 21 (+8) is the key labelled Y on a US keyboard, Z on a German one.
  EXPECT_EQ(key_from_keycode(21 + 8), Key::Y);
  EXPECT_EQ(key_from_keycode(51 + 8), Key::Comma);
  EXPECT_FALSE(key_from_keycode(3));
  EXPECT_EQ(key_name(Key::Semicolon), "Semicolon");
}

TEST(Keys, ALetterOfAnotherScriptNamesTheLatinKeyAtItsPlace) {
  const struct {
    uint32_t keysym;
    uint32_t evdev;
    std::optional<Key> logical;
  } cases[] = {
      {XK_Cyrillic_ef, 30, Key::A},       // Russian: the A key
      {XK_Cyrillic_ya, 44, Key::Z},       // and the Z key, which moves the octave down
      {XK_Greek_sigma, 31, Key::S},       // Greek: the S key
      {0x100055d, 40, Key::Quote},        // an Armenian letter (a Unicode keysym) on the quote key
      {XK_z, 21, Key::Z},                 // a Latin layout keeps its own letters (German Z on the US Y)
      {XK_adiaeresis, 40, std::nullopt},  // and a Latin letter the editor names no key for
      {XK_Shift_L, 42, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keysym);
    EXPECT_EQ(logical_key(c.keysym, c.evdev + 8), c.logical);
  }
}

TEST(Keys, ConsumingRemovesOnlyTheFirstMatchingPress) {
  const KeyEvent release{Key::Comma, Key::Comma, false, false, kCommand};
  const KeyEvent press{Key::Comma, Key::Comma, true, false, kCommand};
  std::vector<KeyEvent> events = {release, press, press};
  EXPECT_FALSE(consume_key_press(events, {}, Key::Comma));
  EXPECT_TRUE(consume_key_press(events, kCommand, Key::Comma));
  EXPECT_EQ(events.size(), 2u);
  EXPECT_FALSE(events[0].pressed) << "the release stays";
  EXPECT_TRUE(has_key_press(events, Key::Comma));
}

TEST(FrameTimer, RunsEveryTickOrEverySecondOne) {
  FrameTimer timer;
  int due = 0;
  for (int i = 0; i < 10; ++i) due += timer.tick(1);
  EXPECT_EQ(due, 10);
  due = 0;
  for (int i = 0; i < 10; ++i) due += timer.tick(2);
  EXPECT_EQ(due, 5);
  due = 0;
  for (int i = 0; i < 10; ++i) due += timer.tick(7);  // anything but 2 is 1
  EXPECT_EQ(due, 10);
}

}  // namespace
}  // namespace qlr
