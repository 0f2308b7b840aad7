#include "platform/x11/x11_window.hpp"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <tuple>
#include <utility>

#include "common/utf8.hpp"
#include "platform/x11/x_errors.hpp"

// Events are written as designated initialisers naming only the fields that matter for their kind.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qlr::platform {

namespace {

using GlxCreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

constexpr int kGlxContextMajor = 0x2091;
constexpr int kGlxContextMinor = 0x2092;
constexpr int kGlxContextProfileMask = 0x9126;
constexpr int kGlxContextCoreProfileBit = 0x0001;
constexpr long kXdndVersion = 5;
constexpr auto kClipboardWait = std::chrono::milliseconds(250);
constexpr auto kQuietDrag = std::chrono::seconds(1);
// The most a paste takes of the clipboard: more than any field of the editor holds. What lies beyond
// is never read, however much the owner offers.
constexpr size_t kPasteBytes = 16 * 1024;
// The longest side of a window's drawable: its GL buffers, and every frame's cost, grow with it.
constexpr int kLongestSide = 8192;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t modifiers_of(unsigned state) {
  uint32_t m = 0;
  if (state & ShiftMask) m |= kModShift;
  if (state & ControlMask) m |= kModCtrl;
  if (state & Mod1Mask) m |= kModAlt;
  if (state & Mod4Mask) m |= kModSuper;
  return m;
}

/// What a selection property held.
struct PropertyText {
  enum class Kind { Nothing, Absent, Text, Incremental } kind = Kind::Nothing;
  std::string text;
};

/// Latin-1 bytes are the code points U+0000 to U+00FF.
std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

/// At most kPasteBytes of the text, cut between characters.
std::string cut_paste(std::string_view text) { return std::string(cut_utf8(text, kPasteBytes)); }

}  // namespace

std::optional<std::string> uri_to_path(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == '\0')) {
    line.remove_suffix(1);
  }
  if (line.empty() || line.front() == '#') return std::nullopt;
  constexpr std::string_view kScheme = "file://";
  if (line.substr(0, kScheme.size()) != kScheme) return std::string(line);
  std::string_view rest = line.substr(kScheme.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  rest = rest.substr(slash);  // the host part is dropped: only local files can be opened
  std::string out;
  out.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size()) {
      const int hi = hex_value(rest[i + 1]);
      const int lo = hex_value(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(rest[i]);
  }
  return out;
}

namespace {

// One display connection of the process with what every window on it is made from. The events read
// from it wait in the queue of the window they belong to; events of windows that are gone are dropped.
struct Connection {
  std::string name;  // the display's name as given (empty: $DISPLAY)
  Display* display = nullptr;
  GLXFBConfig config = nullptr;
  XVisualInfo* visual = nullptr;
  Colormap colormap = 0;
  std::map<Window, std::deque<XEvent>*> queues;
  // The text of each window on this connection that owns a selection (CLIPBOARD or PRIMARY), by the
  // selection and the window. A paste into another window of the process reads it here: asking the
  // server would send the owner a request that waits in the owner's queue while the paste waits for
  // the answer on the same thread.
  std::map<std::pair<Atom, Window>, const std::string*> selections;
  void forget_owner(Atom selection, Window owner) { selections.erase({selection, owner}); }
  // The first event code of the keyboard extension: its events name no window and go to every one.
  int xkb_event = -1;
  // The windows of other clients whose end windows on this connection wait for (a drag's source), by
  // the window: its DestroyNotify goes to the queue of each, once per watch.
  std::map<Window, std::vector<std::deque<XEvent>*>> watched;

  /// From now on, the other client's window `w` going away is told in `queue` by its DestroyNotify;
  /// the caller then asks whether it is there still, which ends any doubt about a window destroyed
  /// before the watch began. A window of this connection's own is not watched: its events are its
  /// own window's to select.
  void watch_destruction(Window w, std::deque<XEvent>* queue) {
    if (queues.count(w)) return;
    auto& watchers = watched[w];
    if (watchers.empty()) XSelectInput(display, w, StructureNotifyMask);
    watchers.push_back(queue);
  }
  /// Ends one watch of `w` for `queue`; the last ends the selection, unless the window is known to be
  /// gone (a request naming it would only raise an error).
  void unwatch_destruction(Window w, std::deque<XEvent>* queue, bool gone = false) {
    const auto it = watched.find(w);
    if (it == watched.end()) return;
    if (const auto own = std::find(it->second.begin(), it->second.end(), queue); own != it->second.end())
      it->second.erase(own);
    if (!it->second.empty()) return;
    watched.erase(it);
    if (!gone) XSelectInput(display, w, NoEventMask);
  }

  ~Connection() {
    if (!display) return;
    if (colormap) XFreeColormap(display, colormap);
    if (visual) XFree(visual);
    XCloseDisplay(display);
    unwatch_x_display(display);
  }

  /// Moves every event the server has sent into its window's queue.
  void pump() {
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      if (XFilterEvent(&e, None)) continue;
      if (e.type == MappingNotify || e.type == xkb_event) {
        if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
        for (auto& [window, queue] : queues) queue->push_back(e);
        continue;
      }
      if (const auto w = e.type == DestroyNotify ? watched.find(e.xdestroywindow.window) : watched.end();
          w != watched.end()) {
        for (std::deque<XEvent>* queue : w->second) queue->push_back(e);
        watched.erase(w);
        continue;
      }
      const auto it = queues.find(e.xany.window);
      if (it != queues.end()) it->second->push_back(e);
    }
  }
};

std::vector<std::weak_ptr<Connection>>& connections() {
  static std::vector<std::weak_ptr<Connection>> all;
  return all;
}

std::string display_key(const char* name) { return name ? name : ""; }

std::shared_ptr<Connection> find_connection(const char* name) {
  auto& all = connections();
  std::erase_if(all, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : all) {
    if (auto c = weak.lock(); c && c->name == display_key(name)) return c;
  }
  return nullptr;
}

