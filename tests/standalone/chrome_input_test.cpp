// The standalone program's own paths of the chrome, driven through the X server into its real window:
// the tempo box's drag and double click, the options' theme chip, each written to the preferences file
// once, and full screen there and back.
//
// Where to point comes from an editor of the same build made in this process as the program makes its
// own (its mode, scale 1, the same preferences, the same size): its named parts and its pictures. The
// program's window is then compared with those pictures before the test acts on it, which also shows
// that the program draws what the map says.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "core/standalone_mode.hpp"
#include "files/folders.hpp"
#include "files/prefs.hpp"
#include "standalone/program_run.hpp"
// Xlib last: its macros clash with the headers above.
// clang-format off
#include "gui/editor_fixture.hpp"
#include "standalone/program_window.hpp"
#include <X11/Xutil.h>
// clang-format on

namespace qlr::testing {
namespace {

namespace fs = std::filesystem;

/// What the editor shows and where, with the options window closed and open.
struct EditorMap {
  std::map<std::string, ImRect> items;
  RgbaImage closed, options;
};

EditorMap map_editor(const files::Prefs& prefs) {
  EditorMap map;
  ChromeWindowFixture f;
  f.use_test_folders();
  f.env.set("QLR2_STANDALONE", "1");
  EXPECT_TRUE(files::save_prefs(prefs));
  core::set_standalone_mode(true);
  f.plugin = core::plugin_default();
  f.editor = plugin_editor(*f.plugin, f.counting_panels());
  f.editor->set_scale(1.0);
  if (f.open_recording()) {
    f.at("tempo_box:120.00");
    map.closed = f.capture_as("map_closed", 2);
    f.state->options_open = true;
    f.run_window(0.6);  // faded in
    // Slid into place: the theme chip stands where the pass before drew it, however few frames a
    // busy machine drew meanwhile.
    ImVec2 last(-1, -1);
    EXPECT_TRUE(f.passes_until([&] {
      const ImVec2 now = f.items["NAVY"].rect.Min;
      const bool still = f.shown("NAVY") && now.x == last.x && now.y == last.y;
      last = now;
      return still;
    })) << "the options window did not come to rest";
    map.options = f.capture_as("map_options", 2);
    for (const auto& [name, item] : f.items) map.items[name] = item.rect;
    f.editor->close();
  }
  core::set_standalone_mode(false);
  return map;
}

/// Counts the writes of one file of a folder (each replacement or each closing after writing).
class WriteCounter {
 public:
  WriteCounter(const fs::path& folder, std::string name)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~WriteCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriteCounter(const WriteCounter&) = delete;
  WriteCounter& operator=(const WriteCounter&) = delete;
  bool ok() const { return fd_ >= 0; }
  /// The writes so far. A write whose result could be read already has been counted.
  int writes() {
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0 && name_ == e->name) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return count_;
  }

