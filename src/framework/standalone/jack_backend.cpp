// The JACK back-end: a client with "out_left", "out_right" and "midi_in", connected to the server's
// physical playback ports. JACK decides rate and period; a callback longer than the period the plug-in
// was prepared for is rendered in pieces. Every voice is released when events may have been lost: a
// source left "midi_in", or the clock skipped. When the server dies the back-end says so, plays on at
// real time without sound, and rejoins the server when it is back.

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "framework/log/log.hpp"
#include "framework/standalone/backend.hpp"
#include "framework/standalone/device_lists.hpp"
#include "framework/standalone/jack_api.hpp"
#include "framework/standalone/pacing.hpp"

namespace qlr::fw::standalone {

namespace jack {

namespace {

void to_debug_log(const char* text) { log::debug("quillora_v2::standalone", text ? text : ""); }

template <typename F>
bool bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

Api load() {
  Api api;
  void* lib = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return api;
  const bool complete =
      bind(lib, "jack_client_open", api.client_open) && bind(lib, "jack_client_close", api.client_close) &&
      bind(lib, "jack_get_sample_rate", api.get_sample_rate) &&
      bind(lib, "jack_get_buffer_size", api.get_buffer_size) &&
      bind(lib, "jack_port_register", api.port_register) &&
      bind(lib, "jack_port_get_buffer", api.port_get_buffer) && bind(lib, "jack_port_name", api.port_name) &&
      bind(lib, "jack_set_process_callback", api.set_process_callback) &&
      bind(lib, "jack_on_shutdown", api.on_shutdown) && bind(lib, "jack_activate", api.activate) &&
      bind(lib, "jack_deactivate", api.deactivate) && bind(lib, "jack_connect", api.connect) &&
      bind(lib, "jack_get_ports", api.get_ports) && bind(lib, "jack_free", api.free) &&
      bind(lib, "jack_midi_get_event_count", api.midi_get_event_count) &&
      bind(lib, "jack_midi_event_get", api.midi_event_get);
  if (!complete) {
    dlclose(lib);
    return Api{};
  }
  // The library's chatter goes to the log's debug level; our own messages say what matters.
  bind(lib, "jack_port_type_get_buffer_size", api.port_type_get_buffer_size);
  bind(lib, "jack_set_port_connect_callback", api.set_port_connect_callback);
  bind(lib, "jack_port_by_id", api.port_by_id);
  bind(lib, "jack_last_frame_time", api.last_frame_time);
  if (bind(lib, "jack_set_error_function", api.set_error_function)) api.set_error_function(&to_debug_log);
  if (bind(lib, "jack_set_info_function", api.set_info_function)) api.set_info_function(&to_debug_log);
  return api;  // the library stays loaded for the life of the process
}

}  // namespace

const Api* load_api() {
  static const Api api = load();
  return api.client_open ? &api : nullptr;
}

size_t midi_events_per_period(size_t bytes) noexcept {
  return (bytes > 0 ? bytes : DEFAULT_MIDI_BUFFER_BYTES) / MIN_MIDI_EVENT_BYTES;
}

}  // namespace jack

namespace {

constexpr char LOG_TARGET[] = "quillora_v2::standalone";
constexpr char CLIENT_NAME[] = "Quillora V2";

/// The port names of `flags`, or nothing.
std::vector<std::string> port_names(const jack::Api& api, jack::Client* client, const char* type,
                                    unsigned long flags) {
  std::vector<std::string> names;
  const char** ports = api.get_ports(client, nullptr, type, flags);
  if (!ports) return names;
  for (const char** p = ports; *p; ++p) names.emplace_back(*p);
  api.free(ports);
  return names;
}

class JackBackend final : public AudioBackend {
 public:
  JackBackend(const jack::Api& api, jack::Client* client, const RunnerOptions& options)
      : api_(api), client_(client), options_(options) {
    rate_ = api_.get_sample_rate(client);
    period_ = std::clamp<uint32_t>(api_.get_buffer_size(client), 1, MAX_PERIOD_SIZE);
    size_midi_slots(client);
    RunnerOptions stand_in = options;
    stand_in.sample_rate = rate_;
    stand_in.period_size = period_;
    stand_in_ = open_silent_backend(stand_in);
  }
  ~JackBackend() override {
    stop();
    if (jack::Client* client = client_.load(std::memory_order_acquire)) api_.client_close(client);
  }

