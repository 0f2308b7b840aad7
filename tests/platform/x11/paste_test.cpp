/*
 * Pastes from a clipboard owner that runs in the same process but on its own connection and
 * thread, and checks what clipboard_text makes of each form of answer. The owner waits in serve
 * for a selection request, lets answer write the property and send the notification, and for the
 * incremental form writes a further chunk whenever the requestor deletes the last one. The test
 * thread meanwhile opens a window and pastes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/x11/x11_window.hpp"
#include "platform/x11/x_display.hpp"
// clang-format off
#include <X11/Xatom.h>
// clang-format on

namespace qlr::platform {
namespace {

enum class Answer { OneProperty, Incremental, AtomList, SixteenBitItems, Latin1 };

/// Another program owning CLIPBOARD on a connection and thread of its own, answering every request
/// with `text` as told.
class ClipboardOwner {
 public:
  // Ownership is settled with the server before the thread starts, so a paste right after
  // construction finds an owner, and display_ is then used by the thread alone until it is joined.
  ClipboardOwner(Answer answer, std::string text) : answer_(answer), text_(std::move(text)) {
    display_ = XOpenDisplay(nullptr);
    // The pasting window may close before the last chunk.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~ClipboardOwner() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }

 private:
  void serve() {
    Window requestor = 0;
    Atom property = 0;
    size_t sent = 0;
    while (!stop_) {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == SelectionRequest) {
          // Kept for the later chunks: only deletions of this property on this window ask for
          // more.
          requestor = e.xselectionrequest.requestor;
          property = e.xselectionrequest.property;
          answer(e.xselectionrequest);
        } else if (e.type == PropertyNotify && e.xproperty.window == requestor &&
                   e.xproperty.atom == property && e.xproperty.state == PropertyDelete &&
                   sent <= text_.size()) {
          // The next chunk of an incremental answer; an empty one ends it.
          const size_t n = std::min<size_t>(65536, text_.size() - sent);
          XChangeProperty(display_, requestor, property, XInternAtom(display_, "UTF8_STRING", False), 8,
                          PropModeReplace, reinterpret_cast<const unsigned char*>(text_.data() + sent),
                          static_cast<int>(n));
          // With 10,000,000 bytes, 152 chunks of 65,536 are followed by one of 38,528 and then an
          // empty one. That last step sets sent to size + 1, so further deletions are ignored.
          sent += n == 0 ? 1 : n;
          XFlush(display_);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void answer(const XSelectionRequestEvent& req) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    const int size = static_cast<int>(text_.size());
    switch (answer_) {
      case Answer::OneProperty:
        XChangeProperty(display_, req.requestor, req.property, req.target, 8, PropModeReplace, bytes, size);
        break;
      case Answer::Incremental: {
        // Selected before the INCR property is written, or the deletion that asks for the first
        // chunk could go unnoticed.
        XSelectInput(display_, req.requestor, PropertyChangeMask);
        // Xlib takes items of format 32 as an array of long, even where a long has 64 bits.
        const long total = size;
        XChangeProperty(display_, req.requestor, req.property, XInternAtom(display_, "INCR", False), 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&total), 1);
        break;
      }
      case Answer::AtomList: {
        const Atom atoms[] = {XA_ATOM, XA_STRING};
        XChangeProperty(display_, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms), 2);
        break;
      }
      case Answer::Latin1:
        // The type is STRING whatever target was asked for, so the reader has to go by the type it
        // gets back.
        XChangeProperty(display_, req.requestor, req.property, XA_STRING, 8, PropModeReplace, bytes, size);
        break;
      case Answer::SixteenBitItems:
        // The length counts items, not bytes: 10,000,000 bytes make 5,000,000 items.
        XChangeProperty(display_, req.requestor, req.property, req.target, 16, PropModeReplace, bytes,
                        size / 2);
        break;
    }
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.property = req.property;
    reply.xselection.time = req.time;
    // Sent only after the property is in place, since this event tells the requestor to read it.
    XSendEvent(display_, req.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  Answer answer_;
  std::string text_;
  Display* display_ = nullptr;
  Window window_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Paste, TakesABoundedTextOfTheRightTypeHoweverTheOwnerAnswers) {
  QLR_REQUIRE_X_DISPLAY();
  // Ten megabytes of a name with a character of two bytes (é) among its letters.
  std::string huge;
  while (huge.size() < 10'000'000) huge += "Plucked é bell ";
  const struct {
    const char* what;
    Answer answer;
    bool text;  // whether a text is pasted
  } cases[] = {
      {"10 MB in one property", Answer::OneProperty, true},
      {"10 MB in chunks (INCR)", Answer::Incremental, true},
      {"a list of atoms", Answer::AtomList, false},
      {"16-bit items", Answer::SixteenBitItems, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the window, so it is destroyed after it and still serves while the window
    // closes.
    ClipboardOwner owner(c.answer, huge);
    auto window = X11Window::open({.width = 64, .height = 64});
    ASSERT_TRUE(window.ok()) << window.error();
    const std::string pasted = (*window)->clipboard_text();
    if (!c.text) {
      EXPECT_EQ(pasted, "");
      continue;
    }
    EXPECT_GT(pasted.size(), 1000u);
    EXPECT_LE(pasted.size(), 64u * 1024u) << "no field holds more";
    EXPECT_EQ(huge.compare(0, pasted.size(), pasted), 0) << "the text's start, cut between characters";
    EXPECT_NE(static_cast<unsigned char>(pasted.back()) & 0xC0, 0x80u);
  }
}

TEST(Paste, ALatin1AnswerArrivesAsUtf8) {
  QLR_REQUIRE_X_DISPLAY();
  // Each Latin-1 byte from 0x80 up becomes two bytes in UTF-8: 0xE9 gives C3 A9, so these 8 bytes
  // arrive as 11.
  ClipboardOwner owner(Answer::Latin1, "caf\xe9 \xa0\xff!");
  auto window = X11Window::open({.width = 64, .height = 64});
  ASSERT_TRUE(window.ok()) << window.error();
  EXPECT_EQ((*window)->clipboard_text(), "caf\u00e9 \u00a0\u00ff!");
}

}  // namespace
}  // namespace qlr::platform
