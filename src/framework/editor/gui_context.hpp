#pragma once
// The GUI context of one open editor window: the toolkit's context with its fonts and style, this
// frame's input as the editor's widgets read it (key events, dropped files, pointer), the per-id memory
// for values that widgets share within and across frames, and texture creation through the window's
// painter. A new context is made each time a window opens; nothing in it outlives the window.

#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/editor/gl_painter.hpp"
#include "framework/editor/keys.hpp"
#include "platform/x11/x11_window.hpp"

struct ImGuiContext;
struct ImGuiContextHook;
struct ImGuiIO;
struct ImFont;

namespace qlr {
struct SharedFontAtlas;
}

namespace qlr {

/// A file dropped on (or hovering over) the window. Drops that are not local files carry no path.
struct DroppedFile {
  std::optional<std::filesystem::path> path;
  std::string name;
};

/// What happened in this frame, beyond what the toolkit keeps itself.
struct FrameInput {
  std::vector<KeyEvent> key_events;
  std::vector<DroppedFile> dropped_files;
  std::vector<DroppedFile> hovered_files;
  /// The pointer position, absent while the pointer is outside the window.
  std::optional<float> pointer_x, pointer_y;
  /// A pointer button went down in this frame.
  bool pointer_pressed = false;
  /// A primary click ended in this frame: a press and release without dragging away.
  bool pointer_clicked = false;
};

/// A font file and how it is placed.
struct FontData {
  std::span<const uint8_t> bytes;  // static data, never copied; empty = the toolkit's own font
  int face_index = 0;
  float scale = 1.0f;
  float y_offset = 0.0f;
};

/// A font family: the toolkit's proportional or monospace family, or a named one.
struct FontFamily {
  enum class Kind { Proportional, Monospace, Named } kind = Kind::Proportional;
  std::string name;
  static FontFamily named(std::string n) { return {Kind::Named, std::move(n)}; }
  auto operator<=>(const FontFamily&) const = default;
};

/// Font files by name and the families that list them; a glyph missing in a family's first font is
/// taken from the next.
struct FontDefinitions {
  std::map<std::string, FontData> font_data;
  std::map<FontFamily, std::vector<std::string>> families;
  /// The point sizes rasterised for a family whose uses the default sizes do not serve.
  std::map<FontFamily, std::vector<float>> sizes;
  /// The toolkit's own: one built-in font serving both families.
  static FontDefinitions toolkit_default();
  static constexpr std::string_view kToolkitFont = "toolkit";
};

class GuiContext {
 public:
  /// Makes the toolkit context; the window's GL context must be current for the painter. Without a
  /// painter (tests of input handling) fonts are not rasterised and no texture can be made.
  GuiContext(GlPainter* painter, float pixels_per_point);
  ~GuiContext();
  GuiContext(const GuiContext&) = delete;
  GuiContext& operator=(const GuiContext&) = delete;

  ImGuiContext* imgui() const { return imgui_; }
  /// Makes this the toolkit's current context (each window has its own).
  void make_current() const;
  float pixels_per_point() const { return pixels_per_point_; }

  FrameInput& input() { return input_; }
  const FrameInput& input() const { return input_; }

