/*
 * Gives the types through which host and plug-in call each other, as tables of function pointers.
 * The host starts at clap_plugin_entry_t, asks it for the factory, and the factory creates a
 * clap_plugin_t; further tables are fetched by string id through get_extension on either side.
 * Audio and events travel in clap_process_t, where each event begins with a common header that
 * tells the reader which record to cast to. The assertions at the end pin sizes and offsets, so an
 * edit that shifts a field stops the build.
 */
#pragma once
// Our declarations of the CLAP 1.2.2 plug-in interface: the C ABI a host speaks to a plug-in library.
//
// Every record below has exactly the field order, widths and padding of the published interface, so a
// host built against it can load us. Only what this plug-in uses or answers is declared. The records
// are plain C structs (standard layout) and the function pointers use the C calling convention.

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- versions, ids, sizes ---------------------------------------------------------------------------

struct clap_version_t {
  // Three 32-bit fields make 12 bytes. Where a pointer follows this record, as in the host,
  // descriptor and entry, 4 bytes of padding come between them on a 64-bit build.
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
};

inline constexpr uint32_t CLAP_VERSION_MAJOR = 1;
inline constexpr uint32_t CLAP_VERSION_MINOR = 2;
inline constexpr uint32_t CLAP_VERSION_REVISION = 2;
// The version we report in our descriptor and entry records; a host compares it with its own to
// judge compatibility.
inline constexpr clap_version_t CLAP_VERSION = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};

using clap_id = uint32_t;
// Stands for "no id", so no parameter, port or page may use it as its own. Zero is an ordinary id.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// These sizes are part of the ABI: the arrays sit inside records, so another value would move
// every field behind them. The closing null character counts towards the size.
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;

// ---- host ---------------------------------------------------------------------------------------------

struct clap_host_t {
  clap_version_t clap_version;
  // Belongs to the host; the plug-in passes the host pointer back and leaves this alone.
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  // Returns null for an extension the host lacks. The result is untyped, so it must be cast to the
  // struct that belongs to the id asked for.
  const void* (*get_extension)(const clap_host_t* host, const char* extension_id);
  // The three requests only ask; the host acts on them later, not inside the call.
  // request_callback leads to clap_plugin_t::on_main_thread.
  void (*request_restart)(const clap_host_t* host);
  void (*request_process)(const clap_host_t* host);
  void (*request_callback)(const clap_host_t* host);
};

// ---- events -------------------------------------------------------------------------------------------

struct clap_event_header_t {
  // Bytes of the whole event, header included: 40 for a note, 56 for a parameter value. It lets a
  // reader copy or skip an event whose type it does not know.
  uint32_t size;
  // Offset in sample frames from the start of the current block.
  uint32_t time;
  // Check this before type: the same type number means something else in another event space.
  uint16_t space_id;
  uint16_t type;
  uint32_t flags;
};

inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Bits for clap_event_header_t::flags, to be combined with "or".
enum : uint32_t {
  CLAP_EVENT_IS_LIVE = 1 << 0,
  CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// Values of clap_event_header_t::type, hence the 16-bit base. The numbers are fixed by the
// interface, so do not reorder or renumber them.
enum : uint16_t {
  CLAP_EVENT_NOTE_ON = 0,
  CLAP_EVENT_NOTE_OFF = 1,
  CLAP_EVENT_NOTE_CHOKE = 2,
  CLAP_EVENT_NOTE_END = 3,
  CLAP_EVENT_NOTE_EXPRESSION = 4,
  CLAP_EVENT_PARAM_VALUE = 5,
  CLAP_EVENT_PARAM_MOD = 6,
  CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
  CLAP_EVENT_PARAM_GESTURE_END = 8,
  CLAP_EVENT_TRANSPORT = 9,
  CLAP_EVENT_MIDI = 10,
  CLAP_EVENT_MIDI_SYSEX = 11,
  CLAP_EVENT_MIDI2 = 12,
};

// Serves the four note events, on, off, choke and end, told apart by header.type. The addressing
// fields are signed because -1 means "any".
struct clap_event_note_t {
  clap_event_header_t header;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  // Six bytes of padding before this field bring it from offset 26 to 32, as the assertion below
  // checks.
  double velocity;
};

// Values of expression_id, which also tells the reader in what unit to take the event's value.
enum : int32_t {
  CLAP_NOTE_EXPRESSION_VOLUME = 0,
  CLAP_NOTE_EXPRESSION_PAN = 1,
  CLAP_NOTE_EXPRESSION_TUNING = 2,
  CLAP_NOTE_EXPRESSION_VIBRATO = 3,
  CLAP_NOTE_EXPRESSION_EXPRESSION = 4,
  CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5,
  CLAP_NOTE_EXPRESSION_PRESSURE = 6,
};
using clap_note_expression = int32_t;

// The extra expression_id fills four bytes that are padding in clap_event_note_t, so both records
// are 40 bytes with their double at offset 32.
struct clap_event_note_expression_t {
  clap_event_header_t header;
  clap_note_expression expression_id;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
};

// param_id ends at 20, so cookie is aligned to 24; key ends at 42, so value is aligned to 48.
struct clap_event_param_value_t {
  clap_event_header_t header;
  clap_id param_id;
  // The pointer the plug-in gave in clap_param_info_t, handed back to save a lookup by id. It may
  // be null, and then param_id must be used.
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
};

// Same layout as clap_event_param_value_t, but amount is an offset on top of the parameter's value
// and does not replace it.
struct clap_event_param_mod_t {
  clap_event_header_t header;
  clap_id param_id;
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double amount;
};

// Used for both the beginning and the end of a gesture; header.type says which.
struct clap_event_param_gesture_t {
  clap_event_header_t header;
  clap_id param_id;
};

// The HAS bits say which fields of clap_event_transport_t are valid: read tempo, for instance,
// only when CLAP_TRANSPORT_HAS_TEMPO is set.
enum : uint32_t {
  CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
  CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
  CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
  CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
  CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
  CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
  CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
  CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

using clap_beattime = int64_t;
using clap_sectime = int64_t;

// Beat and second positions are fixed-point integers with 31 fractional bits, not floating point:
// 1.5 beats arrives as 3221225472. Divide by 2^31 before using them as numbers.
struct clap_event_transport_t {
  clap_event_header_t header;
  uint32_t flags;
  clap_beattime song_pos_beats;
  clap_sectime song_pos_seconds;
  double tempo;
  // Change of tempo per sample frame, valid until the next transport event.
  double tempo_inc;
  clap_beattime loop_start_beats;
  clap_beattime loop_end_beats;
  clap_sectime loop_start_seconds;
  clap_sectime loop_end_seconds;
  clap_beattime bar_start;
  int32_t bar_number;
  uint16_t tsig_num;
  uint16_t tsig_denom;
};

// Holds one short MIDI message. The fields end at byte 21 and padding rounds the size up to 24.
struct clap_event_midi_t {
  clap_event_header_t header;
  uint16_t port_index;
  uint8_t data[3];
};

struct clap_event_midi_sysex_t {
  clap_event_header_t header;
  uint16_t port_index;
  // Points outside the record, so copying the event copies the pointer and not the bytes. Copy the
  // bytes as well if they are needed after the call.
  const uint8_t* buffer;
  uint32_t size;
};

struct clap_event_midi2_t {
  clap_event_header_t header;
  uint16_t port_index;
  // Needs 4-byte alignment, so two bytes of padding follow port_index.
  uint32_t data[4];
};

// The list is opaque: go through size and get, with an index below size. Events are ordered by
// header.time, and a pointer from get must be cast according to the header it points to.
struct clap_input_events_t {
  void* ctx;
  uint32_t (*size)(const clap_input_events_t* list);
  const clap_event_header_t* (*get)(const clap_input_events_t* list, uint32_t index);
};

// The list takes a copy, so the event may live on the caller's stack. A false result means it was
// not accepted. Push in order of header.time.
struct clap_output_events_t {
  void* ctx;
  bool (*try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// ---- process ------------------------------------------------------------------------------------------

struct clap_audio_buffer_t {
  // One pointer per channel: data32[c][n] is sample n of channel c. Normally one of data32 and
  // data64 is in use; the 64-bit one requires a port that declared support for it.
  float** data32;
  double** data64;
  uint32_t channel_count;
  uint32_t latency;
  // Bit c set means channel c holds one value for the whole block: 3 marks both channels of a
  // stereo buffer as constant. It is a hint, so the samples must still be filled in.
  uint64_t constant_mask;
};

using clap_process_status = int32_t;
// The base matches clap_process_status. Zero is the error value, so a zero-initialised result
// reports a failure.
enum : int32_t {
  CLAP_PROCESS_ERROR = 0,
  CLAP_PROCESS_CONTINUE = 1,
  CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
  CLAP_PROCESS_TAIL = 3,
  CLAP_PROCESS_SLEEP = 4,
};

struct clap_process_t {
  // Running count of sample frames across blocks, or -1 when the host has none to offer.
  int64_t steady_time;
  uint32_t frames_count;
  // Null when the host runs without a transport, so test it before reading.
  const clap_event_transport_t* transport;
  // Arrays with one entry per port; their lengths are the two counts below, not the channel
  // counts.
  const clap_audio_buffer_t* audio_inputs;
  clap_audio_buffer_t* audio_outputs;
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;
  const clap_input_events_t* in_events;
  const clap_output_events_t* out_events;
};

// ---- plug-in ------------------------------------------------------------------------------------------

struct clap_plugin_descriptor_t {
  clap_version_t clap_version;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  // An array of strings closed by a null pointer. There is no count field, so leaving out the last
  // null would send the host past the end.
  const char* const* features;
};

// The host calls init first, then activate, start_processing, process as often as needed,
// stop_processing, deactivate and at last destroy. The functions receive this struct, so an
// implementation reaches its own object through plugin_data.
struct clap_plugin_t {
  const clap_plugin_descriptor_t* desc;
  void* plugin_data;
  bool (*init)(const clap_plugin_t* plugin);
  void (*destroy)(const clap_plugin_t* plugin);
  // The two counts bound frames_count in later process calls, so buffers can be allocated here for
  // max_frames_count frames and not on the audio thread.
  bool (*activate)(const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count,
                   uint32_t max_frames_count);
  void (*deactivate)(const clap_plugin_t* plugin);
  bool (*start_processing)(const clap_plugin_t* plugin);
  void (*stop_processing)(const clap_plugin_t* plugin);
  void (*reset)(const clap_plugin_t* plugin);
  // Runs on the audio thread: it must not block or allocate. The data behind the process pointer
  // is valid only during the call.
  clap_process_status (*process)(const clap_plugin_t* plugin, const clap_process_t* process);
  // Return null for an unknown id. A returned table must stay valid as long as the plug-in exists,
  // so it is usually a static constant.
  const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);
  void (*on_main_thread)(const clap_plugin_t* plugin);
};

// ---- entry and factory --------------------------------------------------------------------------------

struct clap_plugin_entry_t {
  clap_version_t clap_version;
  bool (*init)(const char* plugin_path);
  void (*deinit)(void);
  const void* (*get_factory)(const char* factory_id);
};

// Ids are compared by their characters, so the text here and in the other id constants must match
// the interface exactly.
inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// Valid indices run from 0 to get_plugin_count() - 1. create_plugin returns null for an unknown
// plugin_id; a plug-in it does return still waits for its init call.
struct clap_plugin_factory_t {
  uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
  const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory,
                                                           uint32_t index);
  const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                        const char* plugin_id);
};

// ---- extensions: audio ports --------------------------------------------------------------------------

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
// Values for clap_audio_port_info_t::port_type; the type must agree with channel_count, 1 for mono
// and 2 for stereo.
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

// A 64-bit preference makes sense only together with the support bit.
enum : uint32_t {
  CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
  CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
  CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

// The fields up to channel_count end at 268, so port_type is aligned to 272; with the closing
// padding the record takes 288 bytes.
struct clap_audio_port_info_t {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t flags;
  uint32_t channel_count;
  const char* port_type;
  // Id of the port in the other direction that may share its buffer with this one, or
  // CLAP_INVALID_ID when there is none.
  clap_id in_place_pair;
};

// Inputs and outputs are indexed separately, each from 0. get returns false for an index out of
// range.
struct clap_plugin_audio_ports_t {
  uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
  bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
};

inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

struct clap_audio_ports_config_t {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t input_port_count;
  uint32_t output_port_count;
  // When a has_main flag is false, the channel count and port type after it carry no meaning.
  bool has_main_input;
  uint32_t main_input_channel_count;
  const char* main_input_port_type;
  bool has_main_output;
  uint32_t main_output_channel_count;
  const char* main_output_port_type;
};

struct clap_plugin_audio_ports_config_t {
  uint32_t (*count)(const clap_plugin_t* plugin);
  bool (*get)(const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
  // Changes the port layout, so it may be called only while the plug-in is deactivated.
  bool (*select)(const clap_plugin_t* plugin, clap_id config_id);
};

// ---- extensions: note ports ---------------------------------------------------------------------------

inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

// supported_dialects combines these bits; preferred_dialect holds exactly one of them.
enum : uint32_t {
  CLAP_NOTE_DIALECT_CLAP = 1 << 0,
  CLAP_NOTE_DIALECT_MIDI = 1 << 1,
  CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
  CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

// Nothing here needs more than 4-byte alignment, so the record has no padding: 12 + 256 = 268
// bytes.
struct clap_note_port_info_t {
  clap_id id;
  uint32_t supported_dialects;
  uint32_t preferred_dialect;
  char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports_t {
  uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
  bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
};

// ---- extensions: parameters ---------------------------------------------------------------------------

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

// Automation and modulation are granted separately, and the per-note, per-key, per-channel and
// per-port bits refine each of them. CLAP_PARAM_IS_ENUM must go together with
// CLAP_PARAM_IS_STEPPED.
enum : uint32_t {
  CLAP_PARAM_IS_STEPPED = 1 << 0,
  CLAP_PARAM_IS_PERIODIC = 1 << 1,
  CLAP_PARAM_IS_HIDDEN = 1 << 2,
  CLAP_PARAM_IS_READONLY = 1 << 3,
  CLAP_PARAM_IS_BYPASS = 1 << 4,
  CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
  CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
  CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
  CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
  CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
  CLAP_PARAM_IS_MODULATABLE = 1 << 10,
  CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
  CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
  CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
  CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
  CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
  CLAP_PARAM_IS_ENUM = 1 << 16,
};
using clap_param_info_flags = uint32_t;

struct clap_param_info_t {
  // Hosts store this id in projects and automation, so it must stay the same for a given
  // parameter, even if its index moves.
  clap_id id;
  clap_param_info_flags flags;
  // Comes back in parameter events; null is allowed.
  void* cookie;
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE];
  double min_value;
  double max_value;
  double default_value;
};

struct clap_plugin_params_t {
  uint32_t (*count)(const clap_plugin_t* plugin);
  // The only function here that takes an index; the ones below take the id found in
  // clap_param_info_t.
  bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
  bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
  // Write at most out_buffer_capacity bytes, the closing null character included.
  bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                        uint32_t out_buffer_capacity);
  bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                        double* out_value);
  // Carries parameter events while process is not running, so it should treat them exactly as
  // process does. The host never runs the two at the same time.
  void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
};

// Says how much the host has to read again. CLAP_PARAM_RESCAN_ALL covers changes to the parameter
// list itself and is allowed only while the plug-in is deactivated.
enum : uint32_t {
  CLAP_PARAM_RESCAN_VALUES = 1 << 0,
  CLAP_PARAM_RESCAN_TEXT = 1 << 1,
  CLAP_PARAM_RESCAN_INFO = 1 << 2,
  CLAP_PARAM_RESCAN_ALL = 1 << 3,
};

struct clap_host_params_t {
  void (*rescan)(const clap_host_t* host, uint32_t flags);
  void (*clear)(const clap_host_t* host, clap_id param_id, uint32_t flags);
  // Asks for a flush, or a process call, so that changes made in the plug-in's window reach the
  // host even when audio is stopped.
  void (*request_flush)(const clap_host_t* host);
};

// ---- extensions: latency, tail, render, remote controls ---------------------------------------------

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

// The latency is counted in sample frames at the active sample rate.
struct clap_plugin_latency_t {
  uint32_t (*get)(const clap_plugin_t* plugin);
};

struct clap_host_latency_t {
  void (*changed)(const clap_host_t* host);
};

inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";

/// Tail lengths of INT32_MAX and above mean a tail without end.
struct clap_plugin_tail_t {
  uint32_t (*get)(const clap_plugin_t* plugin);  // [main-thread, audio-thread]
};

struct clap_host_tail_t {
  void (*changed)(const clap_host_t* host);  // [audio-thread]
};

inline constexpr char CLAP_EXT_RENDER[] = "clap.render";

using clap_plugin_render_mode = int32_t;
enum : int32_t {
  CLAP_RENDER_REALTIME = 0,
  CLAP_RENDER_OFFLINE = 1,
};

// Offline rendering has no deadline, so a plug-in may choose slower and finer work in that mode.
// set returns false when the mode is refused.
struct clap_plugin_render_t {
  bool (*has_hard_realtime_requirement)(const clap_plugin_t* plugin);
  bool (*set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
};

inline constexpr char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls";
// A page has this many slots, used or not; put CLAP_INVALID_ID into an unused one, as 0 could be a
// real parameter.
inline constexpr uint32_t CLAP_REMOTE_CONTROLS_COUNT = 8;

struct clap_remote_controls_page_t {
  char section_name[CLAP_NAME_SIZE];
  clap_id page_id;
  char page_name[CLAP_NAME_SIZE];
  clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];
  bool is_for_preset;
};

struct clap_plugin_remote_controls_t {
  uint32_t (*count)(const clap_plugin_t* plugin);
  bool (*get)(const clap_plugin_t* plugin, uint32_t page_index, clap_remote_controls_page_t* page);
};

// ---- extensions: state --------------------------------------------------------------------------------

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

// read may deliver fewer bytes than asked for, so call it in a loop: a positive result is the
// number of bytes read, 0 the end of the stream and -1 an error.
struct clap_istream_t {
  void* ctx;
  int64_t (*read)(const clap_istream_t* stream, void* buffer, uint64_t size);
};

// write may likewise accept only part of the buffer. Go on from the returned count until
// everything is written, and treat -1 as a failure.
struct clap_ostream_t {
  void* ctx;
  int64_t (*write)(const clap_ostream_t* stream, const void* buffer, uint64_t size);
};

struct clap_plugin_state_t {
  bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
  bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};

struct clap_host_state_t {
  // Tells the host that the state differs from the last save, so that it can offer to save the
  // project.
  void (*mark_dirty)(const clap_host_t* host);
};

// ---- extensions: GUI ----------------------------------------------------------------------------------

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

using clap_hwnd = void*;
using clap_nsview = void*;
using clap_xwnd = unsigned long;

// api names the windowing system and thereby the union member to read: x11 for "x11", win32 for
// "win32". Compare the text, not the pointer. The pointer members keep the union at 8 bytes on a
// 64-bit build.
struct clap_window_t {
  const char* api;
  union {
    clap_nsview cocoa;
    clap_xwnd x11;
    clap_hwnd win32;
    void* ptr;
  };
};

// Three bools and one byte of padding come before the two numbers, 12 bytes in all. The ratio
// counts only when preserve_aspect_ratio is true.
struct clap_gui_resize_hints_t {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  uint32_t aspect_ratio_width;
  uint32_t aspect_ratio_height;
};

// create comes before the sizing, parent and show calls, and destroy ends the window's life. An
// embedded window is attached with set_parent; a floating one uses set_transient and
// suggest_title.
struct clap_plugin_gui_t {
  bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
  bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  void (*destroy)(const clap_plugin_t* plugin);
  bool (*set_scale)(const clap_plugin_t* plugin, double scale);
  bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
  bool (*can_resize)(const clap_plugin_t* plugin);
  bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
  // Width and height go both ways: the host passes the size it wants and gets back the nearest one
  // the window can take, to be used in set_size.
  bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
  bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
  bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
  bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
  void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
  bool (*show)(const clap_plugin_t* plugin);
  bool (*hide)(const clap_plugin_t* plugin);
};

struct clap_host_gui_t {
  void (*resize_hints_changed)(const clap_host_t* host);
  bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
  bool (*request_show)(const clap_host_t* host);
  bool (*request_hide)(const clap_host_t* host);
  // With was_destroyed true, the host must still call clap_plugin_gui_t::destroy to acknowledge
  // it.
  void (*closed)(const clap_host_t* host, bool was_destroyed);
};

// ---- host extensions the plug-in asks for -------------------------------------------------------------

inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

// Lets the plug-in check its threading assumptions at run time. The host may lack the extension,
// so test the table for null first.
struct clap_host_thread_check_t {
  bool (*is_main_thread)(const clap_host_t* host);
  bool (*is_audio_thread)(const clap_host_t* host);
};

inline constexpr char CLAP_EXT_VOICE_INFO[] = "clap.voice-info";

struct clap_host_voice_info_t {
  void (*changed)(const clap_host_t* host);
};

inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

// timer_id is the one register_timer wrote, so several timers can share this callback.
struct clap_plugin_timer_support_t {
  void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
};

struct clap_host_timer_support_t {
  // Writes the new id to timer_id when it returns true. period_ms is a wish: the host may call
  // less often.
  bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
  bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
};

inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

enum : uint32_t {
  CLAP_POSIX_FD_READ = 1 << 0,
  CLAP_POSIX_FD_WRITE = 1 << 1,
  CLAP_POSIX_FD_ERROR = 1 << 2,
};
using clap_posix_fd_flags_t = uint32_t;

// flags holds the conditions that are ready now, which may be several bits at once.
struct clap_plugin_posix_fd_support_t {
  void (*on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
};

struct clap_host_posix_fd_support_t {
  bool (*register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
  // Replaces the set of watched conditions for an fd that is already registered; it does not add
  // to it.
  bool (*modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
  bool (*unregister_fd)(const clap_host_t* host, int fd);
};

}  // extern "C"

// Layout checks against the published interface on LP64 (x86_64 Linux).
static_assert(sizeof(clap_version_t) == 12);
// The event records embed this header first, so a change here would shift the fields of them all.
static_assert(sizeof(clap_event_header_t) == 16);
// The offset checks catch what a size alone would miss, namely two fields trading places within
// the same total.
static_assert(sizeof(clap_event_note_t) == 40 && offsetof(clap_event_note_t, velocity) == 32);
static_assert(sizeof(clap_event_note_expression_t) == 40 && offsetof(clap_event_note_expression_t, value) == 32);
static_assert(sizeof(clap_event_param_value_t) == 56 && offsetof(clap_event_param_value_t, value) == 48);
static_assert(sizeof(clap_event_param_mod_t) == 56);
static_assert(sizeof(clap_event_transport_t) == 104 && offsetof(clap_event_transport_t, tempo) == 40);
static_assert(sizeof(clap_event_midi_t) == 24);
// Header 16, port_index and padding 8, buffer 8, size and padding 8 make 40. The sum relies on
// 8-byte pointers.
static_assert(sizeof(clap_event_midi_sysex_t) == 40);
static_assert(sizeof(clap_audio_buffer_t) == 32);
static_assert(sizeof(clap_process_t) == 64);
static_assert(sizeof(clap_plugin_descriptor_t) == 88);
static_assert(sizeof(clap_plugin_t) == 96);
static_assert(sizeof(clap_host_t) == 88);
static_assert(sizeof(clap_plugin_entry_t) == 40);
static_assert(sizeof(clap_audio_port_info_t) == 288);
static_assert(sizeof(clap_audio_ports_config_t) == 304);
static_assert(sizeof(clap_note_port_info_t) == 268);
// 4 + 4 + 8 puts name at 16; then 256 + 1024 + 3 * 8 brings the total to 1320.
static_assert(sizeof(clap_param_info_t) == 1320 && offsetof(clap_param_info_t, name) == 16);
// 256 + 4 + 256 + 8 * 4 + 1 is 549, rounded up to 552 for 4-byte alignment.
static_assert(sizeof(clap_remote_controls_page_t) == 552);
static_assert(sizeof(clap_window_t) == 16);
static_assert(sizeof(clap_gui_resize_hints_t) == 12);
// Counted in pointers, this notices a function added or left out, but not two that have swapped
// places; compare the order by hand when editing.
static_assert(sizeof(clap_plugin_gui_t) == 15 * sizeof(void*));
static_assert(sizeof(clap_host_gui_t) == 5 * sizeof(void*));
static_assert(sizeof(clap_plugin_timer_support_t) == 8 && sizeof(clap_host_timer_support_t) == 16);
static_assert(sizeof(clap_plugin_posix_fd_support_t) == 8 && sizeof(clap_host_posix_fd_support_t) == 24);
// Of the three same-sized pointers, this pins the last one to its place.
static_assert(offsetof(clap_host_posix_fd_support_t, unregister_fd) == 16);
static_assert(sizeof(clap_posix_fd_flags_t) == 4);
