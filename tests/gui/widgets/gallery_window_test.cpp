// The widget gallery on a real (virtual) X display, driven by real pointer and key input through the X
// server (XTest): what the widgets report as host gestures, engine messages and events, and pixels
// where the geometry is fixed. Also: a still gallery frame allocates nothing.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gallery.hpp"
#include "gui/widgets/alloc_counter.hpp"
#include "gui/slow_frames.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "platform/x11/x_display.hpp"
#include "gui/x_input.hpp"


namespace qlr {
namespace {

using test::Rect;

// Runs one gallery window for a test. The lines the editor prints collect in lines_, where rect()
// looks up widget positions and take() hands out the rest; input goes through screen_, and pump()
// runs the passes that turn it into lines. lines_ is declared before editor_ so that it outlives
// the editor, whose callback appends to it.
class Gallery {
 public:
  // If the window does not open or there is no usable screen, the constructor stops early and ok()
  // stays false, which QLR_OPEN_GALLERY turns into a skip. Otherwise the window gets four passes
  // before it is located on the screen, and the final take() drops the startup lines so that a
  // test sees only what it caused.
  explicit Gallery(GalleryOptions options = {}) {
    editor_ = gallery_editor({1180, 760}, options, [this](std::string_view line) { lines_.emplace_back(line); });
    opened_ = static_cast<bool>(editor_->open(0, host_));
    if (!opened_ || !screen_.ok()) return;
    pump(4);
    screen_.locate(editor_->window()->native().native_id());
    away();
    take();
  }
  bool ok() const { return opened_ && screen_.ok(); }

  /// A widget's rectangle as the gallery printed it last.
  Rect rect(const std::string& name) {
    // The search runs on past a match, so a widget that has moved gives its newest place. take()
    // removes nothing from lines_, so rects printed before it are still found. The name is read as
    // one word and cannot contain blanks.
    std::optional<Rect> found;
    for (const std::string& l : lines_) {
      std::istringstream in(l);
      std::string word, n;
      Rect r;
      if (in >> word >> n >> r.x >> r.y >> r.w >> r.h && word == "rect" && n == name) found = r;
    }
    if (!found) ADD_FAILURE() << "no rect " << name;
    return found.value_or(Rect{});
  }

  /// `passes` ticks, each with a pass of its own, and on until the window has taken the input sent so far.
  void pump(int passes = 3) {
    screen_.sync();
    test::pump_passes(*editor_, passes, std::chrono::microseconds(2000));
  }
  void move(float x, float y) { screen_.move(x, y); }
  void away() { screen_.away(); }
  void button(unsigned b, bool down) { screen_.button(b, down); }
  void click(float x, float y) {
    fresh_press();
    move(x, y);
    button(1, true);
    button(1, false);
    pump(2);
  }
  void double_click(float x, float y) {
    fresh_press();
    move(x, y);
    // Stays in force until the function returns, so it also covers the passes of the final pump.
    const testing::PatientDoubleClick patient(editor_->window()->gui());
    for (int i = 0; i < 2; ++i) {
      button(1, true);
      button(1, false);
    }
    pump(2);
  }
  /// Presses at (x, y), moves by (dx, dy) in steps of at most 5 points, releases.
  void drag(float x, float y, float dx, float dy) {
    fresh_press();
    move(x, y);
    button(1, true);
    // The longer axis sets the number of moves: 50 points make 10 moves of 5, and 300 make 60. A
    // drag shorter than 5 points still makes one.
    const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy)) / 5)));
    for (int i = 1; i <= steps; ++i) move(x + dx * i / steps, y + dy * i / steps);
    button(1, false);
    pump(2);
  }
  /// Waits out the double-click time, so that the next press starts a new click.
  void fresh_press() { usleep(350000); }
  void key(KeySym sym, bool down) { screen_.key(sym, down); }
  void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }
  void type(const std::string& text) {
    // X key symbols for printable ASCII have the same numbers as the characters, so a plain cast
    // is enough for the digits typed here.
    for (char c : text) tap(static_cast<KeySym>(c));
  }
  void wheel(bool up) {
    // X reports a wheel notch as a press and release of button 4 (up) or 5 (down).
    button(up ? 4 : 5, true);
    button(up ? 4 : 5, false);
  }

  /// The lines other than rects printed since the last call.
  std::vector<std::string> take() {
    // Skipped rects stay in lines_ for rect(); only the index moves on, so each other line is
    // handed out once.
    std::vector<std::string> out;
    for (size_t i = taken_; i < lines_.size(); ++i) {
      if (!lines_[i].starts_with("rect ")) out.push_back(lines_[i]);
    }
    taken_ = lines_.size();
    return out;
  }
  RgbaImage capture() { return editor_->window()->run_pass_and_capture(); }
  EditorWindow& window() { return *editor_->window(); }

 private:
  std::vector<std::string> lines_;
  size_t taken_ = 0;
  std::unique_ptr<Editor> editor_;
  framework::DirectParamGestures host_;
  bool opened_ = false;
  test::ScreenInput screen_{[this](int passes) { pump(passes); }};
};

