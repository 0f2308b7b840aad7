#pragma once
// Playing the computer keyboard: fifteen letter keys from A (the base note) to L (two semitones above
// the octave), Z and X moving the base down and up an octave within three each way. A held key's
// note is remembered, so its release ends the note it started whatever happened to the octave since;
// a key already held never starts a second note (auto-repeat included). A letter pressed with Ctrl,
// Alt or Super belongs to a shortcut (Ctrl+Z undoes, Ctrl+S saves): it neither plays nor moves the
// octave. Shift alone takes no letter from the piano (no shortcut is Shift and a letter), so Caps
// Lock or a held Shift plays as usual.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/numeric.hpp"
#include "framework/editor/keys.hpp"

namespace qlr {

/// A letter key and its semitone above the base note.
struct PianoKey {
  Key key;
  uint8_t semitone;
};
inline constexpr std::array<PianoKey, 15> QWERTY_PIANO = {{
    {Key::A, 0}, {Key::W, 1}, {Key::S, 2}, {Key::E, 3}, {Key::D, 4}, {Key::F, 5}, {Key::T, 6}, {Key::G, 7},
    {Key::Y, 8}, {Key::H, 9}, {Key::U, 10}, {Key::J, 11}, {Key::K, 12}, {Key::O, 13}, {Key::L, 14},
}};

inline constexpr int32_t QWERTY_OCTAVE_MIN = -3;
inline constexpr int32_t QWERTY_OCTAVE_MAX = 3;
inline constexpr float QWERTY_VELOCITY = 0.9f;

/// The note a piano key plays at an octave shift.
inline uint8_t qwerty_note(uint8_t semitone, int32_t octave) {
  return static_cast<uint8_t>(safe_clamp<int32_t>(60 + 12 * octave + semitone, 0, 127));
}

/// Whether modifiers make a letter key a shortcut's rather than the piano's.
inline bool shortcut_modifiers(const Modifiers& m) { return m.ctrl || m.command || m.alt || m.super; }

/// Whether a key event is a fresh press (not an auto-repeat) of `key` for the piano.
inline bool fresh_press(const KeyEvent& e, Key key) {
  return e.pressed && !e.repeat && e.logical == key && !shortcut_modifiers(e.modifiers);
}
inline bool release_of(const KeyEvent& e, Key key) { return !e.pressed && e.logical == key; }

/// Ends every held note: clears its byte in `held` and calls note(n, false) for each; empties `down`.
template <typename DownMap, typename Held, typename NoteFn>
void qwerty_release_all(DownMap& down, Held& held, NoteFn&& note) {
  for (const auto& [key, n] : down) {
    held[n & 127] = {};
    note(static_cast<uint8_t>(n), false);
  }
  down.clear();
}

/// One frame of playing: the octave keys (Z first), then each piano key in table order: a fresh press
/// of a key not held starts its note (`started(n)` runs first, then note(n, true)); a release of a held
/// key ends the note it started.
template <typename DownMap, typename Held, typename NoteFn, typename StartFn>
void qwerty_play_frame(const std::vector<KeyEvent>& events, int32_t& octave, DownMap& down, Held& held,
                       NoteFn&& note, StartFn&& started) {
  using Slot = typename DownMap::key_type;
  auto pressed = [&](Key k) {
    for (const KeyEvent& e : events) {
      if (fresh_press(e, k)) return true;
    }
    return false;
  };
  auto released = [&](Key k) {
    for (const KeyEvent& e : events) {
      if (release_of(e, k)) return true;
    }
    return false;
  };
  if (pressed(Key::Z)) octave = std::max(octave - 1, QWERTY_OCTAVE_MIN);
  if (pressed(Key::X)) octave = std::min(octave + 1, QWERTY_OCTAVE_MAX);
  for (const PianoKey& pk : QWERTY_PIANO) {
    const Slot slot = static_cast<Slot>(pk.key);
    if (pressed(pk.key) && down.find(slot) == down.end()) {
      const uint8_t n = qwerty_note(pk.semitone, octave);
      down.emplace(slot, n);
      held[n] = true;
      started(n);
      note(n, true);
    }
    if (released(pk.key)) {
      const auto it = down.find(slot);
      if (it != down.end()) {
        const uint8_t n = static_cast<uint8_t>(it->second);
        down.erase(it);
        held[n & 127] = {};
        note(n, false);
      }
    }
  }
}

}  // namespace qlr
