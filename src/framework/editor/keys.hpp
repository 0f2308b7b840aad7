#pragma once
// Keys and the per-frame key events the editor's widgets read. A key event carries the logical key
// (what the layout produces: Z on a German keyboard's Y key) and the physical key (where it sits on a
// US keyboard), the modifiers held, and whether a widget has already consumed it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qlr {

enum class Key : uint16_t {
  // clang-format off
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  Space, Enter, Escape, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
  ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
  Comma, Period, Semicolon, Slash, Backslash, Minus, Equals, Quote, Backtick, OpenBracket, CloseBracket,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  // clang-format on
  Count,
};

/// The key's name as the key log and messages show it ("A", "Comma", "F5").
std::string_view key_name(Key key);

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  /// The platform's command modifier: Ctrl on this platform.
  bool command = false;
  /// The Super (logo) key.
  bool super = false;

  bool operator==(const Modifiers&) const = default;
};

/// Modifiers with only the command modifier (Ctrl) held.
inline constexpr Modifiers kCommand{.ctrl = true, .command = true};

struct KeyEvent {
  std::optional<Key> logical;   // absent for keys the editor does not name
  std::optional<Key> physical;  // absent when the key has no US-layout position we name
  bool pressed = false;
  bool repeat = false;
  Modifiers modifiers;
};

/// The logical key of an X keysym.
std::optional<Key> key_from_keysym(uint32_t keysym);
/// The physical key of an X keycode (evdev code + 8).
std::optional<Key> key_from_keycode(uint32_t keycode);
/// The logical key of a key event: its keysym's, and for a letter of a script other than the Latin
/// one (Cyrillic, Greek, …) the key at its place on a US keyboard, so that shortcuts and the letter
/// piano work under any layout.
std::optional<Key> logical_key(uint32_t keysym, uint32_t keycode);

/// Removes the first press of key with these modifiers from events; true when there was one. A pattern
/// without Shift also matches the key pressed with Shift held, so a pair's Shift form is consumed first.
bool consume_key_press(std::vector<KeyEvent>& events, Modifiers modifiers, Key key);
/// Whether events hold a press of key (with any modifiers).
bool has_key_press(const std::vector<KeyEvent>& events, Key key);

}  // namespace qlr
