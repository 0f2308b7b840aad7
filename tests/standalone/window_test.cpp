// The program under a display: it opens its window and the MIDI input named on its command line,
// plays into the silent back-end and ends cleanly when the window is closed.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "files/folders.hpp"
#include "files/temp_env.hpp"
#include "platform/x11/x_display.hpp"
#include "standalone/program_run.hpp"
#include "standalone/program_window.hpp"
#include "standalone/x_server.hpp"
// clang-format off
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace qlr::testing {
namespace {

// Drives the real program through its X window and judges it by its exit status and its log. Each
// test gives the program a fresh TempDir, and a callback, run while the program is alive, finds
// the window and acts on it as a user or window manager would. The callback must make the program
// end, by a close request or a key press, because the run then reads standard error to its end and
// waits for the exit. What the callback saw is carried out in captured variables, and the log is
// read only after the program has ended.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Asks the window to close, as its close button does.
void send_close(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  // The atom names the request within WM_PROTOCOLS. It is a message the program must act on, so
  // the program ends by its own path and can return status 0.
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ProgramWindow, PlaysSilentlyUntilItsWindowIsClosed) {
  if (!XDisplay::get().usable()) GTEST_SKIP() << "no X display and no Xvfb";
  TempDir dir;
  const auto log_file = dir / "run.log";
  // An ASSERT inside the callback leaves only the callback, not the test. This flag lets the test
  // body tell that the close request was really sent.
  bool closed = false;
  // What task bars and desktop entries know the window by.
  std::string title, instance, class_name;
  const auto r =
      run_program({"--backend", "silent", "--period-size", "256", "--midi-input", "Nowhere Keys"},
                  {"QLR2_LOG_FILE=" + log_file.string(), "LOCALAPPDATA=" + dir.path().string()}, [&](pid_t) {
                    // A null name means the DISPLAY of this process. The environment changes above
                    // leave DISPLAY alone, so the program inherits the same one and its window is
                    // found here.
                    Display* d = XOpenDisplay(nullptr);
                    ASSERT_NE(d, nullptr);
                    const Window w = find_window(d, "Quillora", kWindowWait);
                    if (w) {
                      char* name = nullptr;
                      if (XFetchName(d, w, &name) && name) title = name;
                      if (name) XFree(name);
                      // Xlib allocates both strings and the caller owns them, so they are copied
                      // into the captured strings before being freed.
                      XClassHint hint{};
                      if (XGetClassHint(d, w, &hint)) {
                        if (hint.res_name) instance = hint.res_name;
                        if (hint.res_class) class_name = hint.res_class;
                        XFree(hint.res_name);
                        XFree(hint.res_class);
                      }
                      // Leaves the audio time to run: a period is 256 / 48000 s, about 5.3 ms, so
                      // 200 ms holds about 37 of them. The check for more than 5 leaves ample room
                      // for a slow start.
                      std::this_thread::sleep_for(std::chrono::milliseconds(200));
                      send_close(d, w);
                      closed = true;
                    }
                    XCloseDisplay(d);
                  });
  ASSERT_TRUE(closed) << "no window appeared: " << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(title, "Quillora V2");
  EXPECT_EQ(instance, "quillora_v2_standalone");
  EXPECT_EQ(class_name, "Quillora V2");
  std::ifstream in(log_file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("audio: silent, 48000 Hz, 256 frames per period"), std::string::npos)
      << text.str();
  std::smatch m;
  // The match results hold iterators into the searched text, so it needs a named string that
  // outlives them; text.str() alone would be a temporary.
  const std::string log = text.str();
  // The port named on the command line was looked for: absent, or no sequencer at all.
  const bool waiting =
      log.find("live MIDI input: Waiting for Nowhere Keys \u2014 reconnecting automatically.") !=
      std::string::npos;
  const bool failed = log.find("live MIDI input: MIDI connection failed: ") != std::string::npos;
  EXPECT_TRUE(waiting || failed) << log;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("audio stopped after (\\d+) periods"))) << log;
  EXPECT_GT(std::stoul(m[1]), 5u);  // 200 ms at 5.3 ms per period
}

