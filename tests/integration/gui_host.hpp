#pragma once
// A small CLAP host with a window: it offers the GUI, timer, descriptor and parameter extensions, keeps
// a top-level X11 window as the editor's parent, drives the plug-in's timers and descriptors the way a
// host's main loop does, and moves the real pointer with XTest. The plug-in is reached only through
// the C interface.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/thread_names.hpp"
#include "framework/clap/abi.hpp"

namespace qlr::testing {

/// Open descriptors of this process.
inline int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

/// A number field of /proc/self/status ("Threads:", "VmRSS:" in KiB); -1 when absent.
inline long status_field(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
  return -1;
}

/// Threads of this process that stay with the editor's windows. Left out: the update check's worker,
/// which a first editor starts and which ends on its own once it has its answer, and the canvas's own
/// thread, which an editor makes once its canvas is slow (on a loaded machine even without a GPU
/// renderer) and which lives with the plug-in instance.
inline int thread_count() {
  int n = 0;
  for (const std::string& name : thread_names())
    if (name.rfind("qlr2-update", 0) != 0 && name != "qlr2-canvas") ++n;
  return n;
}

/// Threads of this process named `name`.
inline int threads_named(const std::string& name) {
  int n = 0;
  for (const std::string& each : thread_names()) n += each == name ? 1 : 0;
  return n;
}

/// Resident memory of this process, KiB.
inline long resident_kib() { return status_field("VmRSS:"); }

/// A count of this process's threads or descriptors at rest. Work of the whole process that ends on
/// its own (the library looks for newly installed packages every few seconds, on a thread that reads
/// folders) can raise a count for a moment, longer on a loaded machine: the lowest of a few readings.
template <typename Count>
int resting(Count&& count) {
  int lowest = count();
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lowest = std::min(lowest, static_cast<int>(count()));
  }
  return lowest;
}

