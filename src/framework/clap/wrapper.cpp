#include "framework/clap/wrapper.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/denormals.hpp"
#include "framework/clap/state_handoff.hpp"
#include "framework/log/log.hpp"

namespace qlr::fw::clap {

// ---- descriptor ---------------------------------------------------------------------------------------

namespace {

[[noreturn]] void die(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

const std::string& checked(const std::string& value, const char* message) {
  if (value.find('\0') != std::string::npos) die(message);
  return value;
}

}  // namespace

Descriptor::Descriptor(const PluginIdentity& id) {
  strings_.reserve(8 + id.features.size());
  strings_.push_back(checked(id.clap_id, "`CLAP_ID` contained null bytes"));
  strings_.push_back(checked(id.name, "`NAME` contained null bytes"));
  strings_.push_back(checked(id.vendor, "`VENDOR` contained null bytes"));
  strings_.push_back(checked(id.url, "`URL` contained null bytes"));
  strings_.push_back(checked(id.version, "`VERSION` contained null bytes"));
  strings_.push_back(checked(id.manual_url, "`CLAP_MANUAL_URL` contained null bytes"));
  strings_.push_back(checked(id.support_url, "`CLAP_SUPPORT_URL` contained null bytes"));
  strings_.push_back(checked(id.description, "`CLAP_DESCRIPTION` contained null bytes"));
  for (const auto& f : id.features) strings_.push_back(checked(f, "`CLAP_FEATURES` contained null bytes"));
  for (std::size_t i = 8; i < strings_.size(); ++i) features_.push_back(strings_[i].c_str());
  features_.push_back(nullptr);

  desc_.clap_version = CLAP_VERSION;
  desc_.id = strings_[0].c_str();
  desc_.name = strings_[1].c_str();
  desc_.vendor = strings_[2].c_str();
  desc_.url = strings_[3].c_str();
  desc_.version = strings_[4].c_str();
  desc_.manual_url = strings_[5].c_str();
  desc_.support_url = strings_[6].c_str();
  desc_.description = strings_[7].c_str();
  desc_.features = features_.data();
}

// ---- event conversion ---------------------------------------------------------------------------------

namespace {

bool valid_key(int16_t key) { return key >= 0 && key <= 127; }
bool valid_channel(int16_t channel) { return channel >= 0 && channel <= 15; }

NoteEventKind expression_kind(clap_note_expression id, bool& known) {
  known = true;
  switch (id) {
    case CLAP_NOTE_EXPRESSION_VOLUME: return NoteEventKind::PolyVolume;
    case CLAP_NOTE_EXPRESSION_PAN: return NoteEventKind::PolyPan;
    case CLAP_NOTE_EXPRESSION_TUNING: return NoteEventKind::PolyTuning;
    case CLAP_NOTE_EXPRESSION_VIBRATO: return NoteEventKind::PolyVibrato;
    case CLAP_NOTE_EXPRESSION_EXPRESSION: return NoteEventKind::PolyExpression;
    case CLAP_NOTE_EXPRESSION_BRIGHTNESS: return NoteEventKind::PolyBrightness;
    case CLAP_NOTE_EXPRESSION_PRESSURE: return NoteEventKind::PolyPressure;
    default: known = false; return NoteEventKind::PolyPressure;
  }
}

// Events are read only after checking that the host's size covers the record we read.
template <typename T>
const T* as(const clap_event_header_t& h) {
  return h.size >= sizeof(T) ? reinterpret_cast<const T*>(&h) : nullptr;
}

}  // namespace

std::optional<NoteEvent> convert_note_event(const clap_event_header_t& h, uint32_t offset) noexcept {
  if (h.space_id != CLAP_CORE_EVENT_SPACE_ID) return std::nullopt;
  switch (h.type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF:
    case CLAP_EVENT_NOTE_CHOKE: {
      const auto* e = as<clap_event_note_t>(h);
      if (!e || !valid_key(e->key) || !valid_channel(e->channel)) return std::nullopt;
      NoteEvent ev;
      ev.kind = h.type == CLAP_EVENT_NOTE_ON    ? NoteEventKind::NoteOn
                : h.type == CLAP_EVENT_NOTE_OFF ? NoteEventKind::NoteOff
                                                : NoteEventKind::Choke;
      ev.channel = static_cast<uint8_t>(e->channel);
      ev.key = static_cast<uint8_t>(e->key);
      ev.timing = offset;
      ev.voice_id = e->note_id < 0 ? -1 : e->note_id;
      const float velocity = static_cast<float>(e->velocity);
      ev.value = ev.kind == NoteEventKind::Choke ? 0.0f : (velocity == velocity ? velocity : 0.0f);
      return ev;
    }
    case CLAP_EVENT_NOTE_EXPRESSION: {
      const auto* e = as<clap_event_note_expression_t>(h);
      if (!e || !valid_key(e->key) || !valid_channel(e->channel)) return std::nullopt;
      bool known = false;
      NoteEvent ev;
      ev.kind = expression_kind(e->expression_id, known);
      if (!known) return std::nullopt;
      ev.channel = static_cast<uint8_t>(e->channel);
      ev.key = static_cast<uint8_t>(e->key);
      ev.timing = offset;
      ev.voice_id = e->note_id < 0 ? -1 : e->note_id;
      double value = e->value;
      if (ev.kind == NoteEventKind::PolyPan) value = value * 2.0 - 1.0;
      ev.value = static_cast<float>(value);
      if (ev.value != ev.value) return std::nullopt;
      return ev;
    }
    case CLAP_EVENT_MIDI: {
      const auto* e = as<clap_event_midi_t>(h);
      if (!e) return std::nullopt;
      return parse_midi_message(std::span<const uint8_t>(e->data, 3), offset);
    }
    default:
      return std::nullopt;
  }
}

void HeldNotes::follow(NoteEvent& ev) noexcept {
  if (ev.channel > 15 || ev.key > 127) return;
  // All sound off and all notes off release every voice of the synthesizer, whatever the channel.
  if (ev.kind == NoteEventKind::ControlChange && (ev.key == kAllSoundOff || ev.key == kAllNotesOff)) {
    clear();
    return;
  }
  KeyNotes& notes = notes_[ev.channel * 128u + ev.key];
  const auto count =
      static_cast<std::size_t>(std::find(notes.begin(), notes.end(), kNotHeld) - notes.begin());
  if (ev.kind == NoteEventKind::NoteOn) {
    const int32_t id = ev.voice_id < 0 ? -1 : ev.voice_id;
    std::size_t n = count;
    if (std::find(notes.begin(), notes.begin() + n, id) != notes.begin() + n) return;
    if (n == notes.size()) {
      std::move(notes.begin() + 1, notes.end(), notes.begin());
      --n;
    }
    notes[n] = id;
    return;
  }
  if (ev.kind != NoteEventKind::NoteOff) return;
  const auto it =
      ev.voice_id < 0 ? notes.begin() + count : std::find(notes.begin(), notes.begin() + count, ev.voice_id);
  if (count > 1 && it != notes.begin() + count) {
    std::move(it + 1, notes.begin() + count, it);
    notes[count - 1] = kNotHeld;
    return;
  }
  ev.voice_id = -1;
  notes = empty_key();
}

void HeldNotes::release_matching(int16_t key, int16_t channel, int32_t note_id, const NoteEvent& pattern,
                                 NoteQueue& queue) noexcept {
  for (uint32_t c = 0; c < 16; ++c) {
    if (channel >= 0 && static_cast<uint32_t>(channel) != c) continue;
    for (uint32_t k = 0; k < 128; ++k) {
      if (key >= 0 && static_cast<uint32_t>(key) != k) continue;
      KeyNotes& notes = notes_[c * 128u + k];
      if (notes[0] == kNotHeld) continue;
      NoteEvent ev = pattern;
      ev.channel = static_cast<uint8_t>(c);
      ev.key = static_cast<uint8_t>(k);
      ev.voice_id = note_id < 0 ? -1 : note_id;
      if (ev.voice_id >= 0 && std::find(notes.begin(), notes.end(), ev.voice_id) == notes.end()) continue;
      follow(ev);
      queue.push(ev);
    }
  }
}

namespace {

/// A note-off naming key or channel -1 releases every held note it matches (by note id too when it
/// names one); one naming both key and channel is an ordinary note-off.
bool take_wildcard_note_off(const clap_event_header_t& h, uint32_t offset, NoteQueue& queue,
                            HeldNotes& held) noexcept {
  if (h.type != CLAP_EVENT_NOTE_OFF) return false;
  const auto* e = as<clap_event_note_t>(h);
  if (!e || (e->key != -1 && e->channel != -1)) return false;
  if ((e->key != -1 && !valid_key(e->key)) || (e->channel != -1 && !valid_channel(e->channel))) return true;
  NoteEvent pattern;
  pattern.kind = NoteEventKind::NoteOff;
  pattern.timing = offset;
  const float velocity = static_cast<float>(e->velocity);
  pattern.value = velocity == velocity ? velocity : 0.0f;
  held.release_matching(e->key, e->channel, e->note_id < 0 ? -1 : e->note_id, pattern, queue);
  return true;
}

/// Whether `h` is a note, expression or MIDI event, which goes into the note queue.
bool queues_note_event(const clap_event_header_t& h) noexcept {
  return h.type == CLAP_EVENT_NOTE_ON || h.type == CLAP_EVENT_NOTE_OFF || h.type == CLAP_EVENT_NOTE_CHOKE ||
         h.type == CLAP_EVENT_NOTE_EXPRESSION || h.type == CLAP_EVENT_MIDI;
}

}  // namespace

uint32_t take_sub_block_events(const clap_input_events_t& in, uint32_t& index, uint32_t start,
                               uint32_t frames, PluginHooks& hooks, NoteQueue& queue, HeldNotes& held,
                               std::optional<HostTransport>& transport, bool keep_queued) noexcept {
  if (keep_queued) {
    for (NoteEvent& ev : queue.events()) ev.timing = 0;
  } else {
    queue.clear();
  }
  const uint32_t count = in.size ? in.size(&in) : 0;

  // Whether `h` starts a new sub-block when it comes after the events taken so far.
  auto splits = [&](const clap_event_header_t& h) {
    if (h.time <= start || h.time >= frames || h.space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
    if (h.type == CLAP_EVENT_PARAM_VALUE || h.type == CLAP_EVENT_TRANSPORT) return true;
    if (h.type == CLAP_EVENT_PARAM_MOD) {
      const auto* m = as<clap_event_param_mod_t>(h);
      return !(m && m->note_id != -1 && hooks.param_is_poly_modulatable(m->param_id));
    }
    // A full queue ends the sub-block before the first note event that finds no room.
    return queue.full() && queues_note_event(h);
  };

  uint32_t end = frames;
  while (index < count) {
    const clap_event_header_t* h = in.get ? in.get(&in, index) : nullptr;
    if (h && splits(*h)) {
      end = h->time;
      break;
    }
    ++index;
    if (h && h->space_id == CLAP_CORE_EVENT_SPACE_ID) {
      const uint32_t offset = h->time > start ? h->time - start : 0u;
      switch (h->type) {
        case CLAP_EVENT_PARAM_VALUE:
          if (const auto* e = as<clap_event_param_value_t>(*h)) hooks.param_set_from_host(e->param_id, e->value);
          break;
        case CLAP_EVENT_PARAM_MOD:
          if (const auto* e = as<clap_event_param_mod_t>(*h)) hooks.param_modulate_from_host(e->param_id, e->amount);
          break;
        case CLAP_EVENT_TRANSPORT:
          if (const auto* e = as<clap_event_transport_t>(*h)) {
            transport = HostTransport{(e->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0, e->tempo};
          }
          break;
        default:
          if (take_wildcard_note_off(*h, offset, queue, held)) break;
          if (auto ev = convert_note_event(*h, offset)) {
            held.follow(*ev);
            queue.push(*ev);
          }
          break;
      }
      if (queue.released_all()) held.clear();
    }
  }

  // Offsets in the host's order, each at least the one before and at most the sub-block's last frame.
  const uint32_t last = end > start ? end - start - 1 : 0;
  uint32_t floor = 0;
  for (NoteEvent& ev : queue.events()) {
    ev.timing = std::min(std::max(ev.timing, floor), last);
    floor = ev.timing;
  }
  return end;
}

// ---- the instance -------------------------------------------------------------------------------------

namespace {

struct Instance {
  clap_plugin_t plugin{};
  const clap_host_t* host = nullptr;
  std::unique_ptr<PluginHooks> hooks;

  const clap_host_latency_t* host_latency = nullptr;
  const clap_host_params_t* host_params = nullptr;
  const clap_host_state_t* host_state = nullptr;
  const clap_host_gui_t* host_gui = nullptr;
  const clap_host_thread_check_t* host_thread_check = nullptr;
  const clap_host_voice_info_t* host_voice_info = nullptr;
  const clap_host_tail_t* host_tail = nullptr;
  const clap_host_timer_support_t* host_timer = nullptr;
  const clap_host_posix_fd_support_t* host_fd = nullptr;

  // The editor object lives as long as the instance; its window exists between set_parent and destroy.
  std::unique_ptr<Editor> editor;
  bool gui_created = false;
  std::optional<clap_id> timer_id;
  std::optional<int> watched_fd;

  // Activation and deactivation never overlap processing, and every audio-thread call comes from the
  // one audio thread, so only a restore meets a running block: it reaches it through the handoff.
  StateHandoff handoff;
  NoteQueue queue;
  HeldNotes held;
  /// The queue holds events of a stretch that rendered nothing, still to be played.
  bool events_kept = false;
  /// The activation's sound is not in place yet: the blocks are silent and keep their note events for
  /// it, so that no note sounds the sound from before.
  bool awaiting_sound = false;
  bool active = false;
  bool offline = false;
  double sample_rate = 0.0;
  uint32_t min_frames = 0;
  uint32_t max_frames = 0;
  std::optional<uint32_t> latency;
  /// The tail the host was last told of, as the ABI reads it.
  uint32_t tail = 0;
  clap_process_status last_status = CLAP_PROCESS_CONTINUE_IF_NOT_QUIET;
};

Instance* self(const clap_plugin_t* p) {
  return p ? static_cast<Instance*>(p->plugin_data) : nullptr;
}

template <typename T>
const T* host_ext(const clap_host_t* host, const char* id) {
  return host && host->get_extension ? static_cast<const T*>(host->get_extension(host, id)) : nullptr;
}

void copy_text(char* dst, std::size_t capacity, std::string_view src) {
  if (capacity == 0) return;
  const std::size_t n = std::min(src.size(), capacity - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// Writes the editor's pending parameter changes to the host's output list.
void write_editor_changes(Instance& in, const clap_output_events_t* out) noexcept {
  HostParamChange change;
  while (in.hooks->pop_editor_param_change(change)) {
    if (!out || !out->try_push) continue;
    if (change.kind == HostParamChange::Kind::Value) {
      clap_event_param_value_t ev{};
      ev.header = {sizeof(ev), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      ev.param_id = change.id;
      ev.note_id = -1;
      ev.port_index = -1;
      ev.channel = -1;
      ev.key = -1;
      ev.value = change.host_value;
      out->try_push(out, &ev.header);
    } else {
      clap_event_param_gesture_t ev{};
      const uint16_t type = change.kind == HostParamChange::Kind::Begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                        : CLAP_EVENT_PARAM_GESTURE_END;
      ev.header = {sizeof(ev), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
      ev.param_id = change.id;
      out->try_push(out, &ev.header);
    }
  }
}

// -- plug-in functions --

bool plugin_init(const clap_plugin_t* p) {
  Instance* in = self(p);
  if (!in) return false;
  in->host_gui = host_ext<clap_host_gui_t>(in->host, CLAP_EXT_GUI);
  in->host_latency = host_ext<clap_host_latency_t>(in->host, CLAP_EXT_LATENCY);
  in->host_params = host_ext<clap_host_params_t>(in->host, CLAP_EXT_PARAMS);
  in->host_state = host_ext<clap_host_state_t>(in->host, CLAP_EXT_STATE);
  // Changes of the saved state that are no parameter (a new wave, a table, the look) reach the host
  // from the editor's frame, on the main thread.
  in->hooks->set_state_dirty_sink([in] {
    if (in->host_state && in->host_state->mark_dirty) in->host_state->mark_dirty(in->host);
  });
  in->host_voice_info = host_ext<clap_host_voice_info_t>(in->host, CLAP_EXT_VOICE_INFO);
  in->host_tail = host_ext<clap_host_tail_t>(in->host, CLAP_EXT_TAIL);
  in->host_thread_check = host_ext<clap_host_thread_check_t>(in->host, CLAP_EXT_THREAD_CHECK);
  in->host_timer = host_ext<clap_host_timer_support_t>(in->host, CLAP_EXT_TIMER_SUPPORT);
  in->host_fd = host_ext<clap_host_posix_fd_support_t>(in->host, CLAP_EXT_POSIX_FD_SUPPORT);
  // The editor object is made for every instance: a host may learn what the plug-in offers from an
  // instance made through another host record than the one that later shows the editor, so whether
  // this host can drive a window is asked when the window is created.
  try {
    in->editor = in->hooks->make_editor();
  } catch (...) {
    fw::log::report_current_exception();
    in->editor.reset();
  }
  if (in->editor) {
    // A size the editor asks for (its resize corner) is the host's to grant.
    in->editor->set_resize_gate([in](framework::WindowSize size) {
      if (!in->host_gui || !in->host_gui->request_resize) return false;
      const double scale = in->editor->scale();
      return in->host_gui->request_resize(in->host, static_cast<uint32_t>(std::lround(size.width * scale)),
                                          static_cast<uint32_t>(std::lround(size.height * scale)));
    });
  }
  return true;
}

void close_gui(Instance& in);

void plugin_destroy(const clap_plugin_t* p) {
  Instance* in = self(p);
  if (!in) return;
  // A host that destroys the instance with its window open: the window goes first.
  close_gui(*in);
  in->editor.reset();
  delete in;
}

// The ABI reads INT32_MAX and above as a tail without end.
uint32_t clap_tail(uint32_t samples) { return std::min<uint32_t>(samples, INT32_MAX); }

// Initialises the plug-in for the instance's current rate and sizes; reports a changed latency.
void initialise(Instance& in) {
  const uint32_t latency = in.hooks->activate(in.sample_rate, in.min_frames, in.max_frames, in.offline);
  if (std::unique_ptr<PreparedState> prepared = in.hooks->take_activation_state()) {
    in.awaiting_sound = true;
    in.handoff.post(std::move(prepared));
  }
  in.tail = clap_tail(in.hooks->tail_samples());
  const bool changed = in.latency.has_value() && *in.latency != latency;
  in.latency = latency;
  if (changed && in.host_latency && in.host_latency->changed) in.host_latency->changed(in.host);
}

bool plugin_activate(const clap_plugin_t* p, double sample_rate, uint32_t min_frames, uint32_t max_frames) {
  Instance* in = self(p);
  if (!in || !(sample_rate > 0.0) || sample_rate > 1e7) return false;
  in->sample_rate = sample_rate;
  in->min_frames = min_frames;
  in->max_frames = max_frames;
  try {
    initialise(*in);
  } catch (...) {
    return false;
  }
  in->active = true;
  return true;
}

void plugin_deactivate(const clap_plugin_t* p) {
  Instance* in = self(p);
  if (!in) return;
  in->active = false;
  in->awaiting_sound = false;
  // A restore the audio thread never took is in the parameters and persisted fields (or on its way
  // there), and the next activation sends it to the engine.
  in->handoff.discard_pending();
  in->handoff.collect();
}

// Puts a restored state in place before a block; the main thread frees it once the host calls back.
// A state still in the making (its sound being read, its banks built) waits for a later block, the
// outgoing sound playing on (after an activation, silence that keeps its notes); offline, where no
// deadline is missed, the block waits for it, so that a render started right after a restore plays
// the restored sound from its first block.
void install_restored_state(Instance& in) noexcept {
  PreparedState* state = in.handoff.take();
  if (!state) return;
  if (!state->ready()) {
    if (!in.offline) {
      if (!in.handoff.put_back(state)) in.handoff.retire(state);  // a newer restore replaces it
      return;
    }
    state->wait_ready();
  }
  in.hooks->install_state(*state);
  in.awaiting_sound = false;
  in.handoff.retire(state);
  if (in.host->request_callback) in.host->request_callback(in.host);
}

// Held notes stay held through start, stop and reset: the voices keep sounding, and a later
// wildcard note-off must still find them.
bool plugin_start_processing(const clap_plugin_t* p) {
  Instance* in = self(p);
  if (!in) return false;
  in->last_status = CLAP_PROCESS_CONTINUE_IF_NOT_QUIET;
  in->hooks->reset();
  return true;
}

void plugin_stop_processing(const clap_plugin_t*) {}

void plugin_reset(const clap_plugin_t* p) {
  if (Instance* in = self(p)) in->hooks->reset();
}

clap_process_status plugin_process(const clap_plugin_t* p, const clap_process_t* proc) {
  Instance* in = self(p);
  if (!in || !proc) return CLAP_PROCESS_ERROR;
  ScopedFlushToZero ftz;

  const uint32_t frames = proc->frames_count;
  std::optional<HostTransport> transport;
  if (proc->transport && (proc->transport->flags & CLAP_TRANSPORT_HAS_TEMPO)) {
    transport = HostTransport{true, proc->transport->tempo};
  } else if (proc->transport) {
    transport = HostTransport{false, 0.0};
  }

  float* out_l = nullptr;
  float* out_r = nullptr;
  if (proc->audio_outputs && proc->audio_outputs_count >= 1 && proc->audio_outputs[0].channel_count >= 2 &&
      proc->audio_outputs[0].data32) {
    out_l = proc->audio_outputs[0].data32[0];
    out_r = proc->audio_outputs[0].data32[1];
  }

  install_restored_state(*in);
  const bool rendering = !in->awaiting_sound;
  if (!rendering && out_l && out_r) {
    std::fill(out_l, out_l + frames, 0.0f);
    std::fill(out_r, out_r + frames, 0.0f);
  }

  uint32_t start = 0;
  uint32_t index = 0;
  do {
    uint32_t end = frames;
    if (proc->in_events) {
      end = take_sub_block_events(*proc->in_events, index, start, frames, *in->hooks, in->queue, in->held,
                                  transport, in->events_kept);
    } else if (in->events_kept) {
      for (NoteEvent& ev : in->queue.events()) ev.timing = 0;
    } else {
      in->queue.clear();
    }
    // The note events of a stretch that renders nothing (no frames, no buffers, or a sound still on its
    // way) play at the start of the next one that does, in this call or a later one.
    in->events_kept = true;
    if (rendering && end > start && out_l && out_r) {
      SubBlock block;
      block.outputs[0] = out_l + start;
      block.outputs[1] = out_r + start;
      block.frames = end - start;
      block.events = in->queue.view();
      block.transport = transport;
      block.ends_block = end == frames;
      block.block_frames = frames;
      in->hooks->process(block);
      in->events_kept = false;
      in->last_status = CLAP_PROCESS_CONTINUE_IF_NOT_QUIET;
    }
    write_editor_changes(*in, proc->out_events);
    start = end;
  } while (start < frames);
  // The host hears of a tail that moved from the audio thread, where the ABI takes the news.
  const uint32_t tail = clap_tail(in->hooks->tail_samples());
  if (tail != in->tail) {
    in->tail = tail;
    if (in->host_tail && in->host_tail->changed) in->host_tail->changed(in->host);
  }
  return CLAP_PROCESS_CONTINUE_IF_NOT_QUIET;
}

// -- audio ports --

uint32_t audio_ports_count(const clap_plugin_t*, bool is_input) { return is_input ? 0 : 1; }

bool audio_ports_get(const clap_plugin_t*, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
  if (is_input || index != 0 || !info) return false;
  *info = {};
  info->id = 0;
  copy_text(info->name, sizeof(info->name), "Output");
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}

const clap_plugin_audio_ports_t kAudioPorts = {audio_ports_count, audio_ports_get};

uint32_t ports_config_count(const clap_plugin_t*) { return 1; }

bool ports_config_get(const clap_plugin_t*, uint32_t index, clap_audio_ports_config_t* config) {
  if (index != 0 || !config) return false;
  *config = {};
  config->id = 0;
  copy_text(config->name, sizeof(config->name), "Stereo");
  config->input_port_count = 0;
  config->output_port_count = 1;
  config->has_main_input = false;
  config->main_input_channel_count = 0;
  config->main_input_port_type = "";
  config->has_main_output = true;
  config->main_output_channel_count = 2;
  config->main_output_port_type = CLAP_PORT_STEREO;
  return true;
}

bool ports_config_select(const clap_plugin_t*, clap_id id) { return id == 0; }

const clap_plugin_audio_ports_config_t kAudioPortsConfig = {ports_config_count, ports_config_get,
                                                            ports_config_select};

// -- note ports --

uint32_t note_ports_count(const clap_plugin_t*, bool is_input) { return is_input ? 1 : 0; }

bool note_ports_get(const clap_plugin_t*, uint32_t index, bool is_input, clap_note_port_info_t* info) {
  if (!is_input || index != 0 || !info) return false;
  *info = {};
  info->id = 0;
  info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
  info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
  copy_text(info->name, sizeof(info->name), "Note Input");
  return true;
}

const clap_plugin_note_ports_t kNotePorts = {note_ports_count, note_ports_get};

// -- params --

uint32_t params_count(const clap_plugin_t* p) {
  Instance* in = self(p);
  return in ? in->hooks->param_count() : 0;
}

bool params_get_info(const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) {
  Instance* in = self(p);
  if (!in || !info) return false;
  try {
    HostParamInfo pi;
    if (!in->hooks->param_info(index, pi)) return false;
    *info = {};
    info->id = pi.id;
    info->flags = pi.flags;
    info->cookie = nullptr;
    copy_text(info->name, sizeof(info->name), pi.name);
    copy_text(info->module, sizeof(info->module), pi.module);
    info->min_value = pi.min_value;
    info->max_value = pi.max_value;
    info->default_value = pi.default_value;
    return true;
  } catch (...) {
    return false;
  }
}

bool params_get_value(const clap_plugin_t* p, clap_id id, double* out) {
  Instance* in = self(p);
  return in && out && in->hooks->param_value(id, *out);
}

bool params_value_to_text(const clap_plugin_t* p, clap_id id, double value, char* buffer, uint32_t capacity) {
  Instance* in = self(p);
  if (!in || !buffer || capacity == 0) return false;
  try {
    std::string text;
    if (!in->hooks->param_value_to_text(id, value, text)) return false;
    copy_text(buffer, capacity, text);
    return true;
  } catch (...) {
    return false;
  }
}

bool params_text_to_value(const clap_plugin_t* p, clap_id id, const char* text, double* out) {
  Instance* in = self(p);
  if (!in || !text || !out) return false;
  try {
    return in->hooks->param_text_to_value(id, text, *out);
  } catch (...) {
    return false;
  }
}

void params_flush(const clap_plugin_t* p, const clap_input_events_t* events, const clap_output_events_t* out) {
  Instance* in = self(p);
  if (!in) return;
  if (events && events->get) {
    // Parameter values and modulations are applied as in a process call; note events are dropped.
    const uint32_t count = events->size ? events->size(events) : 0;
    for (uint32_t i = 0; i < count; ++i) {
      const clap_event_header_t* h = events->get(events, i);
      if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
      if (h->type == CLAP_EVENT_PARAM_VALUE) {
        if (const auto* e = as<clap_event_param_value_t>(*h)) in->hooks->param_set_from_host(e->param_id, e->value);
      } else if (h->type == CLAP_EVENT_PARAM_MOD) {
        if (const auto* e = as<clap_event_param_mod_t>(*h)) in->hooks->param_modulate_from_host(e->param_id, e->amount);
      }
    }
  }
  write_editor_changes(*in, out);
}

const clap_plugin_params_t kParams = {params_count,         params_get_info,      params_get_value,
                                      params_value_to_text, params_text_to_value, params_flush};

// -- latency, tail, render, remote controls --

uint32_t latency_get(const clap_plugin_t* p) {
  Instance* in = self(p);
  return in && in->latency ? *in->latency : 0;
}
const clap_plugin_latency_t kLatency = {latency_get};

uint32_t tail_get(const clap_plugin_t* p) {
  Instance* in = self(p);
  return in ? clap_tail(in->hooks->tail_samples()) : 0;
}
const clap_plugin_tail_t kTail = {tail_get};

bool render_hard_realtime(const clap_plugin_t*) { return false; }
bool render_set(const clap_plugin_t* p, clap_plugin_render_mode mode) {
  Instance* in = self(p);
  if (!in) return false;
  in->offline = mode == CLAP_RENDER_OFFLINE;
  return true;
}
const clap_plugin_render_t kRender = {render_hard_realtime, render_set};

uint32_t remote_count(const clap_plugin_t*) { return 0; }
bool remote_get(const clap_plugin_t*, uint32_t, clap_remote_controls_page_t*) { return false; }
const clap_plugin_remote_controls_t kRemoteControls = {remote_count, remote_get};

// -- state --

// The host's streams as the framework's byte sink and source.
class HostSink final : public framework::ByteSink {
 public:
  explicit HostSink(const clap_ostream_t& s) : s_(s) {}
  int64_t write(const void* data, uint64_t size) override { return s_.write(&s_, data, size); }

 private:
  const clap_ostream_t& s_;
};

class HostSource final : public framework::ByteSource {
 public:
  explicit HostSource(const clap_istream_t& s) : s_(s) {}
  int64_t read(void* data, uint64_t size) override { return s_.read(&s_, data, size); }

 private:
  const clap_istream_t& s_;
};

bool state_save(const clap_plugin_t* p, const clap_ostream_t* stream) {
  Instance* in = self(p);
  if (!in || !stream || !stream->write) return false;
  try {
    HostSink sink(*stream);
    return in->hooks->save_state(sink);
  } catch (...) {
    return false;
  }
}

// After a restore that changed the saved editor size, an open editor asks the host for that size.
void request_restored_editor_size(Instance& in, framework::WindowSize before) {
  if (!in.editor || !in.editor->is_open() || !in.host_gui || !in.host_gui->request_resize) return;
  const auto& window_state = in.editor->editor_state();
  if (!window_state || window_state->requested_size()) return;
  const framework::WindowSize size = window_state->size();
  if (size == before) return;
  const double scale = in.editor->scale();
  in.host_gui->request_resize(in.host, static_cast<uint32_t>(std::lround(size.width * scale)),
                              static_cast<uint32_t>(std::lround(size.height * scale)));
}

// A restore never waits for the audio thread: while the plug-in is active, what only the audio thread
// may change is installed by it at the start of its next block. The host asked for the restore and
// reads the restored values itself, so nothing is announced to it: a host takes a values rescan (or a
// value event) for a change the user made, and a project that was only opened would show as edited.
bool state_load(const clap_plugin_t* p, const clap_istream_t* stream) {
  Instance* in = self(p);
  if (!in || !stream || !stream->read) return false;
  try {
    in->handoff.collect();
    const auto& window_state = in->editor ? in->editor->editor_state() : nullptr;
    const framework::WindowSize size_before = window_state ? window_state->size() : framework::WindowSize{};
    HostSource source(*stream);
    if (in->active) {
      std::unique_ptr<PreparedState> prepared;
      if (!in->hooks->load_state_while_active(source, prepared)) return false;
      if (prepared) in->handoff.post(std::move(prepared));
    } else if (!in->hooks->load_state(source)) {
      return false;
    }
    request_restored_editor_size(*in, size_before);
    return true;
  } catch (...) {
    return false;
  }
}

const clap_plugin_state_t kState = {state_save, state_load};

// -- gui: the editor embedded in the host's X11 window, driven by the host's timer --

constexpr uint32_t kGuiTimerMs = 16;

bool x11_embedded(const char* api, bool is_floating) {
  return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !is_floating;
}

void close_gui(Instance& in) {
  // A drag the window's close cuts short ends here, with the value last sent; the host takes the ends
  // at its next process call, or at the flush asked for when it is not processing.
  if (in.timer_id) {
    in.host_timer->unregister_timer(in.host, *in.timer_id);
    in.timer_id.reset();
  }
  if (in.watched_fd) {
    if (in.host_fd && in.host_fd->unregister_fd) in.host_fd->unregister_fd(in.host, *in.watched_fd);
    in.watched_fd.reset();
  }
  if (in.editor) in.editor->close();
  in.hooks->end_editor_gestures();
  if (in.hooks->editor_changes_pending() && in.host_params && in.host_params->request_flush)
    in.host_params->request_flush(in.host);
  in.gui_created = false;
}

bool gui_is_api_supported(const clap_plugin_t* p, const char* api, bool is_floating) {
  const Instance* in = self(p);
  return in && in->editor && x11_embedded(api, is_floating);
}

bool gui_get_preferred_api(const clap_plugin_t* p, const char** api, bool* is_floating) {
  const Instance* in = self(p);
  if (!in || !in->editor || !api || !is_floating) return false;
  *api = CLAP_WINDOW_API_X11;
  *is_floating = false;
  return true;
}

// The host's timer drives the window; its descriptor watch, where it has one, wakes the editor for
// input between ticks. Asked again at each creation: some hosts answer only once they show editors.
bool host_can_drive_editor(Instance& in) {
  if (!in.host_timer) in.host_timer = host_ext<clap_host_timer_support_t>(in.host, CLAP_EXT_TIMER_SUPPORT);
  if (!in.host_fd) in.host_fd = host_ext<clap_host_posix_fd_support_t>(in.host, CLAP_EXT_POSIX_FD_SUPPORT);
  if (!in.host_gui) in.host_gui = host_ext<clap_host_gui_t>(in.host, CLAP_EXT_GUI);
  return in.host_timer && in.host_timer->register_timer && in.host_timer->unregister_timer;
}

bool gui_create(const clap_plugin_t* p, const char* api, bool is_floating) {
  Instance* in = self(p);
  if (!in || !in->editor || in->gui_created || !x11_embedded(api, is_floating)) return false;
  if (!host_can_drive_editor(*in)) {
    fw::log::warn("quillora_v2::editor", "the host offers no timer to drive the editor with");
    return false;
  }
  // No window yet: it is made inside the host's window at set_parent.
  in->gui_created = true;
  return true;
}

void gui_destroy(const clap_plugin_t* p) {
  if (Instance* in = self(p)) close_gui(*in);
}

bool gui_set_scale(const clap_plugin_t* p, double scale) {
  Instance* in = self(p);
  return in && in->gui_created && in->editor->set_scale(scale);
}

bool gui_get_size(const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
  Instance* in = self(p);
  if (!in || !in->gui_created || !width || !height) return false;
  const framework::WindowSize size = in->editor->editor_state()->size();
  *width = static_cast<uint32_t>(std::lround(size.width * in->editor->scale()));
  *height = static_cast<uint32_t>(std::lround(size.height * in->editor->scale()));
  return true;
}

bool gui_can_resize(const clap_plugin_t*) { return false; }
// The host never resizes the window (the editor's own corner asks it to), so neither direction is free.
bool gui_get_resize_hints(const clap_plugin_t* p, clap_gui_resize_hints_t* hints) {
  const Instance* in = self(p);
  if (!in || !in->editor || !hints) return false;
  *hints = {};
  hints->can_resize_horizontally = false;
  hints->can_resize_vertically = false;
  hints->preserve_aspect_ratio = false;
  return true;
}
bool gui_adjust_size(const clap_plugin_t*, uint32_t*, uint32_t*) { return false; }

bool gui_set_size(const clap_plugin_t* p, uint32_t width, uint32_t height) {
  uint32_t w = 0, h = 0;
  return gui_get_size(p, &w, &h) && w == width && h == height;
}

bool gui_set_parent(const clap_plugin_t* p, const clap_window_t* window) {
  Instance* in = self(p);
  if (!in || !in->gui_created || !window || !window->api || std::strcmp(window->api, CLAP_WINDOW_API_X11) != 0 ||
      in->editor->is_open())
    return false;
  framework::ParamGestures* gestures = in->hooks->editor_gestures();
  if (!gestures) return false;
  try {
    if (!in->editor->open(window->x11, *gestures).ok()) return false;
  } catch (...) {
    in->editor->close();
    return false;
  }
  clap_id timer = CLAP_INVALID_ID;
  if (!in->host_timer->register_timer(in->host, kGuiTimerMs, &timer)) {
    in->editor->close();
    return false;
  }
  in->timer_id = timer;
  const int fd = in->editor->window() ? in->editor->window()->connection_fd() : -1;
  if (fd >= 0 && in->host_fd && in->host_fd->register_fd &&
      in->host_fd->register_fd(in->host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
    in->watched_fd = fd;
  return true;
}

bool gui_set_transient(const clap_plugin_t*, const clap_window_t*) { return false; }
void gui_suggest_title(const clap_plugin_t*, const char*) {}

bool gui_show(const clap_plugin_t* p) {
  Instance* in = self(p);
  // The child window is mapped when it is made.
  if (!in || !in->editor || !in->editor->is_open()) return false;
  in->editor->set_paused(false);
  return true;
}

bool gui_hide(const clap_plugin_t* p) {
  Instance* in = self(p);
  if (!in || !in->editor || !in->editor->is_open()) return false;
  in->editor->set_paused(true);
  return true;
}

const clap_plugin_gui_t kGui = {gui_is_api_supported, gui_get_preferred_api, gui_create,       gui_destroy,
                                gui_set_scale,        gui_get_size,          gui_can_resize,   gui_get_resize_hints,
                                gui_adjust_size,      gui_set_size,          gui_set_parent,   gui_set_transient,
                                gui_suggest_title,    gui_show,              gui_hide};

// One editor tick, or at a wake of the watched connection only the input it brought (drawn at the next
// tick, so that a stream of events costs no frames); parameter changes it made are handed to the host at
// its next flush.
void editor_tick(Instance& in, bool input_only = false) {
  if (!in.editor || !in.editor->is_open()) return;
  try {
    if (input_only)
      in.editor->take_input();
    else
      in.editor->tick();
  } catch (...) {
    // A pass that failed may have left the editor half-updated: report it and take the window down,
    // telling the host that it is gone.
    fw::log::report_current_exception();
    close_gui(in);
    if (in.host_gui && in.host_gui->closed) in.host_gui->closed(in.host, true);
    return;
  }
  if (in.hooks->editor_changes_pending() && in.host_params && in.host_params->request_flush)
    in.host_params->request_flush(in.host);
}

void timer_on_timer(const clap_plugin_t* p, clap_id timer_id) {
  Instance* in = self(p);
  if (in && in->timer_id == timer_id) editor_tick(*in);
}
const clap_plugin_timer_support_t kTimerSupport = {timer_on_timer};

void fd_on_fd(const clap_plugin_t* p, int fd, clap_posix_fd_flags_t) {
  Instance* in = self(p);
  if (in && in->watched_fd == fd) editor_tick(*in, true);
}
const clap_plugin_posix_fd_support_t kPosixFdSupport = {fd_on_fd};

// -- extension lookup --

const void* plugin_get_extension(const clap_plugin_t* p, const char* id) {
  const Instance* in = self(p);
  if (!in || !id) return nullptr;
  if (std::strcmp(id, CLAP_EXT_GUI) == 0 && !in->editor) return nullptr;
  struct Entry {
    const char* id;
    const void* table;
  };
  static const Entry kEntries[] = {
      {CLAP_EXT_AUDIO_PORTS_CONFIG, &kAudioPortsConfig},
      {CLAP_EXT_AUDIO_PORTS, &kAudioPorts},
      {CLAP_EXT_GUI, &kGui},
      {CLAP_EXT_LATENCY, &kLatency},
      {CLAP_EXT_NOTE_PORTS, &kNotePorts},
      {CLAP_EXT_PARAMS, &kParams},
      {CLAP_EXT_POSIX_FD_SUPPORT, &kPosixFdSupport},
      {CLAP_EXT_REMOTE_CONTROLS, &kRemoteControls},
      {CLAP_EXT_RENDER, &kRender},
      {CLAP_EXT_STATE, &kState},
      {CLAP_EXT_TAIL, &kTail},
      {CLAP_EXT_TIMER_SUPPORT, &kTimerSupport},
  };
  for (const auto& e : kEntries) {
    if (std::strcmp(e.id, id) == 0) return e.table;
  }
  return nullptr;
}

void plugin_on_main_thread(const clap_plugin_t* p) {
  if (Instance* in = self(p)) in->handoff.collect();
}

}  // namespace

const clap_plugin_t* create_instance(const clap_host_t* host, const clap_plugin_descriptor_t* desc,
                                     std::unique_ptr<PluginHooks> hooks) {
  if (!host || !hooks) return nullptr;
  auto* in = new Instance;
  in->host = host;
  in->hooks = std::move(hooks);
  in->plugin.desc = desc;
  in->plugin.plugin_data = in;
  in->plugin.init = plugin_init;
  in->plugin.destroy = plugin_destroy;
  in->plugin.activate = plugin_activate;
  in->plugin.deactivate = plugin_deactivate;
  in->plugin.start_processing = plugin_start_processing;
  in->plugin.stop_processing = plugin_stop_processing;
  in->plugin.reset = plugin_reset;
  in->plugin.process = plugin_process;
  in->plugin.get_extension = plugin_get_extension;
  in->plugin.on_main_thread = plugin_on_main_thread;
  return &in->plugin;
}

}  // namespace qlr::fw::clap