Result<std::shared_ptr<Connection>> connect(const char* name) {
  if (auto c = find_connection(name)) return c;
  auto c = std::make_shared<Connection>();
  c->name = display_key(name);
  c->display = XOpenDisplay(name);
  if (!c->display) return fail("cannot connect to the X display");
  watch_x_display(c->display);
  // A held key then sends its repeated presses without a release before each: the release comes once,
  // when the key goes up. Servers without it send the pairs, which poll_events folds into repeats.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(c->display, True, &detectable);
  // A keyboard that changes its layout (or is replaced) says so through the keyboard extension.
  int opcode = 0, xkb_error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(c->display, &opcode, &c->xkb_event, &xkb_error, &major, &minor)) {
    constexpr unsigned kLayoutEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(c->display, XkbUseCoreKbd, kLayoutEvents, kLayoutEvents);
  } else {
    c->xkb_event = -1;
  }
  const int screen = DefaultScreen(c->display);
  const int fb_attributes[] = {GLX_X_RENDERABLE,
                               True,
                               GLX_DRAWABLE_TYPE,
                               GLX_WINDOW_BIT,
                               GLX_RENDER_TYPE,
                               GLX_RGBA_BIT,
                               GLX_RED_SIZE,
                               8,
                               GLX_GREEN_SIZE,
                               8,
                               GLX_BLUE_SIZE,
                               8,
                               GLX_DOUBLEBUFFER,
                               True,
                               None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(c->display, screen, fb_attributes, &count);
  if (!configs || count == 0) {
    if (configs) XFree(configs);
    return fail("no OpenGL frame buffer configuration on this display");
  }
  c->config = configs[0];
  XFree(configs);
  c->visual = glXGetVisualFromFBConfig(c->display, c->config);
  if (!c->visual) return fail("no X visual for the OpenGL configuration");
  c->colormap = XCreateColormap(c->display, RootWindow(c->display, screen), c->visual->visual, AllocNone);
  connections().push_back(c);
  return c;
}

}  // namespace

bool x11_connection_open(const char* display_name) { return find_connection(display_name) != nullptr; }

struct X11Window::Impl {
  std::shared_ptr<Connection> connection;
  Display* display = nullptr;
  Window window = 0;
  // The child of the window that GL draws into: as large as the window, but never larger than
  // bounded() allows, whatever size the window is granted.
  Window drawable = 0;
  std::deque<XEvent> events;  // this window's events, read from the shared connection
  GLXContext context = nullptr;
  XIM im = nullptr;
  XIC ic = nullptr;
  bool top_level = false;

  Atom wm_protocols = 0, wm_delete = 0;
  Atom clipboard = 0, primary = XA_PRIMARY, utf8 = 0, targets = 0, text_atom = 0, selection_prop = 0,
       incr = 0;
  Atom xdnd_aware = 0, xdnd_enter = 0, xdnd_position = 0, xdnd_status = 0, xdnd_leave = 0, xdnd_drop = 0,
       xdnd_finished = 0, xdnd_selection = 0, xdnd_action_copy = 0, uri_list = 0, xdnd_prop = 0;

  // What this window offers of each selection it owns.
  struct Owned {
    std::string text;
    bool owns = false;
  };
  Owned clipboard_owned, primary_owned;
  Owned& owned(Atom selection) { return selection == primary ? primary_owned : clipboard_owned; }
  Atom selection_atom(Selection which) const { return which == Selection::Primary ? primary : clipboard; }
  std::optional<WindowBox> saved_box;  // the box before the window covered the screen

  // The drag in progress.
  Window drag_source = 0;
  bool drag_offers_uris = false;
  bool drag_data_requested = false;
  bool drop_pending = false;                           // the data arrives after the drop message
  bool drag_hover_shown = false;                       // a DropHover went out since the last DropLeave
  std::chrono::steady_clock::time_point drag_heard{};  // the source's last message
  int drag_x = 0, drag_y = 0;
  std::vector<std::string> drag_files;

  // The keys held down, by keycode, with the keysym of their press: a press of one of them is its
  // auto-repeat, and its release carries what its press did, whatever the layout is by then.
  struct HeldKey {
    unsigned keycode;
    uint32_t keysym;
  };
  std::vector<HeldKey> keys_down;
  // The pointer buttons (1 to 3) held down in the window, and where the pointer last was.
  bool buttons_down[3] = {};
  int pointer_x = 0, pointer_y = 0;

  HeldKey* held_key(unsigned keycode) {
    const auto it = std::find_if(keys_down.begin(), keys_down.end(),
                                 [&](const HeldKey& k) { return k.keycode == keycode; });
    return it == keys_down.end() ? nullptr : &*it;
  }

  /// Lets go of every key and button held. A key or button that goes up while the window cannot hear
  /// it (the focus went elsewhere, the window was unmapped) would otherwise stay down for good, and so
  /// would a key whose layout changed under it.
  void release_everything_held(std::vector<WindowEvent>& out) {
    using K = WindowEvent::Kind;
    for (const HeldKey& k : keys_down)
      out.push_back({.kind = K::Key, .keysym = k.keysym, .keycode = k.keycode});
    keys_down.clear();
    for (int b = 0; b < 3; ++b) {
      if (!std::exchange(buttons_down[b], false)) continue;
      out.push_back({.kind = K::PointerButton, .x = pointer_x, .y = pointer_y, .button = b + 1});
    }
  }

  // What a user can see of the window: mapped (from its MapNotify on: a window manager may take the
  // map request and map it late, or never, and it unmaps a minimised window), not covered whole by
  // other windows, and not hidden or iconic by the window manager's own word. An embedded window hears
  // nothing when the host's window goes out of sight; whether it is viewable is asked now and then.
  Atom net_wm_state = 0, net_wm_state_hidden = 0, wm_state = 0;
  bool mapped = false;
  bool fully_obscured = false;
  bool wm_hidden = false;
  bool viewable = true;
  std::chrono::steady_clock::time_point viewable_asked{};