/// Whether `count()` comes back to `expected` within `limit`: what ends on its own does, what was left
/// behind does not. The last reading goes to `last`.
template <typename Count>
bool comes_back_to(Count&& count, int expected, int& last, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while ((last = count()) != expected && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return last == expected;
}

struct GuiHost {
  // What the plug-in asked of the host.
  std::map<clap_id, uint32_t> timers;  // id -> period
  std::vector<int> fds;
  std::vector<std::pair<uint32_t, uint32_t>> resize_requests;
  bool accept_resize = true;
  /// Whether the timer and descriptor extensions are offered (a host's capability probe may not).
  bool offer_timer = true;
  int flush_requests = 0;
  clap_id next_timer = 1;
  /// Whether the host maps and sizes the editor's window itself (redirect_child_configures).
  bool redirecting = false;

  // The host's own window, the editor's parent.
  Display* display = nullptr;
  Window parent = 0;

  const clap_plugin_t* plugin = nullptr;
  const clap_plugin_gui_t* gui = nullptr;
  const clap_plugin_timer_support_t* timer_ext = nullptr;
  const clap_plugin_posix_fd_support_t* fd_ext = nullptr;
  const clap_plugin_params_t* params_ext = nullptr;

  clap_host_gui_t host_gui{
      [](const clap_host_t*) {},
      [](const clap_host_t* h, uint32_t w, uint32_t hh) {
        GuiHost& self = of(h);
        self.resize_requests.emplace_back(w, hh);
        return self.accept_resize;
      },
      [](const clap_host_t*) { return false; }, [](const clap_host_t*) { return false; },
      [](const clap_host_t*, bool) {}};
  clap_host_timer_support_t host_timer{
      [](const clap_host_t* h, uint32_t period, clap_id* id) {
        GuiHost& self = of(h);
        *id = self.next_timer++;
        self.timers[*id] = period;
        return true;
      },
      [](const clap_host_t* h, clap_id id) { return of(h).timers.erase(id) == 1; }};
  clap_host_posix_fd_support_t host_fd{
      [](const clap_host_t* h, int fd, clap_posix_fd_flags_t) {
        of(h).fds.push_back(fd);
        return true;
      },
      [](const clap_host_t*, int, clap_posix_fd_flags_t) { return true; },
      [](const clap_host_t* h, int fd) {
        auto& fds = of(h).fds;
        for (auto it = fds.begin(); it != fds.end(); ++it) {
          if (*it != fd) continue;
          fds.erase(it);
          return true;
        }
        return false;
      }};
  clap_host_params_t host_params{[](const clap_host_t*, uint32_t) {}, [](const clap_host_t*, clap_id, uint32_t) {},
                                 [](const clap_host_t* h) { of(h).flush_requests++; }};
  /// How often the plug-in told the host that its saved state changed.
  int dirty_marks = 0;
  clap_host_state_t host_state{[](const clap_host_t* h) { of(h).dirty_marks++; }};
  clap_host_t host{CLAP_VERSION, this, "gui test host", "tests", "", "1.0", get_ext,
                   [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {}};

  static GuiHost& of(const clap_host_t* h) { return *static_cast<GuiHost*>(h->host_data); }
  static const void* get_ext(const clap_host_t* h, const char* id) {
    GuiHost& self = of(h);
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &self.host_gui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return self.offer_timer ? &self.host_timer : nullptr;
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return self.offer_timer ? &self.host_fd : nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self.host_params;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &self.host_state;
    return nullptr;
  }

  GuiHost() {
    display = XOpenDisplay(nullptr);
    if (!display) {
      // Every request through a display that never opened ends in a crash inside Xlib (the first is
      // the test extension's query, at the first pointer move): the test fails here instead.
      ADD_FAILURE() << "the host cannot connect to the X display " << XDisplayName(nullptr);
      return;
    }
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 2400, 1600, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
  }
  ~GuiHost() {
    if (!display) return;
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
  }

  /// Takes the plug-in's extension tables once the plug-in is initialised.
  void attach(const clap_plugin_t* p) {
    plugin = p;
    gui = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
    timer_ext = static_cast<const clap_plugin_timer_support_t*>(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT));
    fd_ext = static_cast<const clap_plugin_posix_fd_support_t*>(p->get_extension(p, CLAP_EXT_POSIX_FD_SUPPORT));
    params_ext = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
  }

  /// Makes the host the one that maps and sizes the editor's window, as an embedding toolkit does: the
  /// editor's own resizes come to the host as requests, which each turn applies one at a time.
  void redirect_child_configures() {
    XSelectInput(display, parent, SubstructureRedirectMask);
    XSync(display, False);
    redirecting = true;
  }
  /// Applies the oldest of the editor's pending resizes (and maps what asked to be mapped).
  void apply_one_configure_request() {
    XEvent ev;
    while (XPending(display) > 0) {
      XNextEvent(display, &ev);
      if (ev.type == MapRequest) {
        XMapWindow(display, ev.xmaprequest.window);
        XSync(display, False);
      }
      if (ev.type != ConfigureRequest) continue;
      XWindowChanges changes{};
      changes.width = ev.xconfigurerequest.width;
      changes.height = ev.xconfigurerequest.height;
      XConfigureWindow(display, ev.xconfigurerequest.window,
                       static_cast<unsigned>(ev.xconfigurerequest.value_mask & (CWWidth | CWHeight)),
                       &changes);
      XSync(display, False);
      return;
    }
  }

  /// One turn of the host's main loop: readable descriptors, then every timer.
  void turn() {
    if (redirecting) apply_one_configure_request();
    for (int fd : std::vector<int>(fds)) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) fd_ext->on_fd(plugin, fd, CLAP_POSIX_FD_READ);
    }
    for (const auto& [id, period] : std::map<clap_id, uint32_t>(timers)) timer_ext->on_timer(plugin, id);
  }
  /// `n` turns about a timer period apart.
  void turns(int n) {
    for (int i = 0; i < n; ++i) {
      turn();
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  }
  /// Turns until `done()` holds, for `limit` at most; whether it came.
  template <typename Done>
  bool turn_until(Done&& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    for (const auto end = std::chrono::steady_clock::now() + limit; !done();) {
      if (std::chrono::steady_clock::now() >= end) return false;
      turn();
    }
    return true;
  }

  /// The real pointer, through the server: move to (x, y) of the screen, then press or release. Each
  /// waits until the server has taken it, so the next turn can see its event.
  void pointer_to(int x, int y) {
    if (!display) return;
    XTestFakeMotionEvent(display, 0, x, y, CurrentTime);
    XSync(display, False);
  }
  void button(bool down) {
    if (!display) return;
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XSync(display, False);
  }
  /// Drags the pointer from `from` to `to` in steps, with a host turn after each (the server has the
  /// event by then, so the turn takes it); what the release did is drawn at later turns.
  void drag(std::pair<int, int> from, std::pair<int, int> to, int steps = 6) {
    pointer_to(from.first, from.second);
    turn();
    button(true);
    turn();
    for (int i = 1; i <= steps; ++i) {
      pointer_to(from.first + (to.first - from.first) * i / steps, from.second + (to.second - from.second) * i / steps);
      turn();
    }
    button(false);
    turn();
  }

  /// Sends one parameter value to the plug-in through a flush, as host automation does.
  void send_value(clap_id id, double value) {
    struct List {
      clap_event_param_value_t ev{};
      clap_input_events_t in{this, [](const clap_input_events_t*) -> uint32_t { return 1; },
                             [](const clap_input_events_t* l, uint32_t) {
                               return &static_cast<const List*>(l->ctx)->ev.header;
                             }};
    } list;
    list.ev.header = {sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    list.ev.param_id = id;
    list.ev.note_id = -1;
    list.ev.port_index = -1;
    list.ev.channel = -1;
    list.ev.key = -1;
    list.ev.value = value;
    params_ext->flush(plugin, &list.in, nullptr);
  }

  /// What the plug-in hands the host at a flush: (type, param id, value) per event.
  struct OutEvent {
    uint16_t type;
    clap_id id;
    double value;
  };
  std::vector<OutEvent> flush_out() {
    struct Sink {
      std::vector<OutEvent> events;
      clap_output_events_t out{this, [](const clap_output_events_t* o, const clap_event_header_t* h) {
                                 auto& events = static_cast<Sink*>(o->ctx)->events;
                                 if (h->type == CLAP_EVENT_PARAM_VALUE) {
                                   const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
                                   events.push_back({h->type, e->param_id, e->value});
                                 } else {
                                   const auto* e = reinterpret_cast<const clap_event_param_gesture_t*>(h);
                                   events.push_back({h->type, e->param_id, 0.0});
                                 }
                                 return true;
                               }};
    } sink;
    params_ext->flush(plugin, nullptr, &sink.out);
    return sink.events;
  }
};

/// The host id of a parameter id text (the plug-in's stable hash).
inline uint32_t host_param_id(const char* text) {
  uint32_t h = 0;
  for (const char* c = text; *c; ++c) h = h * 31u + static_cast<unsigned char>(*c);
  return h & 0x7FFFFFFFu;
}

}  // namespace qlr::testing