  /// Registers the client's ports. [main-thread]
  Result<void> register_ports() { return register_ports(client_.load(std::memory_order_acquire)); }

  std::string_view name() const override { return "JACK"; }
  uint32_t sample_rate() const override { return rate_; }
  uint32_t max_period() const override { return period_; }
  std::string notice() const override { return notice_.get(); }

  Result<void> start(AudioCallback& callback) override {
    if (active_) return {};
    callback_ = &callback;
    release_first_.aim(callback);
    if (auto r = activate(); !r) return r;
    active_ = true;
    watching_.store(true, std::memory_order_release);
    watcher_ = std::thread([this] {
      log::set_thread_name("qlr2-jack-watch");
      log::run_guarded([this] { watch(); });
    });
    return {};
  }

  void stop() override {
    if (!active_) return;
    watching_.store(false, std::memory_order_release);
    wake_.ring();
    watcher_.join();
    stand_in_->stop();
    jack::Client* client = client_.load(std::memory_order_acquire);
    if (client && !server_gone_.load(std::memory_order_acquire)) api_.deactivate(client);
    active_ = false;
  }

 private:
  /// The ports of `client`, registered before the client is handed over.
  Result<void> register_ports(jack::Client* client) {
    left_ = api_.port_register(client, "out_left", jack::AUDIO_TYPE, jack::PORT_IS_OUTPUT, 0);
    right_ = api_.port_register(client, "out_right", jack::AUDIO_TYPE, jack::PORT_IS_OUTPUT, 0);
    jack::Port* midi = api_.port_register(client, "midi_in", jack::MIDI_TYPE, jack::PORT_IS_INPUT, 0);
    midi_.store(midi, std::memory_order_release);
    if (!left_ || !right_ || !midi) return fail("JACK: the client's ports cannot be registered");
    return {};
  }

  /// Room for every event a MIDI port can bring in one period, made here, off the audio thread.
  void size_midi_slots(jack::Client* client) {
    const size_t bytes = api_.port_type_get_buffer_size
                             ? api_.port_type_get_buffer_size(client, jack::MIDI_TYPE)
                             : jack::DEFAULT_MIDI_BUFFER_BYTES;
    slots_.resize(jack::midi_events_per_period(bytes));
    events_ = std::make_unique<NoteEventStore>(slots_);
  }

  Result<void> activate() {
    jack::Client* client = client_.load(std::memory_order_acquire);
    api_.set_process_callback(client, &JackBackend::process_entry, this);
    api_.on_shutdown(client, &JackBackend::shutdown_entry, this);
    if (api_.set_port_connect_callback)
      api_.set_port_connect_callback(client, &JackBackend::connect_entry, this);
    clock_known_ = false;
    if (api_.activate(client) != 0) return fail("JACK: the client cannot be activated");
    connect_ports(client);
    return {};
  }

  void connect_ports(jack::Client* client) {
    const auto playback =
        port_names(api_, client, jack::AUDIO_TYPE, jack::PORT_IS_PHYSICAL | jack::PORT_IS_INPUT);
    if (playback.size() >= 1) api_.connect(client, api_.port_name(left_), playback[0].c_str());
    if (playback.size() >= 2) api_.connect(client, api_.port_name(right_), playback[1].c_str());
    if (!options_.connect_jack_midi_input) return;
    std::vector<std::string> sources;
    if (options_.jack_midi_source) {
      sources.push_back(*options_.jack_midi_source);
    } else {
      sources = port_names(api_, client, jack::MIDI_TYPE, jack::PORT_IS_PHYSICAL | jack::PORT_IS_OUTPUT);
    }
    const char* midi_in = api_.port_name(midi_.load(std::memory_order_acquire));
    for (const std::string& source : sources) {
      if (api_.connect(client, source.c_str(), midi_in) != 0)
        log::warn(LOG_TARGET, "JACK: cannot connect the MIDI source \"" + source + "\"");
    }
  }

