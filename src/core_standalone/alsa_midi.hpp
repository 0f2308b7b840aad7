#pragma once
// The live MIDI input's layer on the ALSA sequencer.
//
// Input ports are the sequencer ports that others may read from and subscribe to (the system client's
// timer and announce ports left out), named "<client name>:<port name>" in the sequencer's order of
// clients and ports. Opening one makes a sequencer client "quillora-midi-in" with one port subscribed
// to it, and a thread that hands each note, pressure, controller, program and pitch-bend event to
// the live input as a complete MIDI message; system-exclusive, clock, time-code and active-sensing
// events never reach it. A connection's port counts as still there while its sequencer address is
// listed and still feeds our port: a device that comes back under the same name at another address,
// or whose return cost us the subscription, is opened anew at the next refresh.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/live_midi_input.hpp"

struct snd_seq_event;

namespace qlr::core {

/// The name the sequencer client of the live input carries.
inline constexpr char LIVE_MIDI_CLIENT_NAME[] = "quillora-midi-in";

/// The name under which a port is listed and opened.
std::string alsa_midi_port_name(std::string_view client, std::string_view port);

/// The MIDI message of a sequencer event in `out`; its length, 0 for an event that is no channel
/// message. [thread-safe]
std::size_t alsa_event_to_midi(const snd_seq_event& ev, std::span<std::uint8_t, 3> out) noexcept;

/// The MIDI back-end over the ALSA sequencer. Creating it touches no device; listing and opening
/// report a missing sequencer as the layer's error text. [main-thread]
std::unique_ptr<MidiBackend> alsa_midi_backend_new();

/// Installs the live input's setup for the standalone: this back-end, and the command line's port.
/// [main-thread, before the plug-in object is built]
void install_standalone_live_midi();

}  // namespace qlr::core
