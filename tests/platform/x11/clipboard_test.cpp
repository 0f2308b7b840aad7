#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/x11/x_display.hpp"
#include "platform/x11/x11_window.hpp"

namespace qlr::platform {
namespace {

TEST(Clipboard, TextCopiedInOneWindowIsPastedInAnother) {
  QLR_REQUIRE_X_DISPLAY();
  auto owner = X11Window::open({.width = 64, .height = 64});
  auto reader = X11Window::open({.width = 64, .height = 64});
  ASSERT_TRUE(owner.ok()) << owner.error();
  ASSERT_TRUE(reader.ok()) << reader.error();
  (*owner)->set_clipboard_text("Gain −3 dB ⌘");
  EXPECT_EQ((*owner)->clipboard_text(), "Gain −3 dB ⌘") << "the owner answers from its own copy";

  // The owner serves the request from its event loop while the other window waits for the answer.
  std::atomic<bool> stop{false};
  std::thread serve([&] {
    std::vector<WindowEvent> events;
    while (!stop) {
      (*owner)->poll_events(events);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const std::string pasted = (*reader)->clipboard_text();
  stop = true;
  serve.join();
  EXPECT_EQ(pasted, "Gain −3 dB ⌘");
}

}  // namespace
}  // namespace qlr::platform