  /// Seconds since the context was made.
  double time() const { return time_; }
  void set_time(double seconds) {
    time_ = seconds;
    pass_began_ = std::chrono::steady_clock::now();
  }
  /// Wall-clock seconds since the pass began (set_time), for a delay that is measured from now.
  double seconds_into_pass() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - pass_began_).count();
  }
  /// Whether this pass only takes input that waited (slow frames): nothing it draws reaches the
  /// window, so widgets may skip costly drawing.
  bool input_only_pass() const { return input_only_pass_; }
  void set_input_only_pass(bool input_only) { input_only_pass_ = input_only; }
  /// Asks for another pass at the next tick even without input (animations).
  void request_repaint() { repaint_requested_ = true; }
  bool take_repaint_request() { return std::exchange(repaint_requested_, false); }
  /// Asks for a pass once `seconds` have gone by since the pass began (the earliest of several
  /// requests counts).
  void request_repaint_after(double seconds) {
    const double at = time_ + seconds;
    if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
  }
  /// Asks that the passes asked for go on while the window is out of sight (a recording of the
  /// canvas needs its frames); they then run the panels but draw nothing to the window. Holds for
  /// this pass only: whoever needs it asks again in every pass.
  void request_unseen_passes() { unseen_passes_requested_ = true; }
  bool take_unseen_passes_request() { return std::exchange(unseen_passes_requested_, false); }
  /// Whether a pass was asked for, at the next tick or later.
  bool repaint_pending() const { return repaint_requested_ || repaint_at_.has_value(); }
  /// Whether a delayed pass is due at `now` (seconds since the context was made); a due request is used up.
  bool take_repaint_due(double now) {
    if (!repaint_at_ || now < *repaint_at_) return false;
    repaint_at_.reset();
    return true;
  }
  /// Asks the window to close as its own close button would (the standalone then stops).
  void request_close() { close_requested_ = true; }
  bool close_requested() const { return close_requested_; }
  /// Whether the window's close button (the window manager's) closes the window at once, or is held
  /// for the frame to answer: the frame then takes each press and closes with request_close() when
  /// it will (after asking about unsaved edits). Held for the pass that asks and the input after it.
  void hold_close_button() { close_button_held_ = true; }
  bool close_button_held() const { return close_button_held_; }
  /// A press of the close button while it is held. [main-thread]
  void press_close_button() { close_button_pressed_ = true; }
  bool take_close_button_press() {
    close_button_held_ = false;
    return std::exchange(close_button_pressed_, false);
  }
  /// Asks the window to go full screen or back after this pass (the standalone's top-level window).
  void request_fullscreen_toggle() { fullscreen_requested_ = true; }
  /// Whether a toggle was asked for since the last call.
  bool take_fullscreen_request() { return std::exchange(fullscreen_requested_, false); }

  // Per-id memory: small values under text keys, never persisted. Rewriting a key with a value of the
  // type it holds, reading and removing allocate nothing.
  template <typename T>
  void insert_temp(std::string_view key, T value) {
    const auto it = memory_.find(key);
    if (it == memory_.end()) {
      memory_.emplace(std::string(key), std::move(value));
    } else if (T* held = std::any_cast<T>(&it->second)) {
      *held = std::move(value);
    } else {
      it->second = std::move(value);
    }
  }
  template <typename T>
  std::optional<T> get_temp(std::string_view key) const {
    if (const T* v = temp_ptr<T>(key)) return *v;
    return std::nullopt;
  }
  /// The value under key in place, or null when absent or of another type; valid until the key is
  /// written or removed.
  template <typename T>
  const T* temp_ptr(std::string_view key) const {
    const auto it = memory_.find(key);
    return it == memory_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  void remove_temp(std::string_view key) {
    if (const auto it = memory_.find(key); it != memory_.end()) memory_.erase(it);
  }

  /// Named widgets report their rectangle here each pass when an observer is set (the widget gallery
  /// prints them, so that tools and tests can find a widget inside a composite one).
  using ItemObserver = std::function<void(std::string_view name, float x, float y, float w, float h)>;
  /// With `texts`, the observer also gets the texts the widgets show ("text:…", "tooltip:…", "info:…").
  void set_item_observer(ItemObserver observer, bool texts = false) {
    item_observer_ = std::move(observer);
    observe_texts_ = texts && item_observer_;
  }
  /// Whether the observer asked for the shown texts: widgets build no text otherwise.
  bool observing_texts() const { return observe_texts_; }
  /// The context whose toolkit context is current, or null (for widgets handed no context).
  static GuiContext* current();
  void report_item(std::string_view name, float x, float y, float w, float h) const {
    if (item_observer_) item_observer_(name, x, y, w, h);
  }

  /// Asks for a pointer shape for this pass, over the toolkit's own choice (shapes it has no name
  /// for: Help, ContextMenu). Cleared at the start of every pass.
  void request_pointer(platform::PointerShape shape) { pointer_request_ = shape; }
  std::optional<platform::PointerShape> pointer_request() const { return pointer_request_; }
  void clear_pointer_request() { pointer_request_.reset(); }

  /// Installs font definitions; the atlas is rebuilt before the next frame.
  void set_fonts(FontDefinitions definitions);
  const FontDefinitions& fonts() const { return fonts_; }
  /// The built font of the family nearest to size (in points); falls back to the default font. The
  /// sizes the editor's widgets draw text at (6 to 14 points) are built as they are.
  ImFont* font(const FontFamily& family, float size_points) const;
  /// Takes the atlas of the current definitions when they changed (building it when no context of the
  /// process has it yet) and uploads its pixels; called by the window before a frame.
  void rebuild_fonts_if_needed();
  /// The atlas this context draws with (null before the first pass); holding it keeps it for the
  /// next context that asks for the same fonts.
  std::shared_ptr<const void> font_atlas_share() const { return atlas_; }

  /// Registers an image as a texture of this window (straight alpha in, premultiplied on the GPU);
  /// null without a painter.
  TextureHandle load_texture(const RgbaImage& image, TextureOptions options);
  /// The window's painter; null without one.
  GlPainter* painter() const { return painter_; }

  /// A text field holds at most this many characters of a paste unless it says otherwise.
  static constexpr size_t kPastedCharacters = 400;
  /// The text field drawn last holds at most `characters` characters: a paste into it is cut to what
  /// is left. [main-thread]
  void set_field_capacity(size_t characters);
  /// What the clipboard's text becomes in the field that takes it (called by the toolkit's paste):
  /// cut to the room the field has left, without the characters the toolkit cannot hold (those past
  /// U+FFFF); a cut or refused paste is said under the field for a few seconds.
  const char* text_to_paste(std::string_view clipboard);
  /// The window's primary selection, as desktops keep it: text selected in a field is offered through
  /// `offer`, and a middle click in a field puts the caret there and pastes what `read` gives.
  void set_primary_selection(std::function<std::string()> read, std::function<void(std::string)> offer) {
    read_primary_ = std::move(read);
    offer_primary_ = std::move(offer);
  }
  /// What the field said last of a paste it cut or refused or of characters it left out; empty when
  /// nothing was said.
  const std::string& field_note() const { return field_note_; }

 private:
  GlPainter* painter_;
  ImGuiContext* imgui_ = nullptr;
  float pixels_per_point_ = 1.0f;
  FrameInput input_;
  double time_ = 0.0;
  std::chrono::steady_clock::time_point pass_began_ = std::chrono::steady_clock::now();
  bool repaint_requested_ = false;
  bool input_only_pass_ = false;
  bool unseen_passes_requested_ = false;
  std::optional<double> repaint_at_;
  bool close_requested_ = false;
  bool close_button_held_ = false;
  bool close_button_pressed_ = false;
  bool fullscreen_requested_ = false;
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, std::any, KeyHash, std::equal_to<>> memory_;
  std::optional<platform::PointerShape> pointer_request_;
  ItemObserver item_observer_;
  bool observe_texts_ = false;
  FontDefinitions fonts_;
  bool fonts_dirty_ = true;
  std::shared_ptr<SharedFontAtlas> atlas_;
  std::unordered_map<unsigned, size_t> field_capacity_;
  /// The toolkit's own clipboard reader, which the paste hook calls before cutting.
  const char* (*read_clipboard_)(void*) = nullptr;
  void* read_clipboard_data_ = nullptr;
  void (*write_clipboard_)(void*, const char*) = nullptr;
  std::string pasted_;
  std::function<std::string()> read_primary_;
  std::function<void(std::string)> offer_primary_;
  std::string offered_primary_;
  // A middle click in a field: the press and release act as the primary button's (the caret goes
  // there), then the next pass pastes the primary selection with the toolkit's paste keys, and the
  // pass after it gives the keys back as they were.
  enum class MiddlePaste { Idle, Pressing, Paste, Restore } middle_paste_ = MiddlePaste::Idle;
  bool middle_was_down_ = false;
  bool paste_primary_ = false;
  struct HeldKeys {
    bool ctrl, shift, alt, super, v;
  } held_keys_{};
  void offer_selected_text();
  void leave_out_wide_typing(ImGuiIO& io);
  void run_middle_paste(ImGuiIO& io);
  std::string field_note_;
  float note_x_ = 0, note_y_ = 0, note_width_ = 0;
  double note_until_ = 0;
  static void before_frame(ImGuiContext*, ImGuiContextHook*);
  static void after_new_frame(ImGuiContext*, ImGuiContextHook*);
};

/// A paste as a field with room for `room_characters` more characters (and `room_bytes` more bytes of
/// UTF-8) takes it: cut between characters, without characters past U+FFFF.
struct FieldPaste {
  std::string text;
  bool cut = false;
  bool left_out_wide = false;
};
FieldPaste fit_paste(std::string_view clipboard, size_t room_characters, size_t room_bytes);

/// Font atlases alive in the process (each shared by the contexts built from the same definitions at
/// the same scale).
size_t live_font_atlases();

/// The key of a per-id memory entry made of a name and a number, like ("screw_tex", 2).
std::string id_key(std::string_view name, int number);

}  // namespace qlr