// Has to be a macro because GTEST_SKIP returns from the function it stands in, which must be the
// test body itself. The arguments after the name become the gallery's options.
#define QLR_OPEN_GALLERY(name, ...)          \
  QLR_REQUIRE_X_DISPLAY();                   \
  Gallery name{__VA_ARGS__};                 \
  if (!name.ok()) GTEST_SKIP() << "no window"

// Takes points as pixels without scaling, so the position must lie inside the image. Alpha is
// fixed at 255 to pair with opaque(), which leaves comparisons to colour alone.
Rgba8 pixel(const RgbaImage& image, float x, float y) {
  const auto px = static_cast<size_t>(x), py = static_cast<size_t>(y);
  const uint8_t* p = &image.pixels[(py * image.width + px) * 4];
  return {p[0], p[1], p[2], 255};
}

Rgba8 opaque(Rgba8 c) { return {c.r, c.g, c.b, 255}; }

/// The value of the last line that starts with the prefix, or NaN.
double last_value(const std::vector<std::string>& lines, const std::string& prefix) {
  // NaN fails an EXPECT_NEAR, so a value that was never reported cannot pass as a match. Prefixes
  // end in a blank so that a longer name does not match too.
  double v = std::nan("");
  for (const std::string& l : lines) {
    if (l.starts_with(prefix)) v = std::strtod(l.c_str() + prefix.size(), nullptr);
  }
  return v;
}

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.starts_with(prefix);
  return n;
}

