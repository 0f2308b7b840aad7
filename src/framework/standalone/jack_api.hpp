#pragma once
// The few functions of the JACK client library that the runner uses, bound by name from
// "libjack.so.0" at run time. The declarations follow the library's published C interface; nothing
// here starts a server.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/result.hpp"

namespace qlr::fw::standalone::jack {

struct Client;
struct Port;
using nframes_t = uint32_t;

inline constexpr int NO_START_SERVER = 0x01;  // client option
inline constexpr unsigned long PORT_IS_INPUT = 0x1;
inline constexpr unsigned long PORT_IS_OUTPUT = 0x2;
inline constexpr unsigned long PORT_IS_PHYSICAL = 0x4;
inline constexpr char AUDIO_TYPE[] = "32 bit float mono audio";
inline constexpr char MIDI_TYPE[] = "8 bit raw midi";

struct MidiEvent {
  nframes_t time;
  size_t size;
  unsigned char* buffer;
};

using ProcessCallback = int (*)(nframes_t frames, void* arg);
using ShutdownCallback = void (*)(void* arg);
using PortId = uint32_t;
using PortConnectCallback = void (*)(PortId a, PortId b, int connect, void* arg);

/// The bound functions; null members mean the library lacks them.
struct Api {
  Client* (*client_open)(const char* name, int options, int* status, ...) = nullptr;
  int (*client_close)(Client*) = nullptr;
  nframes_t (*get_sample_rate)(Client*) = nullptr;
  nframes_t (*get_buffer_size)(Client*) = nullptr;
  Port* (*port_register)(Client*, const char* name, const char* type, unsigned long flags,
                         unsigned long buffer_size) = nullptr;
  void* (*port_get_buffer)(Port*, nframes_t) = nullptr;
  const char* (*port_name)(const Port*) = nullptr;
  int (*set_process_callback)(Client*, ProcessCallback, void* arg) = nullptr;
  void (*on_shutdown)(Client*, ShutdownCallback, void* arg) = nullptr;
  int (*activate)(Client*) = nullptr;
  int (*deactivate)(Client*) = nullptr;
  int (*connect)(Client*, const char* source, const char* destination) = nullptr;
  const char** (*get_ports)(Client*, const char* name_pattern, const char* type_pattern,
                            unsigned long flags) = nullptr;
  void (*free)(void*) = nullptr;
  uint32_t (*midi_get_event_count)(void* port_buffer) = nullptr;
  int (*midi_event_get)(MidiEvent* event, void* port_buffer, uint32_t index) = nullptr;
  // Optional: what tells the back-end that events were lost (a source that left, a gap in the clock).
  int (*set_port_connect_callback)(Client*, PortConnectCallback, void* arg) = nullptr;
  Port* (*port_by_id)(Client*, PortId) = nullptr;
  nframes_t (*last_frame_time)(const Client*) = nullptr;
  // Optional: the bytes a port's buffer of a type holds.
  size_t (*port_type_get_buffer_size)(Client*, const char* port_type) = nullptr;
  // Optional: where the library sends its own diagnostics.
  void (*set_error_function)(void (*)(const char*)) = nullptr;
  void (*set_info_function)(void (*)(const char*)) = nullptr;
};

/// The library, loaded once per process; nothing when it or one of its functions is missing.
/// [main-thread]
const Api* load_api();

/// Bytes a MIDI port's buffer holds when the library does not say: what the common servers give.
inline constexpr size_t DEFAULT_MIDI_BUFFER_BYTES = 32768;
/// The smallest room one MIDI event takes in a port's buffer: its time and its size.
inline constexpr size_t MIN_MIDI_EVENT_BYTES = 8;

/// Note events one period may bring through a MIDI port whose buffer holds `bytes`: as many as the
/// port can carry, so that none is ever left out.
size_t midi_events_per_period(size_t bytes) noexcept;

}  // namespace qlr::fw::standalone::jack

namespace qlr::fw::standalone {

class AudioBackend;
struct RunnerOptions;

/// The JACK back-end over a bound function table (the library's, or a stand-in). [main-thread]
Result<std::unique_ptr<AudioBackend>> open_jack_backend(const jack::Api& api, const RunnerOptions& options);

}  // namespace qlr::fw::standalone
