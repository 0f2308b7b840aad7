#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/x11_window.hpp"
#include "platform/x11/x_display.hpp"

namespace qlr::platform {
namespace {

TEST(Clipboard, TextCopiedInOneWindowIsPastedInAnotherOfTheSameProcess) {
  QLR_REQUIRE_X_DISPLAY();
  // Two editors of one process share the display connection and its one thread: the paste cannot
  // wait for the owner to serve a request.
  auto owner = X11Window::open({.width = 64, .height = 64});
  auto reader = X11Window::open({.width = 64, .height = 64});
  ASSERT_TRUE(owner.ok()) << owner.error();
  ASSERT_TRUE(reader.ok()) << reader.error();
  (*owner)->set_clipboard_text("Gain −3 dB ⌘");
  EXPECT_EQ((*owner)->clipboard_text(), "Gain −3 dB ⌘") << "the owner answers from its own copy";
  EXPECT_EQ((*reader)->clipboard_text(), "Gain −3 dB ⌘");
  (*reader)->set_clipboard_text("−12.5 st");
  EXPECT_EQ((*owner)->clipboard_text(), "−12.5 st") << "the clipboard changed hands";
  (*owner)->set_clipboard_text("Detune", Selection::Primary);
  EXPECT_EQ((*reader)->clipboard_text(Selection::Primary), "Detune");
  EXPECT_EQ((*owner)->clipboard_text(), "−12.5 st") << "selecting text leaves the clipboard alone";
}

TEST(Clipboard, TextCopiedOrSelectedInAnotherConnectionIsPastedThroughTheServer) {
  QLR_REQUIRE_X_DISPLAY();
  // The owner on a connection of its own, as another program would be, serves the request from its
  // event loop while the reader waits for the answer.
  const std::string display = std::getenv("DISPLAY");
  auto owner = X11Window::open({.width = 64, .height = 64, .display_name = display.c_str()});
  auto reader = X11Window::open({.width = 64, .height = 64});
  ASSERT_TRUE(owner.ok()) << owner.error();
  ASSERT_TRUE(reader.ok()) << reader.error();
  (*owner)->set_clipboard_text("Gain −3 dB ⌘");
  (*owner)->set_clipboard_text("−12.5 st", Selection::Primary);
  std::atomic<bool> stop{false};
  std::thread serve([&] {
    std::vector<WindowEvent> events;
    while (!stop) {
      (*owner)->poll_events(events);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const std::string pasted = (*reader)->clipboard_text();
  const std::string middle_clicked = (*reader)->clipboard_text(Selection::Primary);
  stop = true;
  serve.join();
  EXPECT_EQ(pasted, "Gain −3 dB ⌘");
  EXPECT_EQ(middle_clicked, "−12.5 st") << "the selected text is served apart from the clipboard";
}

}  // namespace
}  // namespace qlr::platform