namespace qlr::testing {

/// One round of a host showing the editor: create, scale, parent, show, frames, a drag of the resize
/// corner with the real pointer in `drag_steps` moves that the host grants or refuses, hide, destroy.
/// `inspect` runs while the window is shown. Returns false (after a gtest failure) when a step was
/// refused.
/// Creates the editor at scale 1, with its opening size in `w` and `ht`, and makes its window in the
/// host's. Returns false (after a gtest failure) when a step was refused.
inline bool create_editor(GuiHost& h, int round, uint32_t& w, uint32_t& ht) {
  const clap_plugin_t* p = h.plugin;
  if (!h.gui->create(p, CLAP_WINDOW_API_X11, false)) {
    ADD_FAILURE() << "create refused in round " << round;
    return false;
  }
  EXPECT_TRUE(h.gui->set_scale(p, 1.0));
  EXPECT_TRUE(h.gui->get_size(p, &w, &ht));
  clap_window_t window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = h.parent;
  if (!h.gui->set_parent(p, &window)) {
    ADD_FAILURE() << "set_parent refused in round " << round;
    h.gui->destroy(p);
    return false;
  }
  return true;
}

template <typename Inspect>
bool gui_round(GuiHost& h, int round, Inspect&& inspect, int drag_steps = 6) {
  const clap_plugin_t* p = h.plugin;
  uint32_t w = 0, ht = 0;
  if (!create_editor(h, round, w, ht)) return false;
  EXPECT_EQ(h.timers.size(), 1u);
  if (!h.timers.empty()) {
    EXPECT_EQ(h.timers.begin()->second, 16u);
  }
  EXPECT_EQ(h.fds.size(), 1u);
  EXPECT_FALSE(h.gui->set_scale(p, 2.0)) << "the scale is taken only before the window exists";
  EXPECT_TRUE(h.gui->show(p));
  h.turn();  // the first frame

  // The host grants every other drag. Granted drags go back and forth between two sizes.
  h.accept_resize = round % 2 == 0;
  const std::pair<int, int> target = !h.accept_resize ? std::pair{1300, 900}
                                     : (round / 2) % 2 == 0 ? std::pair{1240, 800}
                                                            : std::pair{1180, 760};
  h.resize_requests.clear();
  h.drag({static_cast<int>(w) - 6, static_cast<int>(ht) - 6}, {target.first - 6, target.second - 6},
         drag_steps);
  uint32_t w2 = 0, h2 = 0;
  // The drag is done once the host was asked and a granted size taken.
  h.turn_until([&] {
    return !h.resize_requests.empty() && h.gui->get_size(p, &w2, &h2) &&
           (!h.accept_resize ||
            (w2 == static_cast<uint32_t>(target.first) && h2 == static_cast<uint32_t>(target.second)));
  });
  EXPECT_FALSE(h.resize_requests.empty()) << "the corner asks the host, round " << round;
  EXPECT_TRUE(h.gui->get_size(p, &w2, &h2));
  if (h.accept_resize) {
    EXPECT_EQ(w2, static_cast<uint32_t>(target.first)) << "round " << round;
    EXPECT_EQ(h2, static_cast<uint32_t>(target.second)) << "round " << round;
  } else {
    EXPECT_EQ(w2, w) << "a refused size is not taken, round " << round;
    EXPECT_EQ(h2, ht);
  }
  EXPECT_TRUE(h.gui->set_size(p, w2, h2));
  EXPECT_FALSE(h.gui->set_size(p, w2 + 1, h2));
  inspect();

  EXPECT_TRUE(h.gui->hide(p));
  h.turns(2);
  h.gui->destroy(p);
  EXPECT_TRUE(h.timers.empty());
  EXPECT_TRUE(h.fds.empty());
  return true;
}

}  // namespace qlr::testing
