#include "framework/editor/editor_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "common/c_locale.hpp"
#include "framework/editor/ui_settings.hpp"

namespace qlr {

namespace {

constexpr int kSettlePasses = 3;          // passes after input, so hover and release states settle
constexpr float kClickDragLimit = 6.0f;   // points the pointer may move during a click
constexpr uint32_t kClickTimeLimitMs = 800;  // how long a click may last, by the events' own times
constexpr float kClearColour[4] = {0, 0, 0, 1};

Modifiers modifiers_from(uint32_t bits) {
  Modifiers m;
  m.shift = bits & platform::kModShift;
  m.ctrl = bits & platform::kModCtrl;
  m.alt = bits & platform::kModAlt;
  m.super = bits & platform::kModSuper;
  m.command = m.ctrl;
  return m;
}

// An event's modifier state is the state before it: a modifier key's own press or release changes it.
Modifiers modifiers_after_key(Modifiers m, uint32_t keysym, bool pressed) {
  switch (keysym) {
    case 0xffe1:  // Shift_L
    case 0xffe2:  // Shift_R
      m.shift = pressed;
      break;
    case 0xffe3:  // Control_L
    case 0xffe4:  // Control_R
      m.ctrl = m.command = pressed;
      break;
    case 0xffe9:  // Alt_L
    case 0xffea:  // Alt_R
      m.alt = pressed;
      break;
    case 0xffeb:  // Super_L
    case 0xffec:  // Super_R
      m.super = pressed;
      break;
    default:
      break;
  }
  return m;
}

void apply_modifiers(ImGuiIO& io, const Modifiers& m) {
  io.KeyShift = m.shift;
  io.KeyCtrl = m.ctrl;
  io.KeyAlt = m.alt;
  io.KeySuper = m.super;
}

int imgui_button(int x_button) { return x_button == 1 ? 0 : x_button == 3 ? 1 : 2; }

platform::PointerShape cursor_of(ImGuiMouseCursor c) {
  using S = platform::PointerShape;
  switch (c) {
    case ImGuiMouseCursor_None: return S::Hidden;
    case ImGuiMouseCursor_TextInput: return S::Text;
    case ImGuiMouseCursor_ResizeAll: return S::ResizeAll;
    case ImGuiMouseCursor_ResizeNS: return S::ResizeNS;
    case ImGuiMouseCursor_ResizeEW: return S::ResizeEW;
    case ImGuiMouseCursor_ResizeNESW: return S::ResizeNESW;
    case ImGuiMouseCursor_ResizeNWSE: return S::ResizeNWSE;
    case ImGuiMouseCursor_Hand: return S::Hand;
    case ImGuiMouseCursor_NotAllowed: return S::NotAllowed;
    default: return S::Arrow;
  }
}

std::vector<DroppedFile> dropped_files_of(const std::vector<std::string>& paths) {
  std::vector<DroppedFile> files;
  for (const std::string& p : paths) {
    DroppedFile f;
    f.name = p;
    if (!p.empty() && p.front() == '/') f.path = std::filesystem::path(p);
    files.push_back(std::move(f));
  }
  return files;
}

}  // namespace

Result<std::unique_ptr<EditorWindow>> EditorWindow::open(uint64_t parent, double scale,
                                                         std::shared_ptr<framework::EditorWindowState> state,
                                                         WindowSteps steps,
                                                         framework::ParamGestures& gestures) {
  std::unique_ptr<EditorWindow> self(new EditorWindow());
  self->scale_ = scale > 0 ? scale : 1.0;
  self->state_ = std::move(state);
  self->steps_ = std::move(steps);
  self->gestures_ = &gestures;
  const auto [w, h] = self->state_->target_size();
  platform::WindowOptions options;
  options.parent = parent;
  options.width = static_cast<int>(std::lround(w * self->scale_));
  options.height = static_cast<int>(std::lround(h * self->scale_));
  auto window = platform::X11Window::open(options);
  if (!window) return std::move(window).take_error();
  self->window_ = std::move(*window);
  self->applied_width_ = w;
  self->applied_height_ = h;
  self->painter_ = std::make_unique<GlPainter>();
  if (!self->painter_->ok()) return fail("the OpenGL painter could not be built");
  self->gui_ = std::make_unique<GuiContext>(self->painter_.get(), static_cast<float>(self->scale_));
  self->start_ = std::chrono::steady_clock::now();

  GuiContext& gui = *self->gui_;
  gui.make_current();
  ImGuiIO& io = ImGui::GetIO();
  io.ClipboardUserData = self.get();
  io.SetClipboardTextFn = [](void* user, const char* text) {
    static_cast<EditorWindow*>(user)->window_->set_clipboard_text(text ? text : "");
  };
  io.GetClipboardTextFn = [](void* user) -> const char* {
    auto* me = static_cast<EditorWindow*>(user);
    me->clipboard_ = me->window_->clipboard_text();
    return me->clipboard_.c_str();
  };
  EditorWindow* const me = self.get();
  gui.set_primary_selection([me] { return me->window_->clipboard_text(platform::Selection::Primary); },
                            [me](std::string text) {
                              me->window_->set_clipboard_text(std::move(text), platform::Selection::Primary);
                            });
  // Keys are indexed by the editor's own key numbers.
  const std::pair<ImGuiKey, Key> key_map[] = {
      {ImGuiKey_Tab, Key::Tab},          {ImGuiKey_LeftArrow, Key::ArrowLeft},
      {ImGuiKey_RightArrow, Key::ArrowRight}, {ImGuiKey_UpArrow, Key::ArrowUp},
      {ImGuiKey_DownArrow, Key::ArrowDown},   {ImGuiKey_PageUp, Key::PageUp},
      {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Home, Key::Home},
      {ImGuiKey_End, Key::End},          {ImGuiKey_Insert, Key::Insert},
      {ImGuiKey_Delete, Key::Delete},    {ImGuiKey_Backspace, Key::Backspace},
      {ImGuiKey_Space, Key::Space},      {ImGuiKey_Enter, Key::Enter},
      {ImGuiKey_Escape, Key::Escape},    {ImGuiKey_KeyPadEnter, Key::Enter},
      {ImGuiKey_A, Key::A},              {ImGuiKey_C, Key::C},
      {ImGuiKey_V, Key::V},              {ImGuiKey_X, Key::X},
      {ImGuiKey_Y, Key::Y},              {ImGuiKey_Z, Key::Z},
  };
  for (const auto& [imgui_key, key] : key_map) io.KeyMap[imgui_key] = static_cast<int>(key);

  if (self->steps_.open) self->steps_.open(gui);
  self->state_->set_open(true);
  self->settle_passes_ = kSettlePasses;
  return self;
}

EditorWindow::~EditorWindow() {
  if (window_) window_->make_current();
  if (gui_ && steps_.close) {
    gui_->make_current();
    steps_.close(*gui_);
  }
  gui_.reset();
  painter_.reset();
  window_.reset();
  if (state_) state_->set_open(false);
}

void EditorWindow::set_paused(bool paused) {
  if (paused_ && !paused) settle_passes_ = kSettlePasses;
  paused_ = paused;
}

bool EditorWindow::tick() {
  const size_t before = pending_.size();
  window_->poll_events(pending_);
  if (paused_) {
    pending_.clear();
    if (timer_.tick(frame_divisor())) run_exchange();
    return !close_requested_;
  }
  if (pending_.size() != before) {
    settle_passes_ = kSettlePasses;
    follow_event_clock(before);
  }
  if (timer_.tick(frame_divisor())) {
    const bool due = gui_->take_repaint_due(clock_seconds());
    const bool input = !pending_.empty() || settle_passes_ > 0;
    bool asked = gui_->take_repaint_request() || due;
    if (!visible(!pending_.empty())) {
      // Nothing of the window can be seen: input goes through passes that draw nothing, and what
      // animations ask for waits (the window is exposed, and so drawn, as soon as it shows again);
      // only passes asked for while out of sight (a recording's frames) run, without drawing. A tick
      // without a pass still hands the engine and the host what the frame would have.
      const uint64_t passes_before = passes_;
      while (!pending_.empty()) draw_pass(nullptr, true);
      settle_passes_ = 0;
      if (asked && unseen_passes_) {
        draw_pass(nullptr, false, false);
      } else if (asked) {
        gui_->request_repaint();
      }
      if (passes_ == passes_before) run_exchange();
      return !close_requested_ && !gui_->close_requested();
    }
    if (asked && !input && wall_seconds() - last_draw_began_ < last_draw_seconds_ / kDrawBudgetShare) {
      // An animation whose frames cost more than the drawing budget waits: the request stays.
      gui_->request_repaint();
      asked = false;
    }
    if (input || asked) {
      // What one pass cannot take (a second change of a button or key, motion after a press) goes
      // through passes of its own first, drawn only to the toolkit, so that the drawn pass shows every
      // event read so far and slow frames lose and merge nothing.
      take_all_but_one_pass();
      run_pass();
    }
  }
  return !close_requested_ && !gui_->close_requested();
}

bool EditorWindow::take_input() {
  const size_t before = pending_.size();
  window_->poll_events(pending_);
  if (paused_) pending_.clear();
  if (pending_.size() > before) {
    follow_event_clock(before);
    while (!pending_.empty()) draw_pass(nullptr, true);
    // The passes above counted down the settling; what they took is yet to be drawn.
    settle_passes_ = kSettlePasses;
  }
  return !close_requested_ && !gui_->close_requested();
}

bool EditorWindow::visible(bool ask_now) { return window_->shown(ask_now); }

void EditorWindow::run_exchange() {
  if (!steps_.exchange) return;
  gui_->make_current();
  window_->make_current();
  gui_->set_time(std::max(clock_seconds(), gui_->time() + 1e-4));
  const ScopedCNumericLocale c_numbers;
  steps_.exchange(*gui_, *gestures_);
  ++exchanges_;
}

void EditorWindow::take_all_but_one_pass() {
  // Each pass takes at least one event, so this ends.
  while (!pending_.empty() && pass_length() < pending_.size()) draw_pass(nullptr, true);
}

double EditorWindow::wall_seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double EditorWindow::clock_seconds() const {
  if (!clock_) return wall_seconds();
  return std::chrono::duration<double>(clock_() - start_).count();
}

void EditorWindow::follow_event_clock(size_t first_new) {
  // An event is read some time after the server stamped it, so the smallest difference seen between the
  // reading time and the stamp is the best estimate of how the two clocks relate.
  const double now = clock_seconds();
  for (size_t i = first_new; i < pending_.size(); ++i) {
    const uint32_t stamp = pending_[i].time_ms;
    if (stamp == 0) continue;
    if (!event_clock_origin_) event_clock_origin_ = stamp;
    const double offset = now - event_seconds(stamp);
    if (!event_clock_offset_ || offset < *event_clock_offset_) event_clock_offset_ = offset;
  }
}

double EditorWindow::event_seconds(uint32_t stamp) const {
  // Server times wrap around after 49 days; differences stay right across the wrap.
  return static_cast<int32_t>(stamp - event_clock_origin_.value_or(stamp)) / 1000.0;
}

size_t EditorWindow::pass_length() const {
  using K = platform::WindowEvent::Kind;
  bool button_changed[3] = {};
  bool any_button_changed = false, any_motion = false;
  std::vector<uint32_t> keys_changed;
  size_t n = 0;
  for (; n < pending_.size(); ++n) {
    const platform::WindowEvent& e = pending_[n];
    // One pass shows the toolkit one state of the pointer: motion (or the pointer leaving) after a press
    // or release, or a press or release after it, would move where it sees the other, so it waits for
    // the next pass.
    const bool moves = e.kind == K::PointerMove || e.kind == K::PointerLeave;
    if (any_button_changed && (moves || e.kind == K::Scroll)) break;
    if (any_motion && e.kind == K::PointerButton) break;
    if (moves) any_motion = true;
    if (e.kind == K::PointerButton) {
      // A press and its release in one pass would cancel out: the release waits for the next pass.
      const int b = imgui_button(e.button);
      if (button_changed[b]) break;
      button_changed[b] = any_button_changed = true;
    }
    if (e.kind == K::Key) {
      // The same for a key; the auto-repeat of a key held down changes nothing the toolkit sees but
      // the text it types, so any number of repeats go with the press in one pass.
      const bool seen = std::find(keys_changed.begin(), keys_changed.end(), e.keycode) != keys_changed.end();
      if (seen && !(e.pressed && e.repeat)) break;
      if (!seen) keys_changed.push_back(e.keycode);
    }
  }
  return n;
}

bool EditorWindow::translate_events(std::optional<uint32_t>& last_stamp) {
  using K = platform::WindowEvent::Kind;
  ImGuiIO& io = ImGui::GetIO();
  FrameInput& input = gui_->input();
  const float s = static_cast<float>(scale_);
  const size_t used = pass_length();
  for (size_t i = 0; i < used; ++i) {
    platform::WindowEvent& e = pending_[i];
    switch (e.kind) {
      case K::PointerMove:
        apply_modifiers(io, modifiers_from(e.modifiers));
        io.MousePos = ImVec2(static_cast<float>(e.x) / s, static_cast<float>(e.y) / s);
        input.pointer_x = io.MousePos.x;
        input.pointer_y = io.MousePos.y;
        if (io.MouseDown[0] &&
            std::hypot(io.MousePos.x - press_x_, io.MousePos.y - press_y_) > kClickDragLimit) {
          press_dragged_ = true;
        }
        break;
      case K::PointerLeave:
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        input.pointer_x.reset();
        input.pointer_y.reset();
        break;
      case K::PointerButton: {
        const int b = imgui_button(e.button);
        apply_modifiers(io, modifiers_from(e.modifiers));
        io.MousePos = ImVec2(static_cast<float>(e.x) / s, static_cast<float>(e.y) / s);
        input.pointer_x = io.MousePos.x;
        input.pointer_y = io.MousePos.y;
        io.MouseDown[b] = e.pressed;
        if (e.pressed) {
          input.pointer_pressed = true;
          if (e.time_ms != 0) {
            if (last_press_ms_[b])
              press_gap_[b] = static_cast<int32_t>(e.time_ms - *last_press_ms_[b]) / 1000.0;
            last_press_ms_[b] = e.time_ms;
          }
          if (b == 0) {
            press_x_ = io.MousePos.x;
            press_y_ = io.MousePos.y;
            press_time_ms_ = e.time_ms;
            press_dragged_ = false;
          }
        } else if (b == 0 && !press_dragged_ && e.time_ms - press_time_ms_ <= kClickTimeLimitMs) {
          // Timed by the events, not the passes: a quick click still counts when frames come slowly.
          input.pointer_clicked = true;
        }
        break;
      }
      case K::Scroll:
        apply_modifiers(io, modifiers_from(e.modifiers));
        io.MouseWheel += e.scroll_y;
        io.MouseWheelH += e.scroll_x;
        break;
      case K::Key: {
        const Modifiers mods = modifiers_from(e.modifiers);
        const std::optional<Key> logical = logical_key(e.keysym, e.keycode);
        apply_modifiers(io, modifiers_after_key(mods, e.keysym, e.pressed));
        if (logical) io.KeysDown[static_cast<int>(*logical)] = e.pressed;
        input.key_events.push_back({.logical = logical,
                                    .physical = key_from_keycode(e.keycode),
                                    .pressed = e.pressed,
                                    .repeat = e.repeat,
                                    .modifiers = mods});
        if (!e.text.empty()) io.AddInputCharactersUTF8(e.text.c_str());
        break;
      }
      case K::Focused:
        io.AddFocusEvent(true);
        break;
      case K::Unfocused:
        io.AddFocusEvent(false);
        break;
      case K::Resize:
        // Where a host grants the sizes, the window's reports only echo the sizes it was given, and
        // one that comes in late (the host applies them after the next grant) would take it back.
        if (resize_gate_) break;
        state_->set_size({static_cast<uint32_t>(std::lround(e.width / scale_)),
                          static_cast<uint32_t>(std::lround(e.height / scale_))});
        break;
      case K::CloseRequest:
        if (gui_->close_button_held()) {
          gui_->press_close_button();
        } else {
          close_requested_ = true;
        }
        break;
      case K::DropHover:
        input.hovered_files = dropped_files_of(e.files);
        break;
      case K::DropLeave:
        input.hovered_files.clear();
        break;
      case K::Drop:
        input.hovered_files.clear();
        input.dropped_files = dropped_files_of(e.files);
        break;
      case K::Exposed:
        break;
    }
    if (e.time_ms != 0) last_stamp = e.time_ms;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  // The modifiers also follow the key events' own state when no key event came in.
  return !pending_.empty();
}

void EditorWindow::run_pass() { draw_pass(nullptr, false, true); }

RgbaImage EditorWindow::run_pass_and_capture() {
  RgbaImage image;
  draw_pass(&image, false, true);
  return image;
}

void EditorWindow::draw_pass(RgbaImage* capture, bool input_only, bool to_window) {
  const double pass_began = wall_seconds();
  gui_->make_current();
  window_->make_current();
  FrameInput& input = gui_->input();
  input.key_events.clear();
  input.dropped_files.clear();
  input.pointer_pressed = false;
  input.pointer_clicked = false;
  std::optional<uint32_t> last_stamp;
  if (translate_events(last_stamp)) settle_passes_ = std::max(settle_passes_, 1);
  if (settle_passes_ > 0) --settle_passes_;

  gui_->rebuild_fonts_if_needed();
  ImGuiIO& io = ImGui::GetIO();
  // The toolkit's clock (double clicks, drags, hover delays) stands at the time of the input this pass
  // takes, so that a double click means the same however slowly frames come; a pass without input
  // stands at the present.
  double now = clock_seconds();
  if (last_stamp && event_clock_offset_)
    now = std::min(now, event_seconds(*last_stamp) + *event_clock_offset_);
  now = std::max(now, gui_->time() + 1e-4);
  io.DeltaTime = static_cast<float>(now - gui_->time());
  gui_->set_time(now);
  // A press is a double click by the time since the press before it as the events tell it, not by the
  // passes' times: a pass drawn in between, on the present's clock, can stand later than the press
  // that comes after it when the events are read late. A negative time says that whoever drives the
  // toolkit ruled out pairing the next press with the last one; it is kept.
  for (int b = 0; b < 3; ++b) {
    if (press_gap_[b] && io.MouseClickedTime[b] >= 0.0) io.MouseClickedTime[b] = now - *press_gap_[b];
    press_gap_[b].reset();
  }
  gui_->set_input_only_pass(input_only);
  const int fb_w = window_->width(), fb_h = window_->height();
  io.DisplaySize = ImVec2(static_cast<float>(fb_w / scale_), static_cast<float>(fb_h / scale_));
  io.DisplayFramebufferScale = ImVec2(static_cast<float>(scale_), static_cast<float>(scale_));

  gui_->clear_pointer_request();
  try {
    ImGui::NewFrame();
    if (steps_.frame) {
      // Numbers typed into and shown by the toolkit's fields keep the point, whatever the host's locale.
      const ScopedCNumericLocale c_numbers;
      steps_.frame(*gui_, *gestures_);
    }
    ImGui::Render();
  } catch (...) {
    // A frame that throws (no memory, no thread), in the panels or in the toolkit's own allocations,
    // still ends, its open windows closed and the font atlas let go, so that the toolkit stays whole
    // for the next pass and for the editor's close.
    if (ImGui::GetCurrentContext()->WithinFrameScope) {
      ImGui::ErrorCheckEndFrameRecover(nullptr);
      ImGui::EndFrame();
    }
    throw;
  }
  const bool unseen = gui_->take_unseen_passes_request();
  if (!input_only) unseen_passes_ = unseen;
  if (!input_only && to_window) {
    painter_->render(*ImGui::GetDrawData(), fb_w, fb_h, kClearColour);
    if (capture) *capture = painter_->read_pixels(fb_w, fb_h);
    window_->swap_buffers();
    ++drawn_passes_;
    // What the whole drawn pass took, panels and canvas, from its start to the picture on screen.
    last_draw_began_ = pass_began;
    last_draw_seconds_ = wall_seconds() - pass_began;
  }
  ++passes_;
  apply_cursor();
  if (gui_->take_fullscreen_request()) window_->toggle_fullscreen();

  if (resize_gate_) {
    if (const auto request = state_->requested_size()) {
      state_->clear_requested_size();
      if (*request != state_->size() && resize_gate_(*request)) state_->set_size(*request);
    }
  }
  const auto [w, h] = resize_gate_ ? state_->size() : state_->target_size();
  if (w != applied_width_ || h != applied_height_) {
    applied_width_ = w;
    applied_height_ = h;
    window_->resize(static_cast<int>(std::lround(w * scale_)), static_cast<int>(std::lround(h * scale_)));
  }
}

void EditorWindow::apply_cursor() {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.MouseDrawCursor) {
    window_->set_cursor(platform::PointerShape::Hidden);
  } else if (const auto requested = gui_->pointer_request()) {
    window_->set_cursor(*requested);
  } else {
    window_->set_cursor(cursor_of(ImGui::GetMouseCursor()));
  }
}

}  // namespace qlr