  /// Whether the window manager says the window is hidden (_NET_WM_STATE_HIDDEN) or iconic (WM_STATE).
  bool read_wm_hidden() {
    bool hidden = false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, net_wm_state, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
      if (type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) hidden = hidden || atoms[i] == net_wm_state_hidden;
      }
      XFree(data);
    }
    data = nullptr;
    if (XGetWindowProperty(display, window, wm_state, 0, 2, False, wm_state, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      if (type == wm_state && format == 32 && count >= 1) {
        hidden = hidden || reinterpret_cast<const long*>(data)[0] == IconicState;
      }
      XFree(data);
    }
    return hidden;
  }

  /// The size nearest to the one given that the screen holds, and never longer than kLongestSide a
  /// side. Without a window manager the server grants a window any size, 16000 x 16000 among them.
  std::pair<int, int> bounded(int w, int h) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned root_w = 0, root_h = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &root_w, &root_h, &border,
                      &depth)) {
      root_w = root_h = kLongestSide;
    }
    const int longest_w = std::min(kLongestSide, static_cast<int>(root_w));
    const int longest_h = std::min(kLongestSide, static_cast<int>(root_h));
    return {std::clamp(w, 1, std::max(1, longest_w)), std::clamp(h, 1, std::max(1, longest_h))};
  }

  /// Whether another change of the window's size waits among its events: only the last one counts.
  bool later_configure_waits() const {
    return std::any_of(events.begin(), events.end(), [&](const XEvent& e) {
      return e.type == ConfigureNotify && e.xconfigure.window == window;
    });
  }

  Cursor cursors[14] = {};
  PointerShape cursor = PointerShape::Arrow;

  ~Impl() {
    if (!display) return;
    for (Cursor c : cursors) {
      if (c) XFreeCursor(display, c);
    }
    if (ic) XDestroyIC(ic);
    if (im) XCloseIM(im);
    if (context) {
      glXMakeCurrent(display, None, nullptr);
      glXDestroyContext(display, context);
    }
    if (drag_source) connection->unwatch_destruction(drag_source, &events);
    if (window) {
      connection->queues.erase(window);
      connection->queues.erase(drawable);
      connection->forget_owner(clipboard, window);
      connection->forget_owner(primary, window);
      XDestroyWindow(display, window);
    }
    // The connection stays open: the window must be gone from the screen before the host goes on.
    XSync(display, False);
  }

  /// The next event of this window, reading the connection first when none waits.
  bool next_event(XEvent& e) {
    if (events.empty()) connection->pump();
    if (events.empty()) return false;
    e = events.front();
    events.pop_front();
    return true;
  }

  Atom atom(const char* name) const { return XInternAtom(display, name, False); }

  void send_client_message(Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = display;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display, to, False, NoEventMask, &e);
  }

  void to_local(int root_x, int root_y, int& x, int& y) const {
    Window child = 0;
    XTranslateCoordinates(display, DefaultRootWindow(display), window, root_x, root_y, &x, &y, &child);
  }

  std::vector<unsigned char> read_property(Window w, Atom prop) {
    std::vector<unsigned char> data;
    long offset = 0;
    for (;;) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* chunk = nullptr;
      if (XGetWindowProperty(display, w, prop, offset, 65536, False, AnyPropertyType, &type, &format, &count,
                             &after, &chunk) != Success) {
        break;
      }
      const size_t bytes = count * static_cast<size_t>(format / 8);
      if (chunk) {
        data.insert(data.end(), chunk, chunk + bytes);
        XFree(chunk);
      }
      if (after == 0 || bytes == 0) break;
      offset += static_cast<long>(bytes / 4);
    }
    XDeleteProperty(display, w, prop);
    return data;
  }

  /// The text of the selection property of this window, at most `limit` bytes of it, read and
  /// deleted: UTF-8 (UTF8_STRING) or Latin-1 (STRING) in 8-bit items. Anything else (a list of atoms,
  /// 16-bit items) is no text; an INCR property says that the text comes in chunks.
  PropertyText read_text_property(size_t limit) {
    PropertyText out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const long words = static_cast<long>(std::min<size_t>(limit, kPasteBytes) / 4 + 1);
    if (XGetWindowProperty(display, window, selection_prop, 0, words, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success) {
      if (type == None) {
        out.kind = PropertyText::Kind::Absent;
      } else if (type == incr) {
        out.kind = PropertyText::Kind::Incremental;
      } else if (data && format == 8 && (type == utf8 || type == XA_STRING)) {
        out.kind = PropertyText::Kind::Text;
        const std::string_view bytes(reinterpret_cast<const char*>(data), std::min<size_t>(count, limit));
        out.text = type == utf8 ? std::string(bytes) : latin1_to_utf8(bytes);
      }
    }
    if (data) XFree(data);
    XDeleteProperty(display, window, selection_prop);
    XFlush(display);
    return out;
  }

  static std::vector<std::string> parse_uri_list(const std::vector<unsigned char>& data) {
    std::vector<std::string> files;
    std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
    while (!all.empty()) {
      const size_t nl = all.find('\n');
      const std::string_view line = all.substr(0, nl);
      if (auto path = uri_to_path(line)) files.push_back(std::move(*path));
      if (nl == std::string_view::npos) break;
      all.remove_prefix(nl + 1);
    }
    return files;
  }

  /// Whether a window of any client still exists (a drag source or a requestor may close at any
  /// moment; a request naming a window that is gone raises an X error, which is counted and dropped).
  bool window_exists(Window w) {
    if (w == None) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, w, &attributes) != 0;
  }

  void answer_selection_request(const XSelectionRequestEvent& req) {
    // The server sends a request to the selection's owner only: one that names another owner, or
    // whose requestor has gone, came from a client that made it up or that closed meanwhile.
    if (req.owner != window || !window_exists(req.requestor)) return;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    reply.xselection.property = None;
    const Atom prop = req.property ? req.property : req.target;
    // Anything else is refused (property None), so that the requestor does not wait.
    const Owned& mine = owned(req.selection);
    if (mine.owns && (req.selection == clipboard || req.selection == primary)) {
      if (req.target == targets) {
        const Atom offered[] = {targets, utf8, XA_STRING, text_atom};
        XChangeProperty(display, req.requestor, prop, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 4);
        reply.xselection.property = prop;
      } else if (req.target == utf8 || req.target == XA_STRING || req.target == text_atom) {
        XChangeProperty(display, req.requestor, prop, req.target == text_atom ? utf8 : req.target, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(mine.text.data()),
                        static_cast<int>(mine.text.size()));
        reply.xselection.property = prop;
      }
    }
    XSendEvent(display, req.requestor, False, NoEventMask, &reply);
  }

  /// Forgets the drag in progress; the veil goes when it showed.
  void forget_drag(std::vector<WindowEvent>& out) {
    if (drag_hover_shown || drop_pending) out.push_back({.kind = WindowEvent::Kind::DropLeave});
    end_drag();
  }

  /// The drag is over: its source is no longer heard.
  void end_drag() {
    if (drag_source) connection->unwatch_destruction(drag_source, &events);
    drag_source = 0;
    drag_hover_shown = false;
    drop_pending = false;
    drag_files.clear();
  }

  void show_drag_hover(std::vector<WindowEvent>& out) {
    drag_hover_shown = true;
    out.push_back({.kind = WindowEvent::Kind::DropHover, .x = drag_x, .y = drag_y, .files = drag_files});
  }

  /// A drag source tells where the pointer is only when it moves: after a quiet second the veil goes
  /// (a source that is killed ends its drag by its DestroyNotify). A drop whose data never came is
  /// given up then as well.
  void check_quiet_drag(std::vector<WindowEvent>& out) {
    if (!drag_source || std::chrono::steady_clock::now() - drag_heard < kQuietDrag) return;
    if (drop_pending) {
      send_client_message(drag_source, xdnd_finished, static_cast<long>(window), 0, 0, 0, 0);
      forget_drag(out);
    } else if (drag_hover_shown) {
      drag_hover_shown = false;
      out.push_back({.kind = WindowEvent::Kind::DropLeave});
    }
  }

  void handle_client_message(const XClientMessageEvent& msg, std::vector<WindowEvent>& out) {
    using K = WindowEvent::Kind;
    const auto source = static_cast<Window>(msg.data.l[0]);
    if (msg.message_type == wm_protocols && static_cast<Atom>(msg.data.l[0]) == wm_delete) {
      out.push_back({.kind = K::CloseRequest});
    } else if (msg.message_type == xdnd_enter) {
      // The source is asked after once per drag, here; that it goes away later is told by its
      // DestroyNotify, watched from before the question so that no moment between is missed.
      connection->watch_destruction(source, &events);
      if (!window_exists(source)) {
        connection->unwatch_destruction(source, &events, /*gone=*/true);
        return;
      }
      if (drag_source) forget_drag(out);
      drag_source = source;
      drag_heard = std::chrono::steady_clock::now();
      drag_offers_uris = false;
      drag_data_requested = false;
      if (msg.data.l[1] & 1) {
        // More than three types: the full list is a property of the source.
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* list = nullptr;
        if (XGetWindowProperty(display, drag_source, atom("XdndTypeList"), 0, 1024, False, XA_ATOM, &type,
                               &format, &count, &after, &list) == Success &&
            list) {
          const Atom* atoms = reinterpret_cast<const Atom*>(list);
          if (type == XA_ATOM && format == 32) {
            for (unsigned long i = 0; i < count; ++i) drag_offers_uris |= atoms[i] == uri_list;
          }
          XFree(list);
        }
      } else {
        for (int i = 2; i < 5; ++i) drag_offers_uris |= static_cast<Atom>(msg.data.l[i]) == uri_list;
      }
    } else if (source != drag_source || !drag_source) {
      // Only the source that entered, and has not gone since, speaks for the drag.
    } else if (msg.message_type == xdnd_position) {
      drag_heard = std::chrono::steady_clock::now();
      const long packed = msg.data.l[2];
      to_local(static_cast<int>((packed >> 16) & 0xffff), static_cast<int>(packed & 0xffff), drag_x, drag_y);
      if (drag_offers_uris && !drag_data_requested) {
        // Asking for the data early lets the editor show what is hovering.
        XConvertSelection(display, xdnd_selection, uri_list, xdnd_prop, window, msg.data.l[3]);
        drag_data_requested = true;
      }
      send_client_message(drag_source, xdnd_status, static_cast<long>(window), drag_offers_uris ? 1 : 0, 0, 0,
                          drag_offers_uris ? static_cast<long>(xdnd_action_copy) : 0);
      show_drag_hover(out);
    } else if (msg.message_type == xdnd_leave) {
      forget_drag(out);
    } else if (msg.message_type == xdnd_drop) {
      drag_heard = std::chrono::steady_clock::now();
      if (!drag_offers_uris) {
        send_client_message(drag_source, xdnd_finished, static_cast<long>(window), 0, 0, 0, 0);
        forget_drag(out);
        return;
      }
      if (drag_data_requested && !drag_files.empty()) {
        finish_drop(out);
      } else {
        drop_pending = true;
        if (!drag_data_requested) {
          XConvertSelection(display, xdnd_selection, uri_list, xdnd_prop, window, msg.data.l[2]);
          drag_data_requested = true;
        }
      }
    }
  }

  void finish_drop(std::vector<WindowEvent>& out) {
    send_client_message(drag_source, xdnd_finished, static_cast<long>(window), 1,
                        static_cast<long>(xdnd_action_copy), 0, 0);
    out.push_back({.kind = WindowEvent::Kind::Drop, .x = drag_x, .y = drag_y, .files = drag_files});
    end_drag();
  }

  void handle_key(XKeyEvent& key, bool pressed, bool repeat, std::vector<WindowEvent>& out) {
    WindowEvent e{.kind = WindowEvent::Kind::Key, .pressed = pressed, .repeat = repeat};
    e.keycode = key.keycode;
    e.modifiers = modifiers_of(key.state);
    e.time_ms = static_cast<uint32_t>(key.time);
    KeySym sym = NoSymbol;
    char buf[64];
    int n = 0;
    if (pressed && ic) {
      Status status = 0;
      n = Xutf8LookupString(ic, &key, buf, sizeof buf, &sym, &status);
      if (status != XLookupChars && status != XLookupBoth) n = 0;
      if (status == XLookupChars) sym = XLookupKeysym(&key, 0);
    } else {
      n = XLookupString(&key, buf, sizeof buf, &sym, nullptr);
      if (!pressed) n = 0;
    }
    e.keysym = static_cast<uint32_t>(sym);
    // Control characters are not text; neither is anything typed with Ctrl held.
    if (n > 0 && static_cast<unsigned char>(buf[0]) >= 0x20 && buf[0] != 0x7f && !(key.state & ControlMask)) {
      e.text.assign(buf, static_cast<size_t>(n));
    }
    out.push_back(std::move(e));
  }
};