 private:
  int fd_;
  std::string name_;
  int count_ = 0;
};

/// The standalone program with a data folder of its own, already past its first run, on the tests'
/// display; pointer and keys through the X server's test extension.
class StandaloneWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    QLR_REQUIRE_X_DISPLAY();
    files::Prefs prefs = returning_user_prefs();
    map_ = map_editor(prefs);
    ASSERT_TRUE(map_.items.count(kTempo) && map_.items.count("NAVY")) << "the map editor drew no chrome";
    {
      ScopedEnv env;
      env.set("APPDATA", (dir_ / "appdata").string());
      EXPECT_TRUE(files::save_prefs(prefs));
      prefs_file_ = *files::app_data_root() / files::kPrefsFileName;
    }
    counter_.emplace(prefs_file_.parent_path(), prefs_file_.filename().string());
    ASSERT_TRUE(counter_->ok());
    program_ =
        start_program({"--backend", "silent", "--dpi-scale", "1"},
                      {"APPDATA=" + (dir_ / "appdata").string(), "LOCALAPPDATA=" + (dir_ / "local").string(),
                       "QLR2_LOG_FILE=" + (dir_ / "run.log").string(), "QLR2_GPU_BACKEND=none"});
    ASSERT_NE(program_.pid, 0);
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    window_ = find_window(display_, "Quillora", kWindowWait);
    ASSERT_TRUE(window_ && wait_viewable(display_, window_, kWindowWait)) << "no window";
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    ASSERT_TRUE(
        same(size(), ImVec2(static_cast<float>(map_.closed.width), static_cast<float>(map_.closed.height))))
        << "the program opened at another size than the editor made here";
    ASSERT_TRUE(until([&] { return shows(map_.closed, map_.items[kTempo]); }))
        << "the program's first frame does not show the tempo box where the editor draws it";
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    if (program_.pid) {
      ::kill(program_.pid, SIGTERM);
      finish_program(program_);
    }
  }

  /// Whether `done` holds within `seconds` (a generous deadline: the program may share a busy machine).
  static bool until(const std::function<bool()>& done, double seconds = 60.0) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }
  /// The window's place on the screen and its size.
  ImVec2 origin() {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return ImVec2(static_cast<float>(x), static_cast<float>(y));
  }
  static bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }
  ImVec2 size() {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window_, &a);
    return ImVec2(static_cast<float>(a.width), static_cast<float>(a.height));
  }
  /// Whether the screen shows what `picture` shows inside `r`, there or `dx` further right.
  bool shows(const RgbaImage& picture, ImRect r, float dx = 0) {
    const ImVec2 at = origin();
    const int w = static_cast<int>(r.GetWidth()), h = static_cast<int>(r.GetHeight());
    XImage* shot = XGetImage(display_, DefaultRootWindow(display_), static_cast<int>(at.x + r.Min.x + dx),
                             static_cast<int>(at.y + r.Min.y), static_cast<unsigned>(w),
                             static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!shot) return false;
    long diff = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned long p = XGetPixel(shot, x, y);
        const uint8_t* q = &picture.pixels[((static_cast<size_t>(r.Min.y) + y) * picture.width +
                                            static_cast<size_t>(r.Min.x) + x) *
                                           4];
        diff += std::abs(static_cast<int>((p >> 16) & 0xff) - q[0]) +
                std::abs(static_cast<int>((p >> 8) & 0xff) - q[1]) +
                std::abs(static_cast<int>(p & 0xff) - q[2]);
      }
    }
    XDestroyImage(shot);
    return diff <= 3L * w * h * 4;  // within 4 levels a channel on average
  }

  void move(ImVec2 p) {
    const ImVec2 at = origin();
    XTestFakeMotionEvent(display_, -1, static_cast<int>(at.x + p.x), static_cast<int>(at.y + p.y),
                         CurrentTime);
    XSync(display_, False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(display_, 1, down, CurrentTime);
    XSync(display_, False);
  }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down, CurrentTime);
    XSync(display_, False);
  }
  void chord(KeySym modifier, KeySym sym) {
    key(modifier, true);
    key(sym, true);
    key(sym, false);
    key(modifier, false);
  }
  /// What was sent before reaches the window in an earlier pass than what is sent after: a window
  /// takes one change of a key per pass, so Shift's press and release come in two.
  void pass_break() {
    key(XK_Shift_L, true);
    key(XK_Shift_L, false);
  }
  /// A primary click at `p`, the pointer there in a pass of its own first.
  void click(ImVec2 p) {
    move(p);
    pass_break();
    button(true);
    button(false);
  }

  std::optional<files::Prefs> saved() {
    std::ifstream in(prefs_file_);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = files::parse_prefs_text(text.str());
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
  }
  /// The saved preferences once `holds` is true of them (nothing when it never is).
  std::optional<files::Prefs> saved_when(const std::function<bool(const files::Prefs&)>& holds,
                                         double seconds = 60.0) {
    std::optional<files::Prefs> p;
    until([&] { return (p = saved()) && holds(*p); }, seconds);
    return p && holds(*p) ? p : std::nullopt;
  }

  static constexpr const char* kTempo = "tempo_box:120.00";
  TempDir dir_;
  EditorMap map_;
  fs::path prefs_file_;
  std::optional<WriteCounter> counter_;
  StartedProgram program_;
  Display* display_ = nullptr;
  Window window_ = 0;
};