  /// The back-end's watch thread, until stop(): when the server dies, says so, plays on into nothing with
  /// every voice released, and rejoins the server once a second as soon as it is back at the same
  /// rate.
  void watch() {
    bool told_rate = false;
    while (watching_.load(std::memory_order_acquire)) {
      if (server_gone_.load(std::memory_order_acquire)) {
        if (client_.load(std::memory_order_acquire)) {
          lost_server();
        } else if (rejoin(told_rate)) {
          told_rate = false;
        }
      }
      wake_.sleep_until(add_ns(monotonic_now(), 1'000'000'000));
      wake_.clear();
    }
  }

  void lost_server() {
    notice_.set(SERVER_STOPPED);
    tell(std::string("JACK: ") + SERVER_STOPPED + "; playing on without sound until it is back");
    // The library has left the client; closing it frees what is left. Its notifications, until the
    // close ends them, find no client.
    api_.client_close(client_.exchange(nullptr, std::memory_order_acq_rel));
    release_first_.release();
    (void)stand_in_->start(release_first_);
  }

  bool rejoin(bool& told_rate) {
    int status = 0;
    jack::Client* client = api_.client_open(CLIENT_NAME, jack::NO_START_SERVER, &status);
    if (!client) return false;
    const uint32_t rate = api_.get_sample_rate(client);
    if (rate != rate_) {
      if (!told_rate)
        tell("JACK: the audio server is back at " + std::to_string(rate) + " Hz; the standalone runs at " +
             std::to_string(rate_) + " Hz and rejoins it at that rate");
      told_rate = true;
      api_.client_close(client);
      return false;
    }
    if (auto ports = register_ports(client); !ports) {
      tell(ports.error());
      api_.client_close(client);
      return false;
    }
    size_midi_slots(client);
    // Handed over whole: whoever finds the client finds its ports.
    client_.store(client, std::memory_order_release);
    // One thread renders at a time: the stand-in ends before the server's thread begins.
    stand_in_->stop();
    server_gone_.store(false, std::memory_order_release);
    if (auto active = activate(); !active) {
      tell(active.error());
      server_gone_.store(true, std::memory_order_release);
      return false;
    }
    notice_.set({});
    tell("JACK: rejoined the audio server");
    return true;
  }

  static int process_entry(jack::nframes_t frames, void* arg) {
    static_cast<JackBackend*>(arg)->process(frames);
    return 0;
  }
  static void shutdown_entry(void* arg) {
    auto* self = static_cast<JackBackend*>(arg);
    self->server_gone_.store(true, std::memory_order_release);
    self->wake_.ring();
  }
  /// On the library's notification thread: a source that leaves the MIDI input takes the note-offs
  /// of what it holds with it.
  static void connect_entry(jack::PortId a, jack::PortId b, int connect, void* arg) {
    auto* self = static_cast<JackBackend*>(arg);
    if (connect || !self->api_.port_by_id) return;
    jack::Client* client = self->client_.load(std::memory_order_acquire);
    if (!client) return;  // the server is gone, and every voice released with it
    const jack::Port* ours = self->midi_.load(std::memory_order_acquire);
    for (const jack::PortId id : {a, b}) {
      const jack::Port* port = self->api_.port_by_id(client, id);
      if (port == ours || (port && std::strcmp(self->api_.port_name(port), self->api_.port_name(ours)) == 0))
        self->source_left_.store(true, std::memory_order_release);
    }
  }

  /// Whether events may have been lost since the last period: a source left, or the clock went on
  /// without this client (its process stood still while the sources played on). A slip of a cycle
  /// or two, forward or back, is what a loaded server does at an xrun, with every client at once:
  /// the sources lose nothing then, and the notes play on. [audio-thread]
  bool events_lost(jack::nframes_t frames) noexcept {
    bool lost = source_left_.exchange(false, std::memory_order_acq_rel);
    if (api_.last_frame_time) {
      const jack::nframes_t now = api_.last_frame_time(client_.load(std::memory_order_acquire));
      const auto skipped = static_cast<int32_t>(now - expected_frame_time_);
      const int64_t stall = std::max<int64_t>(2 * static_cast<int64_t>(frames), rate_ / 20);
      if (clock_known_ && skipped > stall) lost = true;
      expected_frame_time_ = now + frames;
      clock_known_ = true;
    }
    return lost;
  }

  void process(jack::nframes_t frames) noexcept {
    auto* left = static_cast<float*>(api_.port_get_buffer(left_, frames));
    auto* right = static_cast<float*>(api_.port_get_buffer(right_, frames));
    void* midi = api_.port_get_buffer(midi_.load(std::memory_order_relaxed), frames);
    events_->clear();
    if (events_lost(frames)) events_->push(all_notes_off());
    const uint32_t n = midi ? api_.midi_get_event_count(midi) : 0;
    for (uint32_t i = 0; i < n; ++i) {
      jack::MidiEvent e{};
      if (api_.midi_event_get(&e, midi, i) != 0) continue;
      if (auto ev = parse_midi_message({e.buffer, e.size}, e.time)) events_->push(*ev);
    }
    render_in_pieces(*callback_, left, right, frames, period_, events_->events());
  }

  const jack::Api& api_;
  /// The client and its MIDI input, read by the library's notification thread; null while the server
  /// is away. The watch thread hands a new one over with its ports registered.
  std::atomic<jack::Client*> client_;
  RunnerOptions options_;
  uint32_t rate_ = 0;
  uint32_t period_ = 0;
  jack::Port* left_ = nullptr;
  jack::Port* right_ = nullptr;
  std::atomic<jack::Port*> midi_{nullptr};
  AudioCallback* callback_ = nullptr;
  bool active_ = false;
  std::atomic<bool> server_gone_{false};
  std::atomic<bool> source_left_{false};
  bool clock_known_ = false;
  jack::nframes_t expected_frame_time_ = 0;
  /// The period's events: room for all a port can hold, and should a server give more, passing values
  /// give way to notes and a lost note releases every voice.
  std::vector<NoteEvent> slots_;
  std::unique_ptr<NoteEventStore> events_;
  /// While the server is away: real time without sound, and the thread that waits for the server.
  std::unique_ptr<AudioBackend> stand_in_;
  ReleaseFirst release_first_;
  BackendNotice notice_;
  Wake wake_;
  std::atomic<bool> watching_{false};
  std::thread watcher_;
};

}  // namespace

Result<std::unique_ptr<AudioBackend>> open_jack_backend(const RunnerOptions& options) {
  const jack::Api* api = jack::load_api();
  if (!api) return fail("JACK: the client library libjack.so.0 is not installed");
  return open_jack_backend(*api, options);
}

Result<std::unique_ptr<AudioBackend>> open_jack_backend(const jack::Api& api, const RunnerOptions& options) {
  int status = 0;
  jack::Client* client = api.client_open(CLIENT_NAME, jack::NO_START_SERVER, &status);
  if (!client) return fail("JACK: no JACK server is running");
  auto backend = std::make_unique<JackBackend>(api, client, options);
  if (auto r = backend->register_ports(); !r) return std::move(r).take_error();
  if (backend->sample_rate() != options.sample_rate)
    log::info(LOG_TARGET, "JACK runs at " + std::to_string(backend->sample_rate()) + " Hz");
  return std::unique_ptr<AudioBackend>(std::move(backend));
}

std::vector<std::string> list_jack_ports(unsigned long direction) {
  const jack::Api* api = jack::load_api();
  if (!api) return {};
  int status = 0;
  jack::Client* client = api->client_open("Quillora V2 listing", jack::NO_START_SERVER, &status);
  if (!client) return {};
  auto names = port_names(*api, client, jack::AUDIO_TYPE, jack::PORT_IS_PHYSICAL | direction);
  api->client_close(client);
  return names;
}

}  // namespace qlr::fw::standalone