// Each case drags from the default 0, so the expected values are absolute. A plain drag covers the
// range in 200 points: 50 / 200 = 0.25, and 300 / 200 is clamped to 1. Shift makes it five times
// as fast (10 / 200 * 5 = 0.25) and Ctrl twenty times as slow (100 / 200 / 20 = 0.025).
TEST(GalleryWindow, KnobDragsFollowTheModifiersAndDoubleClickRestoresTheDefault) {
  QLR_OPEN_GALLERY(g);
  const Rect k = g.rect("knob_min");  // FINE: 0..1, default 0, starts at 0
  const float fx = k.cx(), fy = k.y + 17;
  struct Case {
    const char* name;
    float dx, dy;
    std::vector<KeySym> held;
    double expected;  // NaN: no change at all
  };
  const Case cases[] = {
      {"right", 50, 0, {}, 0.25},
      {"up", 0, -50, {}, 0.25},
      {"past the end clamps", 300, 0, {}, 1.0},
      {"Shift", 10, 0, {XK_Shift_L}, 0.25},
      {"Ctrl", 100, 0, {XK_Control_L}, 0.025},
      {"Ctrl wins over Shift", 100, 0, {XK_Control_L, XK_Shift_L}, 0.025},
      {"Alt leaves the value", 50, 0, {XK_Alt_L}, std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (KeySym s : c.held) g.key(s, true);
    g.drag(fx, fy, c.dx, c.dy);
    for (KeySym s : c.held) g.key(s, false);
    const auto lines = g.take();
    // NaN does not equal itself, so the mark for "no change" has to be tested with isnan.
    if (std::isnan(c.expected)) {
      EXPECT_EQ(count_prefix(lines, "event knob_min "), 0u);
    } else {
      EXPECT_NEAR(last_value(lines, "event knob_min "), c.expected, 1e-4);
    }
    // Back to the default: a double click off the default restores it in one changed frame.
    g.double_click(fx, fy);
    const auto reset = g.take();
    if (!std::isnan(c.expected)) {
      EXPECT_EQ(count_prefix(reset, "event knob_min "), 1u);
      EXPECT_EQ(last_value(reset, "event knob_min "), 0.0);
    } else {
      EXPECT_EQ(count_prefix(reset, "event knob_min "), 0u) << "a double click at the default changes nothing";
    }
  }
}

// The same drag is made in two galleries, each in its own block so that the first is destroyed
// before the second opens. In META only key messages for key 60 may appear; in QUICK the counts of
// begin, set, end and message lines must agree, which shows that no gesture is left open.
TEST(GalleryWindow, TheGainKnobEditsTheKeyOverrideInMetaAndTheHostInQuick) {
  {
    QLR_OPEN_GALLERY(g);
    const Rect k = g.rect("knob_gain");
    g.drag(k.cx(), k.y + 17, 20, 0);
    const auto lines = g.take();
    EXPECT_GT(count_prefix(lines, "message SetKey 0 60 1 0"), 0u);
    EXPECT_EQ(count_prefix(lines, "begin "), 0u) << "a META edit is not reported to the host";
  }
  {
    QLR_OPEN_GALLERY(g, GalleryOptions{.quick = true});
    const Rect k = g.rect("knob_gain");
    g.drag(k.cx(), k.y + 17, 20, 0);
    const auto lines = g.take();
    const size_t sets = count_prefix(lines, "set osc-gain_1 ");
    EXPECT_GT(sets, 0u);
    EXPECT_EQ(count_prefix(lines, "begin osc-gain_1 "), sets) << "one complete gesture per changed frame";
    EXPECT_EQ(count_prefix(lines, "end osc-gain_1 "), sets);
    EXPECT_EQ(count_prefix(lines, "message SetQuick 0 - 1 0"), sets);
    // The gain starts at 0.5, and 20 of the 200 points for the full range add 0.1, giving 0.6.
    EXPECT_NEAR(last_value(lines, "set osc-gain_1 "), 0.5 + 20.0 / 200, 1e-4);
  }
}

TEST(GalleryWindow, ValueBoxDragWheelAndTyping) {
  QLR_OPEN_GALLERY(g);
  // Read only for the tone's default and for preview_normalized; this set is not handed to the
  // gallery.
  auto params = params_default();
  const Rect box = g.rect("tilt/value_box");
  const float start = params->tone.default_normalized();

  g.drag(box.cx(), box.cy(), 25, 0);
  auto lines = g.take();
  EXPECT_EQ(count_prefix(lines, "begin tone "), 1u) << "a drag is one gesture";
  EXPECT_EQ(count_prefix(lines, "end tone "), 1u);
  // The box moves by 0.004 a point, so 25 points add 0.1.
  EXPECT_NEAR(last_value(lines, "set tone "), start + 25 * 0.004, 1e-4);
  const double after_drag = last_value(lines, "set tone ");

  struct Wheel {
    bool up;
    KeySym held;
    double step;
  };
  // Running expectation for the steps below. Each one starts from the value the one before left
  // behind, so the order of the blocks matters: the three wheel steps add 0.02, -0.02 and 0.002, a
  // net 0.002.
  double now = after_drag;
  for (const Wheel& w : {Wheel{true, 0, 0.02}, Wheel{false, 0, -0.02}, Wheel{true, XK_Control_L, 0.002}}) {
    if (w.held) g.key(w.held, true);
    g.move(box.cx(), box.cy());
    g.wheel(w.up);
    if (w.held) g.key(w.held, false);
    lines = g.take();
    // Exactly begin, set and end: the count also rules out an engine message for this parameter.
    ASSERT_EQ(lines.size(), 3u) << "one step is one gesture";
    EXPECT_TRUE(lines[0].starts_with("begin tone "));
    EXPECT_NEAR(last_value(lines, "set tone "), now + w.step, 1e-4);
    EXPECT_TRUE(lines[2].starts_with("end tone "));
    now += w.step;
  }

  // The wheel during a drag changes nothing beyond the drag.
  g.move(box.cx(), box.cy());
  g.button(1, true);
  g.move(box.cx() + 10, box.cy());
  g.wheel(true);
  g.button(1, false);
  g.pump(2);
  lines = g.take();
  EXPECT_EQ(count_prefix(lines, "begin tone "), 1u);
  EXPECT_NEAR(last_value(lines, "set tone "), now + 10 * 0.004, 1e-4);
  now += 10 * 0.004;

  // Click to type: the value appears selected, typing replaces it, Enter sets it.
  g.click(box.cx(), box.cy());
  g.pump(2);
  g.type("70");
  g.tap(XK_Return);
  g.pump(2);
  lines = g.take();
  // Typed numbers are percentages, so 70 stands for 0.7. The expected value goes through the
  // parameter's own preview_normalized instead of being compared with a bare 0.7.
  EXPECT_NEAR(last_value(lines, "set tone "), params->tone.preview_normalized(0.7f), 1e-5);
  EXPECT_EQ(count_prefix(lines, "begin tone "), 1u);

  // Escape leaves the parameter alone.
  g.click(box.cx(), box.cy());
  g.pump(2);
  g.type("10");
  g.tap(XK_Escape);
  g.pump(2);
  EXPECT_EQ(count_prefix(g.take(), "set tone "), 0u);

  // Clicking elsewhere commits like Enter.
  g.click(box.cx(), box.cy());
  g.pump(2);
  g.type("30");
  g.click(600, 700);
  g.pump(2);
  EXPECT_NEAR(last_value(g.take(), "set tone "), params->tone.preview_normalized(0.3f), 1e-5);

  // A double click on the bar resets to the default, as one gesture after the clicks' own.
  const Rect bar = g.rect("tilt/value_slider");
  // The press near the bar's left end may set a value of its own before the reset, so only the
  // last three lines are checked.
  g.double_click(bar.x + 5, bar.cy());
  lines = g.take();
  ASSERT_GE(lines.size(), 3u);
  const size_t n = lines.size();
  EXPECT_TRUE(lines[n - 3].starts_with("begin tone "));
  // Passing this one line alone proves that the set sits directly between the begin and the end;
  // searching all the lines would not.
  EXPECT_NEAR(last_value({lines[n - 2]}, "set tone "), start, 1e-6);
  EXPECT_TRUE(lines[n - 1].starts_with("end tone "));
}

// Clicks land at a quarter and three quarters of a lever's width, the middle of each half. The
// engine lever starts on its left pole, so the first click there must print nothing, while the
// same click after the switch to the right must report a change.
TEST(GalleryWindow, LeverHalvesLockAndPowerButton) {
  QLR_OPEN_GALLERY(g);
  const Rect engine = g.rect("lever_engine_mode");
  g.click(engine.x + engine.w / 4, engine.cy());
  EXPECT_TRUE(g.take().empty()) << "the chosen pole's half changes nothing";
  g.click(engine.x + engine.w * 3 / 4, engine.cy());
  auto lines = g.take();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "event lever_engine_mode ToRight");
  EXPECT_EQ(lines[2], "set fixed-mode 1");
  g.click(engine.x + engine.w / 4, engine.cy());
  lines = g.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "event lever_engine_mode ToLeft");

  const Rect world = g.rect("lever_world_switch");
  g.click(world.x + world.w * 3 / 4, world.cy());
  EXPECT_TRUE(g.take().empty()) << "a locked right pole cannot be chosen";

  const Rect power = g.rect("power");
  g.click(power.cx(), power.cy());
  lines = g.take();
  // Exactly two lines, so switching the power off is sent as a key message without a host gesture.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "event power off");
  EXPECT_EQ(lines[1], "message SetKey 0 60 0 0");
}