Result<std::unique_ptr<X11Window>> X11Window::open(const WindowOptions& options) {
  std::unique_ptr<X11Window> self(new X11Window());
  self->impl_ = std::make_unique<Impl>();
  Impl& d = *self->impl_;
  auto connection = connect(options.display_name);
  if (!connection) return std::move(connection).take_error();
  d.connection = std::move(*connection);
  d.display = d.connection->display;
  const int screen = DefaultScreen(d.display);
  const GLXFBConfig config = d.connection->config;
  const XVisualInfo* visual = d.connection->visual;

  const Window root = RootWindow(d.display, screen);
  const Window parent = options.parent ? static_cast<Window>(options.parent) : root;
  const auto [width, height] = d.bounded(options.width, options.height);
  d.top_level = options.parent == 0;
  XSetWindowAttributes attributes{};
  attributes.colormap = d.connection->colormap;
  // Black where the window is larger than its drawable.
  attributes.background_pixel = 0;
  attributes.border_pixel = 0;
  attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                          ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                          EnterWindowMask | FocusChangeMask | PropertyChangeMask | VisibilityChangeMask;
  XSync(d.display, False);
  const uint64_t errors_before = x_errors_seen(d.display);
  const auto failed = [&] { return x_errors_seen(d.display) != errors_before; };
  d.window = XCreateWindow(d.display, parent, 0, 0, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, visual->depth, InputOutput, visual->visual,
                           CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
  XSync(d.display, False);
  if (failed() || !d.window) {
    d.window = 0;
    return fail("cannot create the editor window (is the parent window valid?)");
  }
  d.connection->queues[d.window] = &d.events;
  // The input goes past the drawable, which asks for none, to the window.
  XSetWindowAttributes drawable_attributes{};
  drawable_attributes.colormap = d.connection->colormap;
  // No background: the server never clears what GL drew when the window is exposed.
  drawable_attributes.background_pixmap = None;
  drawable_attributes.border_pixel = 0;
  drawable_attributes.event_mask = ExposureMask;
  d.drawable = XCreateWindow(d.display, d.window, 0, 0, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 0, visual->depth, InputOutput, visual->visual,
                             CWColormap | CWBackPixmap | CWBorderPixel | CWEventMask, &drawable_attributes);
  XMapWindow(d.display, d.drawable);
  d.connection->queues[d.drawable] = &d.events;

  auto create_attribs = reinterpret_cast<GlxCreateContextAttribs>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  if (create_attribs) {
    const int context_attributes[] = {
        kGlxContextMajor, 3, kGlxContextMinor, 3, kGlxContextProfileMask, kGlxContextCoreProfileBit, None};
    d.context = create_attribs(d.display, config, nullptr, True, context_attributes);
    XSync(d.display, False);
  }
  if (!d.context || failed()) return fail("cannot create an OpenGL 3.3 context");

  d.wm_protocols = d.atom("WM_PROTOCOLS");
  d.wm_delete = d.atom("WM_DELETE_WINDOW");
  d.clipboard = d.atom("CLIPBOARD");
  d.utf8 = d.atom("UTF8_STRING");
  d.targets = d.atom("TARGETS");
  d.text_atom = d.atom("TEXT");
  d.selection_prop = d.atom("QLR_SELECTION");
  d.incr = d.atom("INCR");
  d.xdnd_aware = d.atom("XdndAware");
  d.xdnd_enter = d.atom("XdndEnter");
  d.xdnd_position = d.atom("XdndPosition");
  d.xdnd_status = d.atom("XdndStatus");
  d.xdnd_leave = d.atom("XdndLeave");
  d.xdnd_drop = d.atom("XdndDrop");
  d.xdnd_finished = d.atom("XdndFinished");
  d.xdnd_selection = d.atom("XdndSelection");
  d.xdnd_action_copy = d.atom("XdndActionCopy");
  d.uri_list = d.atom("text/uri-list");
  d.xdnd_prop = d.atom("QLR_DROP");
  d.net_wm_state = d.atom("_NET_WM_STATE");
  d.net_wm_state_hidden = d.atom("_NET_WM_STATE_HIDDEN");
  d.wm_state = d.atom("WM_STATE");

  const long version = kXdndVersion;
  XChangeProperty(d.display, d.window, d.xdnd_aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  if (d.top_level) {
    XSetWMProtocols(d.display, d.window, &d.wm_delete, 1);
    // The class before the name: looking up the name's atom is a round trip that sends what came
    // before it, and whoever finds the window by its name then finds its class as well.
    std::string instance = options.class_instance, name = options.class_name;
    XClassHint class_hint{instance.data(), name.data()};
    XSetClassHint(d.display, d.window, &class_hint);
    XStoreName(d.display, d.window, options.title.c_str());
    // A window manager keeps the window within the drawable's bounds itself.
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
      hints->flags = PMaxSize;
      std::tie(hints->max_width, hints->max_height) = d.bounded(kLongestSide, kLongestSide);
      XSetWMNormalHints(d.display, d.window, hints);
      XFree(hints);
    }
    XChangeProperty(d.display, d.window, d.atom("_NET_WM_NAME"), d.utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(options.title.data()),
                    static_cast<int>(options.title.size()));
  }

  d.im = XOpenIM(d.display, nullptr, nullptr, nullptr);
  if (d.im) {
    d.ic = XCreateIC(d.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, d.window,
                     XNFocusWindow, d.window, nullptr);
  }

  XMapWindow(d.display, d.window);
  XSync(d.display, False);
  self->width_ = width;
  self->height_ = height;
  self->make_current();
  return self;
}

X11Window::~X11Window() = default;

void X11Window::make_current() { glXMakeCurrent(impl_->display, impl_->drawable, impl_->context); }

void X11Window::swap_buffers() { glXSwapBuffers(impl_->display, impl_->drawable); }

int X11Window::connection_fd() const { return ConnectionNumber(impl_->display); }

bool X11Window::events_after_round_trip() {
  XSync(impl_->display, False);
  impl_->connection->pump();
  return !impl_->events.empty();
}

std::shared_ptr<void> X11Window::connection_share() const { return impl_->connection; }

uint64_t X11Window::native_id() const { return impl_->window; }

void X11Window::poll_events(std::vector<WindowEvent>& out) {
  using K = WindowEvent::Kind;
  Impl& d = *impl_;
  XEvent e;
  while (d.next_event(e)) {
    switch (e.type) {
      case Expose:
        if (e.xexpose.count == 0) out.push_back({.kind = K::Exposed});
        break;
      case MapNotify:
        if (e.xmap.window != d.window) break;
        d.mapped = true;
        out.push_back({.kind = K::Exposed});
        break;
      case UnmapNotify:
        if (e.xunmap.window != d.window) break;
        d.mapped = false;
        d.release_everything_held(out);
        break;
      case VisibilityNotify:
        // Also sent when the window becomes viewable again with the host's window.
        d.fully_obscured = e.xvisibility.state == VisibilityFullyObscured;
        if (!d.fully_obscured) {
          d.viewable = true;
          out.push_back({.kind = K::Exposed});
        }
        break;
      case PropertyNotify:
        if (e.xproperty.atom == d.net_wm_state || e.xproperty.atom == d.wm_state) {
          const bool was_hidden = d.wm_hidden;
          d.wm_hidden = d.read_wm_hidden();
          if (was_hidden && !d.wm_hidden) out.push_back({.kind = K::Exposed});
        }
        break;
      case ConfigureNotify: {
        if (e.xconfigure.window != d.window || d.later_configure_waits()) break;
        const auto [w, h] = d.bounded(e.xconfigure.width, e.xconfigure.height);
        if (w != width_ || h != height_) {
          // The drawable has its size before the next frame is drawn.
          XResizeWindow(d.display, d.drawable, static_cast<unsigned>(w), static_cast<unsigned>(h));
          XSync(d.display, False);
          width_ = w;
          height_ = h;
          out.push_back({.kind = K::Resize, .width = width_, .height = height_});
        }
        break;
      }
      case MotionNotify:
        d.pointer_x = e.xmotion.x;
        d.pointer_y = e.xmotion.y;
        out.push_back({.kind = K::PointerMove,
                       .x = e.xmotion.x,
                       .y = e.xmotion.y,
                       .modifiers = modifiers_of(e.xmotion.state),
                       .time_ms = static_cast<uint32_t>(e.xmotion.time)});
        break;
      case LeaveNotify:
        // Into the drawable, the window's child, is no leaving.
        if (e.xcrossing.detail == NotifyInferior) break;
        out.push_back({.kind = K::PointerLeave});
        break;
      case ButtonPress:
      case ButtonRelease: {
        const bool pressed = e.type == ButtonPress;
        const unsigned b = e.xbutton.button;
        if (b >= 4 && b <= 7) {
          // Wheel steps arrive as presses of buttons 4 (up), 5 (down), 6 (left), 7 (right).
          if (pressed) {
            out.push_back({.kind = K::Scroll,
                           .x = e.xbutton.x,
                           .y = e.xbutton.y,
                           .scroll_x = b == 6   ? 1.0f
                                       : b == 7 ? -1.0f
                                                : 0.0f,
                           .scroll_y = b == 4   ? 1.0f
                                       : b == 5 ? -1.0f
                                                : 0.0f,
                           .modifiers = modifiers_of(e.xbutton.state),
                           .time_ms = static_cast<uint32_t>(e.xbutton.time)});
          }
        } else if (b >= 1 && b <= 3) {
          if (pressed && !d.top_level) {
            // An embedded window gets the keyboard only when it asks for it.
            XSetInputFocus(d.display, d.window, RevertToParent, CurrentTime);
          }
          d.pointer_x = e.xbutton.x;
          d.pointer_y = e.xbutton.y;
          // A release of a button let go of already (see release_everything_held) is not told twice.
          if (!pressed && !std::exchange(d.buttons_down[b - 1], false)) break;
          d.buttons_down[b - 1] = pressed;
          out.push_back({.kind = K::PointerButton,
                         .x = e.xbutton.x,
                         .y = e.xbutton.y,
                         .button = static_cast<int>(b),
                         .pressed = pressed,
                         .modifiers = modifiers_of(e.xbutton.state),
                         .time_ms = static_cast<uint32_t>(e.xbutton.time)});
        }
        break;
      }
      case KeyPress: {
        const bool held = d.held_key(e.xkey.keycode) != nullptr;
        d.handle_key(e.xkey, true, held, out);
        if (!held) d.keys_down.push_back({e.xkey.keycode, out.back().keysym});
        break;
      }
      case KeyRelease: {
        // Without detectable auto-repeat, a repeat shows up as a release immediately followed by a press
        // with the same time.
        if (d.events.empty()) d.connection->pump();
        if (!d.events.empty()) {
          XEvent& next = d.events.front();
          if (next.type == KeyPress && next.xkey.time == e.xkey.time && next.xkey.keycode == e.xkey.keycode) {
            d.handle_key(next.xkey, true, true, out);
            d.events.pop_front();
            break;
          }
        }
        // A key let go of already (see release_everything_held), or pressed before the window had
        // the focus, goes up unheard.
        const Impl::HeldKey* held = d.held_key(e.xkey.keycode);
        if (!held) break;
        d.handle_key(e.xkey, false, false, out);
        out.back().keysym = held->keysym;
        std::erase_if(d.keys_down, [&](const Impl::HeldKey& k) { return k.keycode == e.xkey.keycode; });
        break;
      }
      case FocusIn:
        if (d.ic) XSetICFocus(d.ic);
        out.push_back({.kind = K::Focused});
        break;
      case FocusOut:
        // The pointer's own focus changes say nothing about the keyboard's.
        if (e.xfocus.detail == NotifyPointer || e.xfocus.detail == NotifyInferior) break;
        d.release_everything_held(out);
        if (d.ic) XUnsetICFocus(d.ic);
        out.push_back({.kind = K::Unfocused});
        break;
      case MappingNotify:
        if (e.xmapping.request == MappingKeyboard) d.release_everything_held(out);
        break;
      case DestroyNotify:
        // The drag's source went away (see watch_destruction): a message it sent before may still
        // have been answered, which raised an X error and nothing more.
        if (d.drag_source && e.xdestroywindow.window == d.drag_source) d.forget_drag(out);
        break;
      case ClientMessage:
        d.handle_client_message(e.xclient, out);
        break;
      case SelectionRequest:
        d.answer_selection_request(e.xselectionrequest);
        break;
      case SelectionClear:
        if (e.xselectionclear.selection == d.clipboard || e.xselectionclear.selection == d.primary) {
          d.owned(e.xselectionclear.selection) = {};
          d.connection->forget_owner(e.xselectionclear.selection, d.window);
        }
        break;
      case SelectionNotify:
        if (e.xselection.selection == d.xdnd_selection && e.xselection.property != None) {
          d.drag_files = Impl::parse_uri_list(d.read_property(d.window, e.xselection.property));
          if (!d.drag_source) {
            d.drag_files.clear();
          } else if (!d.window_exists(d.drag_source)) {
            d.forget_drag(out);
          } else if (d.drop_pending) {
            d.finish_drop(out);
          } else {
            d.show_drag_hover(out);
          }
        } else if (e.xselection.selection == d.xdnd_selection && d.drop_pending) {
          if (d.window_exists(d.drag_source))
            d.send_client_message(d.drag_source, d.xdnd_finished, static_cast<long>(d.window), 0, 0, 0, 0);
          d.forget_drag(out);
        }
        break;
      default:
        if (e.type == d.connection->xkb_event) {
          const auto& xkb = reinterpret_cast<const XkbAnyEvent&>(e);
          if (xkb.xkb_type == XkbNewKeyboardNotify || xkb.xkb_type == XkbMapNotify)
            d.release_everything_held(out);
        }
        break;
    }
  }
  d.check_quiet_drag(out);
}

bool X11Window::connection_lost() const { return x_connection_lost(impl_->display); }

bool X11Window::shown(bool ask_now) {
  Impl& d = *impl_;
  if (!d.mapped || d.fully_obscured || d.wm_hidden) return false;
  if (d.top_level) return true;
  const auto now = std::chrono::steady_clock::now();
  if (ask_now || now - d.viewable_asked >= std::chrono::milliseconds(250)) {
    XWindowAttributes attributes{};
    d.viewable = XGetWindowAttributes(d.display, d.window, &attributes) && attributes.map_state == IsViewable;
    d.viewable_asked = now;
  }
  return d.viewable;
}

void X11Window::set_cursor(PointerShape shape) {
  Impl& d = *impl_;
  if (shape == d.cursor) return;
  d.cursor = shape;
  static constexpr const char* kNames[] = {"left_ptr",
                                           "xterm",
                                           "hand2",
                                           "fleur",
                                           "sb_v_double_arrow",
                                           "sb_h_double_arrow",
                                           "fd_double_arrow",
                                           "bd_double_arrow",
                                           "crossed_circle",
                                           nullptr,
                                           "help",
                                           "context-menu",
                                           "grab",
                                           "grabbing"};
  const auto index = static_cast<size_t>(shape);
  Cursor& c = d.cursors[index];
  if (!c) {
    if (shape == PointerShape::Hidden) {
      // An empty cursor image hides the pointer.
      XcursorImage* image = XcursorImageCreate(1, 1);
      if (image) {
        image->pixels[0] = 0;
        c = XcursorImageLoadCursor(d.display, image);
        XcursorImageDestroy(image);
      }
    } else {
      c = XcursorLibraryLoadCursor(d.display, kNames[index]);
      // Cursor themes without the newer names: the X core cursors nearest to them.
      if (!c && shape == PointerShape::Help) c = XcursorLibraryLoadCursor(d.display, "question_arrow");
      if (!c && shape == PointerShape::ContextMenu) c = XcursorLibraryLoadCursor(d.display, "left_ptr");
      if (!c && shape == PointerShape::Grab) c = XcursorLibraryLoadCursor(d.display, "hand1");
      if (!c && shape == PointerShape::Grabbing) c = XcursorLibraryLoadCursor(d.display, "fleur");
    }
  }
  if (c) {
    XDefineCursor(d.display, d.window, c);
  } else {
    XUndefineCursor(d.display, d.window);
  }
  XFlush(d.display);
}

void X11Window::set_clipboard_text(std::string text, Selection which) {
  Impl& d = *impl_;
  const Atom selection = d.selection_atom(which);
  Impl::Owned& mine = d.owned(selection);
  mine.text = std::move(text);
  XSetSelectionOwner(d.display, selection, d.window, CurrentTime);
  mine.owns = XGetSelectionOwner(d.display, selection) == d.window;
  // The display has one selection of each name: whichever window of the process held it before no
  // longer does, though it learns so only once it reads its events.
  std::erase_if(d.connection->selections, [&](const auto& held) { return held.first.first == selection; });
  if (mine.owns) d.connection->selections[{selection, d.window}] = &mine.text;
}

std::string X11Window::clipboard_text(Selection which) {
  Impl& d = *impl_;
  const Atom selection = d.selection_atom(which);
  const Impl::Owned& mine = d.owned(selection);
  if (mine.owns && d.connection->selections.count({selection, d.window})) return cut_paste(mine.text);
  const Window owner = XGetSelectionOwner(d.display, selection);
  if (owner == None) return {};
  if (const auto own = d.connection->selections.find({selection, owner});
      own != d.connection->selections.end()) {
    return cut_paste(*own->second);
  }
  XConvertSelection(d.display, selection, d.utf8, d.selection_prop, d.window, CurrentTime);
  XFlush(d.display);
  // The answer, and the chunks of an incremental one, wait among this window's events; a drop's data
  // is not ours to take.
  const auto take_event = [&](const auto& wanted) {
    const auto it = std::find_if(d.events.begin(), d.events.end(), wanted);
    if (it == d.events.end()) return false;
    d.events.erase(it);
    return true;
  };
  std::string text;
  bool incremental = false;
  auto deadline = std::chrono::steady_clock::now() + kClipboardWait;
  while (std::chrono::steady_clock::now() < deadline) {
    d.connection->pump();
    if (!incremental) {
      std::optional<Atom> property;
      take_event([&](const XEvent& e) {
        if (e.type != SelectionNotify || e.xselection.selection != selection) return false;
        property = e.xselection.property;
        return true;
      });
      if (property) {
        if (*property == None) return {};
        const PropertyText answer = d.read_text_property(kPasteBytes);
        if (answer.kind != PropertyText::Kind::Incremental)
          return answer.kind == PropertyText::Kind::Text ? cut_paste(answer.text) : std::string{};
        // A large text comes in chunks, each asked for by deleting the last one.
        incremental = true;
        deadline = std::chrono::steady_clock::now() + kClipboardWait;
        continue;
      }
    } else if (take_event([&](const XEvent& e) {
                 return e.type == PropertyNotify && e.xproperty.window == d.window &&
                        e.xproperty.atom == d.selection_prop && e.xproperty.state == PropertyNewValue;
               })) {
      const PropertyText chunk = d.read_text_property(kPasteBytes - text.size());
      // The announcement of the INCR property itself, read and deleted already.
      if (chunk.kind == PropertyText::Kind::Absent) continue;
      if (chunk.kind != PropertyText::Kind::Text) return {};
      text += chunk.text;
      // The last chunk is empty; the paste needs no more than it holds.
      if (chunk.text.empty() || text.size() >= kPasteBytes) return cut_paste(text);
      deadline = std::chrono::steady_clock::now() + kClipboardWait;
      continue;
    }
    pollfd p{ConnectionNumber(d.display), POLLIN, 0};
    poll(&p, 1, 10);
  }
  return incremental ? cut_paste(text) : std::string{};
}

void X11Window::resize(int width, int height) {
  const auto [w, h] = impl_->bounded(width, height);
  XResizeWindow(impl_->display, impl_->window, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XFlush(impl_->display);
}

namespace {

/// Whether a window manager runs that lists the full-screen state among what it supports.
bool wm_supports_fullscreen(Display* display, Window root) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) != Success ||
      !data || count == 0) {
    if (data) XFree(data);
    return false;
  }
  XFree(data);
  data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == fullscreen;
  }
  if (data) XFree(data);
  return found;
}

}  // namespace