TEST(ProgramWindow, CtrlQEndsTheProgramThroughItsOwnStop) {
  if (!XDisplay::get().usable()) GTEST_SKIP() << "no X display and no Xvfb";
  TempDir dir;
  const auto log_file = dir / "run.log";
  bool pressed = false;
  const auto r = run_program({"--backend", "silent", "--period-size", "256"},
                             {"QLR2_LOG_FILE=" + log_file.string(), "LOCALAPPDATA=" + dir.path().string(),
                              "APPDATA=" + dir.path().string()},
                             [&](pid_t) {
                               Display* d = XOpenDisplay(nullptr);
                               ASSERT_NE(d, nullptr);
                               const Window w = find_window(d, "Quillora", kWindowWait);
                               // Setting the focus on a window that is not viewable is an X error,
                               // so being found is not enough here.
                               if (w && wait_viewable(d, w, kWindowWait)) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                 XSetInputFocus(d, w, RevertToParent, CurrentTime);
                                 // Keycodes depend on the server's keyboard mapping, so they are
                                 // looked up from the keysyms.
                                 const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L),
                                               q = XKeysymToKeycode(d, XK_q);
                                 // These events enter the server as if typed and go to whichever
                                 // window has the focus, hence the focus change first. Control
                                 // goes down before Q and up after it, so that Q is pressed with
                                 // the modifier held.
                                 XTestFakeKeyEvent(d, ctrl, True, 0);
                                 XTestFakeKeyEvent(d, q, True, 0);
                                 XTestFakeKeyEvent(d, q, False, 0);
                                 XTestFakeKeyEvent(d, ctrl, False, 0);
                                 XFlush(d);
                                 pressed = true;
                               }
                               XCloseDisplay(d);
                             });
  ASSERT_TRUE(pressed) << "no window appeared: " << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream in(log_file);
  std::stringstream text;
  text << in.rdbuf();
  // Status 0 alone would not show that the audio was shut down; this line in the log does.
  EXPECT_NE(text.str().find("audio stopped after"), std::string::npos)
      << "the audio stopped first: " << text.str();
}

TEST(ProgramWindow, ASavedAudioSettingOutOfTheRunnersRangeIsDroppedAndTheProgramStarts) {
  if (!XDisplay::get().usable()) GTEST_SKIP() << "no X display and no Xvfb";
  const struct {
    // In the first case the period 4 is dropped and 512 is used. In the second only the rate
    // 500000 is dropped: 48000 takes its place while the valid period 256 is kept.
    const char* prefs;
    const char* dropped;    // the one warning
    const char* audio_log;  // the runner's choice
  } cases[] = {
      {R"({"audio_period": 4})", "the saved audio_period 4 is not used", "48000 Hz, 512 frames per period"},
      {R"({"audio_sample_rate": 500000, "audio_period": 256})",
       "the saved audio_sample_rate 500000 is not used", "48000 Hz, 256 frames per period"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefs);
    TempDir dir;
    const auto folder = dir.path() / files::kMakerFolderName / files::kProductFolderName;
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program starts and reads it.
    std::ofstream(folder / "preferences.json") << c.prefs;
    const auto log_file = dir / "run.log";
    bool closed = false;
    // No arguments: the saved settings are what the program starts with. No audio back-end is named, so
    // the audio may run on any, or on none.
    const auto r = run_program(
        {},
        {"QLR2_LOG_FILE=" + log_file.string(), "LOCALAPPDATA=" + dir.path().string(),
         "APPDATA=" + dir.path().string(), "QLR2_GPU_BACKEND=none", "JACK_NO_START_SERVER=1"},
        [&](pid_t pid) {
          Display* d = XOpenDisplay(nullptr);
          ASSERT_NE(d, nullptr);
          Window w = 0;
          const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWindowWait);
          // Searching in slices of 0.2 s lets the loop notice soon that the program has ended,
          // instead of waiting out the full 60 s for a window that cannot come.
          while (!w && !has_exited(pid) && std::chrono::steady_clock::now() < until)
            w = find_window(d, "Quillora", 0.2);
          if (w) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            send_close(d, w);
            closed = true;
          }
          XCloseDisplay(d);
        });
    const std::string log = read_file(log_file);
    ASSERT_TRUE(closed) << "no window appeared: " << r.err << log;
    EXPECT_EQ(r.status, 0) << r.err;
    // Together the two counts show that the expected warning is the only line about the
    // preferences: one mention in total, and one with this exact text.
    EXPECT_EQ(count_of(log, "preferences.json: "), 1u) << log;
    EXPECT_EQ(count_of(log, std::string("WARN quillora_v2::standalone: preferences.json: ") + c.dropped), 1u)
        << log;
    EXPECT_NE(log.find(c.audio_log), std::string::npos) << log;
  }
}