TEST(GalleryWindow, IconHoverTurnsGoldAndStripFramesFollowTheValue) {
  QLR_OPEN_GALLERY(g);
  const Rect icon = g.rect("icon_13");  // Keyboard: a filled black key left of the centre
  // Three points left of and above the centre falls inside the filled key; flooring first keeps
  // the sample on a whole pixel.
  const float px = std::floor(icon.cx()) - 3, py = std::floor(icon.cy()) - 3;
  EXPECT_EQ(pixel(g.capture(), px, py), opaque(palette_colour(14)));
  g.move(icon.cx(), icon.cy());
  g.pump(2);
  EXPECT_EQ(pixel(g.capture(), px, py), opaque(palette_colour(4)));
  g.away();

  // The strip knobs paint frame round(t × 79) of the 80-frame strip: the quad's top texture coordinate.
  g.capture();
  // ImGui's draw data is valid only until the next frame begins, so no pass may run between the
  // capture above and the lookups below.
  const ImDrawData* data = ImGui::GetDrawData();
  ASSERT_NE(data, nullptr);
  // Finds the quad by its top left corner. It is 2.375 * 16 = 38 points wide and centred 17 points
  // below the top of the widget's rect, so the corner lies 19 points left of and above that
  // centre. Requiring u = 0 keeps to the strip's left edge, and -1 means that no such vertex was
  // drawn.
  auto frame_at = [&](const Rect& k) {
    const float half = 2.375f * 16 / 2;
    const ImVec2 top_left(k.cx() - half, k.y + 17 - half);
    for (int l = 0; l < data->CmdListsCount; ++l) {
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
        if (std::fabs(v.pos.x - top_left.x) < 0.01f && std::fabs(v.pos.y - top_left.y) < 0.01f && v.uv.x == 0) {
          // The top of frame n lies at v = n / 80, so v = 0.5 gives frame 40. That is the middle
          // knob's frame, since 0.5 * 79 = 39.5 rounds up.
          return static_cast<int>(std::lround(v.uv.y * 80));
        }
      }
    }
    return -1;
  };
  EXPECT_EQ(frame_at(g.rect("knob_min")), 0);
  EXPECT_EQ(frame_at(g.rect("knob_mid")), 40);
  EXPECT_EQ(frame_at(g.rect("knob_max")), 79);
}