void X11Window::toggle_fullscreen() {
  if (!impl_->top_level) return;
  Display* d = impl_->display;
  const Window root = DefaultRootWindow(d);
  switch (fullscreen_step(wm_supports_fullscreen(d, root), impl_->saved_box)) {
    case FullscreenStep::AskWindowManager: {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = impl_->window;
      ev.xclient.message_type = impl_->atom("_NET_WM_STATE");
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = 2;  // toggle
      ev.xclient.data.l[1] = static_cast<long>(impl_->atom("_NET_WM_STATE_FULLSCREEN"));
      ev.xclient.data.l[3] = 1;  // a normal application
      XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
      break;
    }
    case FullscreenStep::Cover: {
      XWindowAttributes attrs{};
      if (!XGetWindowAttributes(d, impl_->window, &attrs)) return;
      int x = 0, y = 0;
      Window child = 0;
      XTranslateCoordinates(d, impl_->window, root, 0, 0, &x, &y, &child);
      impl_->saved_box = WindowBox{x, y, attrs.width, attrs.height};
      const int screen = DefaultScreen(d);
      XMoveResizeWindow(d, impl_->window, 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                        static_cast<unsigned>(DisplayHeight(d, screen)));
      XRaiseWindow(d, impl_->window);
      break;
    }
    case FullscreenStep::Restore: {
      const WindowBox box = *impl_->saved_box;
      impl_->saved_box.reset();
      XMoveResizeWindow(d, impl_->window, box.x, box.y, static_cast<unsigned>(box.w),
                        static_cast<unsigned>(box.h));
      break;
    }
  }
  XFlush(d);
}

std::optional<double> X11Window::dpi_scale() const {
  XrmInitialize();
  const char* resources = XResourceManagerString(impl_->display);
  if (!resources) return std::nullopt;
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (!db) return std::nullopt;
  std::optional<double> scale;
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    double dpi = 0;
    const char* end = value.addr + std::strlen(value.addr);
    if (std::from_chars(value.addr, end, dpi).ec == std::errc() && dpi > 0) scale = dpi / 96.0;
  }
  XrmDestroyDatabase(db);
  return scale;
}

}  // namespace qlr::platform
