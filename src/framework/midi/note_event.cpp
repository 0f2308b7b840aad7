/*
 * Turns raw MIDI channel messages into NoteEvent records and collects events in a bounded store
 * that gives things up in a fixed order once it is full. is_note_event decides which events matter
 * to a sounding note, and NoteEventStore::push uses that answer to choose what to lose. When no
 * passing value is left to give up, all_notes_off supplies the entry that ends the voices.
 */
#include "framework/midi/note_event.hpp"

namespace qlr::fw {

std::optional<NoteEvent> parse_midi_message(std::span<const uint8_t> bytes, uint32_t timing) noexcept {
  if (bytes.empty()) return std::nullopt;
  const uint8_t status = bytes[0];
  // A first byte below 0x80 is a data byte, so running status is not resolved here; 0xF0 and above
  // are system messages, which carry no channel.
  if (status < 0x80 || status >= 0xF0) return std::nullopt;
  const uint8_t type = status & 0xF0;
  const bool one_data_byte = type == 0xC0 || type == 0xD0;
  const std::size_t needed = one_data_byte ? 2 : 3;
  if (bytes.size() < needed) return std::nullopt;
  for (std::size_t i = 1; i < needed; ++i) {
    if (bytes[i] & 0x80) return std::nullopt;
  }

  NoteEvent ev;
  ev.channel = status & 0x0F;
  ev.timing = timing;
  const uint8_t d1 = bytes[1];
  const uint8_t d2 = one_data_byte ? 0 : bytes[2];
  const float d2_norm = static_cast<float>(d2) / 127.0f;
  switch (type) {
    case 0x80:
      ev.kind = NoteEventKind::NoteOff;
      ev.key = d1;
      ev.value = d2_norm;
      break;
    case 0x90:
      ev.kind = d2 == 0 ? NoteEventKind::NoteOff : NoteEventKind::NoteOn;
      ev.key = d1;
      ev.value = d2_norm;
      break;
    case 0xA0:
      ev.kind = NoteEventKind::PolyPressure;
      ev.key = d1;
      ev.value = d2_norm;
      break;
    case 0xB0:
      ev.kind = NoteEventKind::ControlChange;
      ev.key = d1;
      ev.value = d2_norm;
      break;
    case 0xC0:
      ev.kind = NoteEventKind::ProgramChange;
      ev.key = d1;
      break;
    case 0xD0:
      ev.kind = NoteEventKind::ChannelPressure;
      ev.value = static_cast<float>(d1) / 127.0f;
      break;
    default:  // 0xE0
      ev.kind = NoteEventKind::PitchBend;
      // Each byte gives seven bits, low part first: d1 = 0 with d2 = 64 gives 8192 / 16383, just
      // above 0.5, and two bytes of 127 give exactly 1.
      ev.value = static_cast<float>(d2 * 128 + d1) / 16383.0f;
      break;
  }
  return ev;
}

bool is_note_event(const NoteEvent& ev) noexcept {
  if (ev.kind == NoteEventKind::NoteOn || ev.kind == NoteEventKind::NoteOff) return true;
  if (ev.kind != NoteEventKind::ControlChange) return false;
  return ev.key == kSustainPedal || ev.key == kSostenutoPedal || ev.key == kAllSoundOff ||
         ev.key == kResetAllControllers || ev.key == kAllNotesOff;
}

NoteEvent all_notes_off(uint32_t timing) noexcept {
  NoteEvent ev;
  ev.kind = NoteEventKind::ControlChange;
  ev.key = kAllNotesOff;
  ev.timing = timing;
  return ev;
}

void NoteEventStore::push(const NoteEvent& ev) noexcept {
  if (size_ < slots_.size()) {
    slots_[size_++] = ev;
    return;
  }
  ++dropped_;
  // The check for empty slots also keeps size_ - 1 below from wrapping around.
  if (!is_note_event(ev) || released_all_ || slots_.empty()) return;
  // The newest passing value makes room; the events after it move up one place.
  for (std::size_t i = size_; i-- > 0;) {
    if (is_note_event(slots_[i])) continue;
    for (std::size_t k = i; k + 1 < size_; ++k) slots_[k] = slots_[k + 1];
    slots_[size_ - 1] = ev;
    return;
  }
  NoteEvent& last = slots_[size_ - 1];
  // Keeps the timing of the entry it replaces, so the order in time of the stored events does not
  // change.
  last = all_notes_off(last.timing);
  released_all_ = true;
}

}  // namespace qlr::fw