TEST(GalleryWindow, GemShowsItsMenuOnClickOrAltClickAndResets) {
  QLR_OPEN_GALLERY(g);
  const Rect k = g.rect("knob_gain");
  // The gem sits in the top right corner of the control, 4 points in from both edges.
  const float gx = k.x + k.w - 4, gy = k.y + 4;
  EXPECT_EQ(pixel(g.capture(), gx - 1, gy - 1), opaque(palette_colour(9))) << "the gem's inner disc";

  // Alt-click on the control away from the gem opens the menu; a click on the gem closes it again.
  g.key(XK_Alt_L, true);
  g.click(k.cx(), k.y + 17);
  g.key(XK_Alt_L, false);
  EXPECT_EQ(g.take(), std::vector<std::string>{"event gem_menu open"});
  g.click(gx, gy);
  EXPECT_EQ(g.take(), std::vector<std::string>{"event gem_menu closed"});

  g.click(gx, gy);
  EXPECT_EQ(g.take(), std::vector<std::string>{"event gem_menu open"});
  // Looked up only now because the reset entry belongs to the menu that the click has just opened.
  const Rect reset = g.rect("gain/meta_reset");
  g.click(reset.cx(), reset.cy());
  const auto lines = g.take();
  // The menu reports its closing before the edit is sent, and the comparison of the whole list
  // fixes that order.
  EXPECT_EQ(lines, (std::vector<std::string>{"event gem_menu closed", "message SetKey 0 60 28 1"}));
  g.away();
  EXPECT_NE(pixel(g.capture(), gx - 1, gy - 1), opaque(palette_colour(9))) << "no gem once the key equals QUICK";
}

