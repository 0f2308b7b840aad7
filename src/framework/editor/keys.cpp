/*
 * Translates X keysyms and keycodes into Key values and looks for key presses in a list of events.
 * logical_key asks the keysym mapping first and turns to the keycode table only for keysyms in
 * certain non-Latin ranges. Both mappings keep no state and answer nullopt for what they do not
 * cover. consume_key_press erases the event it matches, so the order in which callers ask decides
 * who gets a press, while has_key_press leaves the list alone.
 */
#include "framework/editor/keys.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <array>

namespace qlr {

namespace {

// Indexed by the numeric value of Key, so the order must follow the enum exactly: Key::Num0 is 26
// and kNames[26] is "Num0". Key::Count fixes only the size, so a name left out would still
// compile, shift those after it and leave an empty string at the end.
constexpr std::array<std::string_view, static_cast<size_t>(Key::Count)> kNames = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T",
    "U", "V", "W", "X", "Y", "Z", "Num0", "Num1", "Num2", "Num3", "Num4", "Num5", "Num6", "Num7", "Num8",
    "Num9", "Space", "Enter", "Escape", "Tab", "Backspace", "Delete", "Insert", "Home", "End", "PageUp",
    "PageDown", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Comma", "Period", "Semicolon", "Slash",
    "Backslash", "Minus", "Equals", "Quote", "Backtick", "OpenBracket", "CloseBracket", "F1", "F2", "F3",
    "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};

// Relies on the letters, the digits and the F keys each being contiguous and ascending in the
// enum. n is not checked here, so callers bound it first; offset(Key::A, 2) is Key::C.
Key offset(Key first, uint32_t n) { return static_cast<Key>(static_cast<uint16_t>(first) + n); }

// evdev codes of the US layout, row by row.
struct CodeKey {
  // Without the X offset of 8, which key_from_keycode subtracts before it searches.
  uint16_t code;
  Key key;
};
// Two codes may share a key, as 28 and 96 both give Key::Enter, but of a code listed twice only
// the first entry would be found.
constexpr CodeKey kEvdev[] = {
    {1, Key::Escape},       {2, Key::Num1},        {3, Key::Num2},      {4, Key::Num3},
    {5, Key::Num4},         {6, Key::Num5},        {7, Key::Num6},      {8, Key::Num7},
    {9, Key::Num8},         {10, Key::Num9},       {11, Key::Num0},     {12, Key::Minus},
    {13, Key::Equals},      {14, Key::Backspace},  {15, Key::Tab},      {16, Key::Q},
    {17, Key::W},           {18, Key::E},          {19, Key::R},        {20, Key::T},
    {21, Key::Y},           {22, Key::U},          {23, Key::I},        {24, Key::O},
    {25, Key::P},           {26, Key::OpenBracket}, {27, Key::CloseBracket}, {28, Key::Enter},
    {30, Key::A},           {31, Key::S},          {32, Key::D},        {33, Key::F},
    {34, Key::G},           {35, Key::H},          {36, Key::J},        {37, Key::K},
    {38, Key::L},           {39, Key::Semicolon},  {40, Key::Quote},    {41, Key::Backtick},
    {43, Key::Backslash},   {44, Key::Z},          {45, Key::X},        {46, Key::C},
    {47, Key::V},           {48, Key::B},          {49, Key::N},        {50, Key::M},
    {51, Key::Comma},       {52, Key::Period},     {53, Key::Slash},    {57, Key::Space},
    {59, Key::F1},          {60, Key::F2},         {61, Key::F3},       {62, Key::F4},
    {63, Key::F5},          {64, Key::F6},         {65, Key::F7},       {66, Key::F8},
    {67, Key::F9},          {68, Key::F10},        {87, Key::F11},      {88, Key::F12},
    {96, Key::Enter},       {102, Key::Home},      {103, Key::ArrowUp}, {104, Key::PageUp},
    {105, Key::ArrowLeft},  {106, Key::ArrowRight}, {107, Key::End},    {108, Key::ArrowDown},
    {109, Key::PageDown},   {110, Key::Insert},    {111, Key::Delete},
};

}  // namespace

std::string_view key_name(Key key) {
  const auto i = static_cast<size_t>(key);
  return i < kNames.size() ? kNames[i] : std::string_view("?");
}

// Both cases of a letter give the same key, because Shift travels in the event's modifiers: XK_c
// and XK_C each lie 2 past the start of their range and give Key::C. Symbols on shifted digits,
// such as XK_exclam, have no entry and give nullopt.
std::optional<Key> key_from_keysym(uint32_t sym) {
  if (sym >= XK_a && sym <= XK_z) return offset(Key::A, sym - XK_a);
  if (sym >= XK_A && sym <= XK_Z) return offset(Key::A, sym - XK_A);
  if (sym >= XK_0 && sym <= XK_9) return offset(Key::Num0, sym - XK_0);
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return offset(Key::Num0, sym - XK_KP_0);
  if (sym >= XK_F1 && sym <= XK_F12) return offset(Key::F1, sym - XK_F1);
  switch (sym) {
    case XK_space: return Key::Space;
    case XK_Return: case XK_KP_Enter: return Key::Enter;
    case XK_Escape: return Key::Escape;
    case XK_Tab: case XK_ISO_Left_Tab: return Key::Tab;
    case XK_BackSpace: return Key::Backspace;
    case XK_Delete: case XK_KP_Delete: return Key::Delete;
    case XK_Insert: case XK_KP_Insert: return Key::Insert;
    case XK_Home: case XK_KP_Home: return Key::Home;
    case XK_End: case XK_KP_End: return Key::End;
    case XK_Page_Up: case XK_KP_Page_Up: return Key::PageUp;
    case XK_Page_Down: case XK_KP_Page_Down: return Key::PageDown;
    case XK_Left: case XK_KP_Left: return Key::ArrowLeft;
    case XK_Right: case XK_KP_Right: return Key::ArrowRight;
    case XK_Up: case XK_KP_Up: return Key::ArrowUp;
    case XK_Down: case XK_KP_Down: return Key::ArrowDown;
    // From here on the two characters of a US key pair fold into one key, named after the
    // unshifted one.
    case XK_comma: case XK_less: return Key::Comma;
    case XK_period: case XK_greater: case XK_KP_Decimal: return Key::Period;
    case XK_semicolon: case XK_colon: return Key::Semicolon;
    case XK_slash: case XK_question: case XK_KP_Divide: return Key::Slash;
    case XK_backslash: case XK_bar: return Key::Backslash;
    case XK_minus: case XK_underscore: case XK_KP_Subtract: return Key::Minus;
    case XK_equal: case XK_plus: case XK_KP_Add: return Key::Equals;
    case XK_apostrophe: case XK_quotedbl: return Key::Quote;
    case XK_grave: case XK_asciitilde: return Key::Backtick;
    case XK_bracketleft: case XK_braceleft: return Key::OpenBracket;
    case XK_bracketright: case XK_braceright: return Key::CloseBracket;
    default: return std::nullopt;
  }
}

std::optional<Key> key_from_keycode(uint32_t keycode) {
  // Keeps the unsigned subtraction below from wrapping. Keycode 38 becomes code 30, which is
  // Key::A.
  if (keycode < 8) return std::nullopt;
  const uint32_t code = keycode - 8;
  for (const CodeKey& entry : kEvdev) {
    if (entry.code == code) return entry.key;
  }
  return std::nullopt;
}

// A Cyrillic ef (0x6c6) on keycode 38 has no entry by keysym, lies within 0x6a1 to 0x6ff, and so
// gives Key::A from its position.
std::optional<Key> logical_key(uint32_t keysym, uint32_t keycode) {
  if (const std::optional<Key> key = key_from_keysym(keysym)) return key;
  // The keysym blocks of the letters of other scripts (Arabic, Cyrillic, Greek, Hebrew, Thai,
  // Korean), and the Unicode keysyms past the Latin letters (Armenian, Georgian, …).
  const auto in = [&](uint32_t first, uint32_t last) { return keysym >= first && keysym <= last; };
  const bool other_script = in(0x5ac, 0x5ff) || in(0x6a1, 0x6ff) || in(0x7a1, 0x7ff) || in(0xcdf, 0xcff) ||
                            in(0xda1, 0xdff) || in(0xea1, 0xeff) || in(0x1000370, 0x10fffff);
  // Other unmapped keysyms, such as adiaeresis (0xe4), stay without a key; using their position
  // would make them act as the US key in that place.
  if (!other_script) return std::nullopt;
  return key_from_keycode(keycode);
}

// Auto-repeated presses count too, since repeat is not tested, and an event without a logical key
// cannot match. One call erases one event; later matches stay in the list.
bool consume_key_press(std::vector<KeyEvent>& events, Modifiers modifiers, Key key) {
  const auto it = std::find_if(events.begin(), events.end(), [&](const KeyEvent& e) {
    if (!e.pressed || e.logical != key) return false;
    if (e.modifiers == modifiers) return true;
    // A pattern without Shift also takes the key with Shift held.
    Modifiers unshifted = e.modifiers;
    unshifted.shift = false;
    // The other modifiers must still be equal: kCommand with Key::Z takes Ctrl+Shift+Z, but not
    // when Alt is held as well.
    return !modifiers.shift && unshifted == modifiers;
  });
  if (it == events.end()) return false;
  events.erase(it);
  return true;
}

bool has_key_press(const std::vector<KeyEvent>& events, Key key) {
  return std::any_of(events.begin(), events.end(),
                     [&](const KeyEvent& e) { return e.pressed && e.logical == key; });
}

}  // namespace qlr