TEST_F(StandaloneWindow, TheTempoDragIsSavedOnceOnReleaseAndADoubleClickSaves120) {
  const ImVec2 box = map_.items[kTempo].GetCenter();
  move(box);
  pass_break();
  button(true);
  pass_break();  // no motion in the press's pass
  // 100 px to the left, 30 BPM down, in two halves that reach the window in different passes: a tempo
  // written while the button is still held would be 105 or come before the one of the release.
  for (int i = 1; i <= 10; ++i) {
    move(ImVec2(box.x - 10.0f * static_cast<float>(i), box.y));
    if (i == 5) pass_break();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  pass_break();  // no motion in the release's pass either
  button(false);
  const auto dragged = saved_when([](const files::Prefs& p) { return p.bpm != 120.0f; });
  ASSERT_TRUE(dragged) << "the drag wrote no tempo";
  EXPECT_NEAR(dragged->bpm, 90.0f, 0.01f);
  EXPECT_EQ(counter_->writes(), 1);

  // The two clicks of a double click must come within the toolkit's interval, which a frame of a
  // loaded machine can outlast; a pair read as two clicks only saves the tempo unchanged.
  const ImVec2 at(box.x + 20, box.y);
  std::optional<files::Prefs> reset;
  for (int attempt = 0; attempt < 4 && !reset; ++attempt) {
    move(at);
    pass_break();
    button(true);
    button(false);
    button(true);
    button(false);
    reset = saved_when([](const files::Prefs& p) { return p.bpm == 120.0f; }, 5.0);
  }
  EXPECT_TRUE(reset) << "a double click did not save 120";
}

TEST_F(StandaloneWindow, NavyOnTheGeneralPageIsOneWriteOfThePreferences) {
  chord(XK_Control_L, XK_comma);
  ASSERT_TRUE(until([&] { return shows(map_.options, map_.items["NAVY"]); }))
      << "Ctrl+Comma did not bring the options window into place";
  click(map_.items["NAVY"].GetCenter());
  const auto navy = saved_when([](const files::Prefs& p) { return p.theme_navy; });
  ASSERT_TRUE(navy) << "NAVY wrote nothing";
  EXPECT_EQ(counter_->writes(), 1) << "opening the options or NAVY wrote more than once";
  // A later write shows that no second write of NAVY came after the first.
  click(map_.items["INCHES"].GetCenter());
  const auto inches = saved_when([](const files::Prefs& p) { return p.units_imperial; });
  ASSERT_TRUE(inches);
  EXPECT_TRUE(inches->theme_navy);
  EXPECT_EQ(counter_->writes(), 2);
}

TEST_F(StandaloneWindow, FullScreenCoversTheScreenAndTheSecondToggleGivesTheSizeBack) {
  const ImVec2 windowed = size(), place = origin();
  const ImVec2 screen(static_cast<float>(DisplayWidth(display_, DefaultScreen(display_))),
                      static_cast<float>(DisplayHeight(display_, DefaultScreen(display_))));
  ASSERT_FALSE(same(windowed, screen));
  chord(XK_Control_L, XK_f);
  ASSERT_TRUE(until([&] { return same(size(), screen) && same(origin(), ImVec2(0, 0)); }))
      << "the window is " << size().x << "x" << size().y << " at " << origin().x << "," << origin().y;
  // The editor lays itself out over the whole screen: the tempo box keeps its distance to the right edge.
  EXPECT_TRUE(until([&] { return shows(map_.closed, map_.items[kTempo], screen.x - windowed.x); }));

  chord(XK_Control_L, XK_f);
  ASSERT_TRUE(until([&] { return same(size(), windowed) && same(origin(), place); }))
      << "the window is " << size().x << "x" << size().y << " at " << origin().x << "," << origin().y;
  EXPECT_TRUE(until([&] { return shows(map_.closed, map_.items[kTempo]); }));
}

}  // namespace
}  // namespace qlr::testing