TEST(ProgramWindow, OnASmallScreenTheWindowWithItsTitleBarFitsTheWorkArea) {
  // A 1366 x 768 laptop screen with a 32-pixel panel, and a window manager that adds a 28-pixel title
  // bar and 4-pixel borders.
  BareXServer server("1366x768x24");
  if (server.name().empty()) GTEST_SKIP() << "no Xvfb";
  // The extents add up to 4 + 4 = 8 pixels of width and 28 + 4 = 32 of height, the figures added
  // to the window's size below. Declared after the server, the manager is destroyed before it.
  TestWindowManager manager(server.name(), {0, 0, 1366, 736}, {4, 4, 28, 4});
  ASSERT_TRUE(manager.ok());
  TempDir dir;
  const auto log_file = dir / "run.log";
  // Stays zero unless a viewable window was measured, which is why a height of 0 is taken below to
  // mean that none appeared.
  XWindowAttributes seen{};
  const auto r = run_program(
      {"--backend", "silent"},
      {"DISPLAY=" + server.name(), "QLR2_LOG_FILE=" + log_file.string(),
       "LOCALAPPDATA=" + dir.path().string(), "APPDATA=" + dir.path().string(), "QLR2_GPU_BACKEND=none"},
      [&](pid_t pid) {
        Display* d = XOpenDisplay(server.name().c_str());
        ASSERT_NE(d, nullptr);
        Window w = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWindowWait);
        while (!w && !has_exited(pid) && std::chrono::steady_clock::now() < until)
          w = find_window(d, "Quillora", 0.2);
        if (w && wait_viewable(d, w, kWindowWait)) XGetWindowAttributes(d, w, &seen);
        if (w) send_close(d, w);
        XCloseDisplay(d);
      });
  ASSERT_GT(seen.height, 0) << "no window appeared: " << r.err << read_file(log_file);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LE(seen.width + 8, 1366);
  EXPECT_LE(seen.height + 32, 736) << "the title bar pushes the window off the work area";
  // With the check above, this holds the window's own height between 665 and 704 pixels: 704 + 32
  // just fills the 736 of the work area, and 664 + 32 = 696 would be too small. A window that fits
  // only by being far too small fails.
  EXPECT_GT(seen.height + 32, 736 - 40) << "the scale is a step of 0.05 below the largest that fits";
}

TEST(ProgramWindow, OpensAndDrawsAtTheLargestScales) {
  if (!XDisplay::get().usable()) GTEST_SKIP() << "no X display and no Xvfb";
  for (const char* scale : {"4", "8"}) {
    SCOPED_TRACE(std::string("--dpi-scale ") + scale);
    TempDir dir;
    bool drew = false;
    const auto r = run_with_window(
        std::getenv("DISPLAY"), dir.path(), {"--backend", "silent", "--dpi-scale", scale},
        [&](Display* d, Window w, pid_t pid) {
          // The first ping's tick runs a pass; the second's comes after it.
          drew = answered_ping(d, w, kWindowWait) && answered_ping(d, w, kWindowWait) && !has_exited(pid);
        });
    // False if either ping goes unanswered for 60 s or the program has ended by then. The second
    // ping is sent only after the first was answered.
    EXPECT_TRUE(drew) << r.err;
    // run_with_window asks the window to close once the callback returns, so this also covers a
    // clean end at the large scale.
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

}  // namespace
}  // namespace qlr::testing
