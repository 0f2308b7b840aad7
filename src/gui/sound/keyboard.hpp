#pragma once
// The on-screen keyboard: all 128 MIDI keys as one row of equal columns under a thin string line. The
// mouse plays the keys (louder the lower the strike, gliding across keys while the press lasts); the
// keys light while held in the editor or sounding in the engine; META keys carry a diamond on the
// string and are selected by a click on it; a right click opens the key's or the diamond's menu; the
// key under the pointer can show its frequencies; KEY DETECT covers the keys with its prompt.
//
// Everything here is [main-thread] (the GUI thread, inside the editor's frame); the pure rules are
// separate functions so that tests can check them without a window.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr::sound {

/// The keys of a keyboard with one column per MIDI key.
inline constexpr std::size_t kKeys = 128;
/// Height of the string strip above the keys, and where the keys start below the keyboard's top.
inline constexpr float kStringStrip = 20.0f;
inline constexpr float kKeysTop = 22.0f;

/// Keys with k mod 12 in {1, 3, 6, 8, 10}.
constexpr bool is_black_key(std::size_t key) {
  const std::size_t n = key % 12;
  return n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
}

/// The keys of `custom_keys`, ascending.
std::vector<std::uint8_t> collect_meta_keys(const CustomKeys& keys);

/// The oscillators i with first <= i < end and i <= 3 that are enabled for the key: from its override
/// when it has one, from QUICK otherwise; ascending.
std::vector<std::size_t> enabled_oscillators_for_key(const QuilloraState& patch, std::uint8_t key,
                                                     std::size_t first, std::size_t end);

/// A note-on or note-off that the mouse asks for.
struct KeyNote {
  std::uint8_t key = 0;
  bool on = false;
  float velocity = 0.0f;
  bool operator==(const KeyNote&) const = default;
};

/// The notes of one frame of mouse playing, in the order they are sent.
struct MouseNotes {
  std::array<KeyNote, kKeys + 1> notes{};
  std::size_t count = 0;
  const KeyNote* begin() const { return notes.data(); }
  const KeyNote* end() const { return notes.data() + count; }
};

/// One frame of mouse playing: keys are visited from 0 to 127; a key held by the mouse that is no
/// longer pressed-and-under-the-pointer is released, the key under a held press is struck (at
/// `velocity`) when the mouse does not hold it yet. A glide down therefore strikes before it releases,
/// a glide up releases first. `mouse_keys` is left as the notes leave it.
MouseNotes mouse_key_notes(bool down, std::optional<std::uint8_t> over, std::array<bool, kKeys>& mouse_keys,
                           float velocity);

/// The strike's velocity: 0.05 at the keys' top edge up to 1.0 at their bottom; 1.0 without a pointer.
float strike_velocity(std::optional<float> pointer_y, float keys_top, float key_height);

/// The key column under x (clamped to 0..127) for a keyboard starting at left with keys of width w.
std::uint8_t key_at(float x, float left, float key_width);

/// The frequency the hover box shows for oscillator osc on key: the override's fixed frequency when
/// the key has an override that sets one, QUICK's when QUICK is fixed and sets one, else the table's.
double hover_frequency(const QuilloraState& patch, std::uint8_t key, std::size_t osc);

/// The two lines of the hover box (line 2 empty when no oscillator is enabled).
struct HoverLines {
  std::string first;
  std::string second;
  bool meta = false;
};
HoverLines hover_lines(const QuilloraState& patch, std::uint8_t key);

/// What the keyboard panel hands in every frame.
struct KeyboardInput {
  float content_width = 0;  // 128 × key_width
  float key_width = 13;
  float key_height = 58;
  bool meta_editing = false;
  bool fixed_mode = false;
  bool hover_info = false;
  std::optional<std::uint8_t>* hovered_key = nullptr;  // filled here; may be null
  core::EngineMessageSender* messages = nullptr;
};

/// Draws and plays the keyboard for one frame at the layout cursor, taking content_width × (H + 22).
void on_screen_keyboard(GuiContext& gui, GuiState& state, const KeyboardInput& input);

/// Ends every note the mouse holds (note-off for each key in mouse_keys, which is cleared, and the key
/// leaves held_keys). Used when the keyboard is not drawn, FIXED comes on or the window closes.
void release_mouse_keys(GuiState& state, core::EngineMessageSender* messages);

/// Releases the mouse's keys unless the keyboard was drawn in this pass (compact mode, for instance).
/// Called by the frame after its layout.
void release_mouse_keys_unless_drawn(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages);

/// The id under which the keyboard keeps the right-clicked key (u8) in the context's memory.
inline constexpr const char* kContextKeyId = "kb_ctx_key";

}  // namespace qlr::sound