TEST(GalleryWindow, GemsAreAbsentInQuick) {
  QLR_OPEN_GALLERY(g, GalleryOptions{.quick = true});
  const Rect k = g.rect("knob_gain");
  // The same spot that shows the gem in META: 4 + 1 points in from the right edge and 4 - 1 down
  // from the top.
  EXPECT_NE(pixel(g.capture(), k.x + k.w - 5, k.y + 3), opaque(palette_colour(9)));
}

// Choosing a source and pressing the graft button sends the whole QUICK set first and then one
// whole set for key 60. Blanks in the labels are printed as underscores, which rect() needs.
TEST(GalleryWindow, GraftClicks) {
  QLR_OPEN_GALLERY(g);
  const Rect source = g.rect("graft/OSC_1");
  g.click(source.cx(), source.cy());
  const Rect go = g.rect("graft/GRAFT_\u2192_OSC_2");
  g.click(go.cx(), go.cy());
  EXPECT_EQ(g.take(), (std::vector<std::string>{"event graft finished", "message SetQuickAll - - - -",
                                                "message SetKeyAll - 60 - -"}));
}

TEST(GalleryWindow, InfoDotTwiceAndShapeCombo) {
  QLR_OPEN_GALLERY(g);
  const Rect dot = g.rect("info_dot");
  g.click(dot.cx(), dot.cy());
  EXPECT_EQ(g.take(), std::vector<std::string>{"event info_popup open"});
  g.click(dot.cx(), dot.cy());
  EXPECT_EQ(g.take(), std::vector<std::string>{"event info_popup closed"});

  const Rect combo = g.rect("shape_combo");
  g.click(combo.cx(), combo.cy());
  // The list entry is looked up after the combo has been clicked, since it belongs to the opened
  // list.
  const Rect square = g.rect("Square");
  g.click(square.cx(), square.cy());
  const auto lines = g.take();
  ASSERT_GE(lines.size(), 3u);
  // The begin line still carries the old value, 0; the set and end lines carry the new one.
  // Further lines may follow, so only the first three are compared.
  EXPECT_EQ(lines[0], "begin plate-shape 0");
  EXPECT_EQ(lines[1], "set plate-shape 0.25");
  EXPECT_EQ(lines[2], "end plate-shape 0.25");
}

TEST(GalleryWindow, AStillFrameAllocatesNothing) {
  QLR_OPEN_GALLERY(g);
  // Ten passes let first-time work settle before the counting starts.
  g.pump(10);
  alloc_counter::allocations = 0;
  alloc_counter::count_all = true;
  // Calls run_pass directly so that the input sync and waiting in pump() stay out of the count.
  // The flag counts on all threads, and it is cleared before the check so that the test
  // framework's own allocations are not included.
  for (int i = 0; i < 100; ++i) g.window().run_pass();
  alloc_counter::count_all = false;
  EXPECT_EQ(alloc_counter::allocations.load(), 0);
}

}  // namespace
}  // namespace qlr
