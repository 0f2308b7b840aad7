#pragma once
// A drag source of our own, the way a file manager drops files on a window through the X server: it
// owns the drag selection, sends enter, position and drop to the target window, answers the target's
// request for the URI list and waits for its "finished".
// Include after GoogleTest and the project's headers: Xlib's macros (None, Bool, ...) clash with them.

#include <string>

// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace qlr::test {

class XdndSource {
 public:
  /// A source offering `uri_list` ("file:///a.wav\r\n…") to `target`.
  XdndSource(uint64_t target, std::string uri_list)
      : display_(XOpenDisplay(nullptr)), target_(static_cast<Window>(target)), list_(std::move(uri_list)) {
    if (!display_) return;
    source_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, atom("XdndSelection"), source_, CurrentTime);
    XFlush(display_);
  }
  ~XdndSource() {
    if (!display_) return;
    XDestroyWindow(display_, source_);
    XCloseDisplay(display_);
  }
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  bool ok() const { return display_ != nullptr; }
  /// The drag enters the target and moves to (x, y) of the screen, offering a copy.
  void enter_at(int x, int y) {
    send("XdndEnter", 5l << 24, static_cast<long>(atom("text/uri-list")), 0, 0);
    send("XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(atom("XdndActionCopy")));
  }
  void drop() { send("XdndDrop", 0, CurrentTime, 0, 0); }
  void leave() { send("XdndLeave", 0, 0, 0, 0); }
  /// Answers what the target asked since the last call; true once the target said it finished.
  bool serve() {
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == SelectionRequest) {
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XChangeProperty(display_, r.requestor, r.property, atom("text/uri-list"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list_.data()), static_cast<int>(list_.size()));
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.property = r.property;
        reply.xselection.time = r.time;
        XSendEvent(display_, r.requestor, False, NoEventMask, &reply);
        XFlush(display_);
      } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
        finished_ = true;
        accepted_ = (e.xclient.data.l[1] & 1) != 0;
      }
    }
    return finished_;
  }
  bool accepted() const { return accepted_; }

 private:
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }
  void send(const char* type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target_;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source_);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display_, target_, False, NoEventMask, &e);
    XFlush(display_);
  }

  Display* display_;
  Window target_;
  Window source_ = 0;
  std::string list_;
  bool finished_ = false, accepted_ = false;
};

}  // namespace qlr::test
