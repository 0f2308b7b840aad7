/*
 * Lists the sequencer ports that can feed the live input and turns the events of an opened one
 * into raw MIDI bytes. One query client, shared by the back-end and its connections, answers
 * listing and subscription questions, while each opened port gets a second client that carries its
 * events. On that path a reader thread polls, drains the sequencer, converts each event and calls
 * the live input. Closing writes to an eventfd, joins the thread, and only then releases the
 * descriptor, the client and the callback.
 */
#include "core_standalone/alsa_midi.hpp"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "core/standalone_mode.hpp"
#include "core_standalone/standalone_cli.hpp"
#include "framework/log/log.hpp"

namespace qlr::core {

namespace {

// Both bits are needed: events arrive through a subscription, which the read bit alone does not
// permit.
constexpr unsigned READABLE = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;

/// The event kinds the live input plays or at least looks at; the sequencer drops all others.
constexpr std::array<snd_seq_event_type_t, 7> CHANNEL_EVENTS{
    SND_SEQ_EVENT_NOTEON,    SND_SEQ_EVENT_NOTEOFF,   SND_SEQ_EVENT_KEYPRESS, SND_SEQ_EVENT_CONTROLLER,
    SND_SEQ_EVENT_PGMCHANGE, SND_SEQ_EVENT_CHANPRESS, SND_SEQ_EVENT_PITCHBEND};

/// Errors are reported as texts of our own; the library's printing to standard error is not wanted.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

std::string alsa_text(std::string_view what, int err) { return std::string(what) + ": " + snd_strerror(err); }

struct SeqCloser {
  void operator()(snd_seq_t* seq) const noexcept { snd_seq_close(seq); }
};
using SeqPtr = std::unique_ptr<snd_seq_t, SeqCloser>;

// Non-blocking mode is what drain() depends on: it reads until -EAGAIN, and a blocking client
// would hold the thread inside the read, where the wake descriptor cannot reach it.
Result<SeqPtr> open_sequencer(int streams) {
  // Set before the open, so that a failing open already prints nothing.
  snd_lib_error_set_handler(&quiet_alsa_errors);
  snd_seq_t* seq = nullptr;
  if (const int err = snd_seq_open(&seq, "default", streams, SND_SEQ_NONBLOCK); err < 0)
    return fail(alsa_text("the ALSA sequencer cannot be opened", err));
  SeqPtr owned(seq);
  snd_seq_set_client_name(seq, LIVE_MIDI_CLIENT_NAME);
  return owned;
}

struct SeqPort {
  std::string name;
  snd_seq_addr_t address{};
};

/// The readable ports in the sequencer's order.
std::vector<SeqPort> enumerate_ports(snd_seq_t* seq) {
  std::vector<SeqPort> ports;
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  // The query returns the next client above the given number, so -1 makes the walk begin at client
  // 0.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == SND_SEQ_CLIENT_SYSTEM) continue;
    snd_seq_port_info_set_client(port, id);
    // The port walk starts afresh for each client.
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      // Comparing with the whole mask demands both bits; a mere non-zero test would let a port
      // through that has just one of them.
      if ((caps & READABLE) != READABLE || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
      const char* client_name = snd_seq_client_info_get_name(client);
      const char* port_name = snd_seq_port_info_get_name(port);
      if (!client_name || !port_name) continue;
      // Name and address are copied out, because the next query overwrites both info structures
      // and they live on this function's stack.
      ports.push_back({alsa_midi_port_name(client_name, port_name), *snd_seq_port_info_get_addr(port)});
    }
  }
  return ports;
}

/// The sequencer client through which ports are listed, opened on first use and kept. Used under the
/// live input's mutex only.
class SeqQuery {
 public:
  Result<std::vector<SeqPort>> ports() {
    if (Result<void> opened = open(); !opened) return std::move(opened).take_error();
    return enumerate_ports(seq_.get());
  }

  /// Whether `sender` still feeds `dest`. The sequencer drops a subscription when its port goes away,
  /// even if a port comes back at the same address.
  bool subscribed(const snd_seq_addr_t& sender, const snd_seq_addr_t& dest) {
    // Without a query client nothing can be confirmed, so the answer is no.
    if (!open()) return false;
    snd_seq_port_subscribe_t* sub = nullptr;
    snd_seq_port_subscribe_alloca(&sub);
    snd_seq_port_subscribe_set_sender(sub, &sender);
    snd_seq_port_subscribe_set_dest(sub, &dest);
    return snd_seq_get_port_subscription(seq_.get(), sub) == 0;
  }

 private:
  // A failed attempt leaves seq_ empty, so the next call tries again; a sequencer that appears
  // later is then found.
  Result<void> open() {
    if (seq_) return {};
    Result<SeqPtr> opened = open_sequencer(SND_SEQ_OPEN_OUTPUT);
    if (!opened) return std::move(opened).take_error();
    seq_ = std::move(*opened);
    return {};
  }

  SeqPtr seq_;
};

/// An open input: its own sequencer client subscribed to the source port, read by a thread of its own.
class AlsaMidiConnection final : public MidiConnection {
 public:
  // The thread starts as the last step, when everything read_events() uses is in place. own_ reads
  // the client number from `seq` before seq_ takes it over. Members are initialised in the order
  // of their declaration, so own_ must stay declared above seq_.
  AlsaMidiConnection(std::shared_ptr<SeqQuery> query, snd_seq_addr_t source, SeqPtr seq, int port,
                     int wake_fd, std::unique_ptr<LiveMidiCallback> callback)
      : query_(std::move(query)),
        source_(source),
        own_{static_cast<unsigned char>(snd_seq_client_id(seq.get())), static_cast<unsigned char>(port)},
        seq_(std::move(seq)),
        wake_fd_(wake_fd),
        callback_(std::move(callback)) {
    const int count = snd_seq_poll_descriptors_count(seq_.get(), POLLIN);
    // One slot more than the sequencer asks for, kept for the wake descriptor.
    fds_.resize(static_cast<std::size_t>(std::max(count, 0)) + 1);
    const int filled =
        snd_seq_poll_descriptors(seq_.get(), fds_.data(), static_cast<unsigned>(count), POLLIN);
    // Trimmed to the slots really filled: with one sequencer descriptor the size is 2, index 0 the
    // sequencer and index 1 the wake descriptor. read_events() relies on the wake descriptor being
    // last.
    fds_.resize(static_cast<std::size_t>(std::max(filled, 0)) + 1);
    fds_.back() = pollfd{wake_fd_, POLLIN, 0};
    reader_ = std::thread([this] {
      fw::log::set_thread_name("midi-in");
      fw::log::run_guarded([this] { read_events(); });
    });
  }

  // The order matters: the thread polls wake_fd_ until it returns, so the descriptor is closed
  // after the join. seq_ and callback_ go later still, as members, when nobody reads them any
  // more. If the thread has already stopped on an error, the join returns at once.
  ~AlsaMidiConnection() override {
    const std::uint64_t one = 1;
    // eventfd writes of 8 bytes cannot be partial; a failure would leave the thread waiting forever.
    if (::write(wake_fd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one))
      fw::log::panic("cannot wake the MIDI input thread");
    reader_.join();
    ::close(wake_fd_);
  }

  bool midi_port_exists() override {
    Result<std::vector<SeqPort>> ports = query_->ports();
    if (!ports) return false;
    // Compared by address, since two ports may carry the same name.
    const bool listed = std::any_of(ports->begin(), ports->end(), [&](const SeqPort& p) {
      return p.address.client == source_.client && p.address.port == source_.port;
    });
    return listed && query_->subscribed(source_, own_);
  }

 private:
  void read_events() {
    for (;;) {
      if (::poll(fds_.data(), fds_.size(), -1) < 0) {
        if (errno == EINTR) continue;
        fw::log::error("quillora_v2::midi", "the MIDI input stops: cannot wait for events");
        return;
      }
      // Tested before the sequencer's descriptors, so that closing wins over events still waiting.
      if (fds_.back().revents != 0) return;  // closing
      // The bound leaves out the last slot, the wake descriptor.
      for (std::size_t i = 0; i + 1 < fds_.size(); ++i) {
        if (fds_[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
          fw::log::error("quillora_v2::midi", "the MIDI input stops: the sequencer closed the connection");
          return;
        }
      }
      drain();
    }
  }

  /// Hands every pending event to the live input.
  void drain() {
    for (;;) {
      snd_seq_event_t* ev = nullptr;
      const int got = snd_seq_event_input(seq_.get(), &ev);
      // The queue is empty; back to poll().
      if (got == -EAGAIN) return;
      if (got == -ENOSPC) {
        // The sequencer's buffer overran: those events are gone, note-offs perhaps among them.
        on_live_midi_lost(*callback_);
        continue;
      }
      if (got < 0) return;
      std::array<std::uint8_t, 3> bytes{};
      // The event belongs to the library's buffer, so it is converted before the next read. The
      // span covers just the bytes set: a program change passes two, and the unused third stays
      // behind.
      const std::size_t size = alsa_event_to_midi(*ev, bytes);
      if (size != 0) on_live_midi_message(*callback_, 0, std::span(bytes.data(), size));
    }
  }

  // Shared ownership keeps midi_port_exists() working even if the connection outlives the
  // back-end.
  std::shared_ptr<SeqQuery> query_;
  snd_seq_addr_t source_;
  snd_seq_addr_t own_;  ///< this connection's own port
  SeqPtr seq_;
  int wake_fd_;
  std::unique_ptr<LiveMidiCallback> callback_;
  std::vector<pollfd> fds_;
  std::thread reader_;
};

class AlsaMidiBackend final : public MidiBackend {
 public:
  Result<std::vector<std::string>> list_midi_input_ports() override {
    Result<std::vector<SeqPort>> ports = query_->ports();
    if (!ports) return std::move(ports).take_error();
    std::vector<std::string> names;
    names.reserve(ports->size());
    for (SeqPort& p : *ports) names.push_back(std::move(p.name));
    return names;
  }

  // The name is looked up in a fresh listing, and the first match wins when several ports share
  // it. A name not listed gives MidiPortNotFound, apart from the errors of the sequencer itself.
  // Until the connection takes over, `seq` owns the new client, so each early return closes it,
  // and its port and subscription with it.
  MidiOpenResult open_midi_port(const std::string& name,
                                std::unique_ptr<LiveMidiCallback> callback) override {
    Result<std::vector<SeqPort>> ports = query_->ports();
    if (!ports) return std::move(ports).take_error();
    const auto found =
        std::find_if(ports->begin(), ports->end(), [&](const SeqPort& p) { return p.name == name; });
    if (found == ports->end()) return MidiPortNotFound{};

    Result<SeqPtr> seq = open_sequencer(SND_SEQ_OPEN_INPUT);
    if (!seq) return std::move(seq).take_error();
    // The first type added turns filtering on, and each further one widens it. This is done before
    // the subscription, so that no other kind gets in first.
    for (const snd_seq_event_type_t type : CHANNEL_EVENTS)
      snd_seq_set_client_event_filter(seq->get(), static_cast<int>(type));
    // The counterpart of READABLE: the source can write here through a subscription.
    const int port = snd_seq_create_simple_port(
        seq->get(), LIVE_MIDI_CLIENT_NAME, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) return fail(alsa_text("the MIDI input port cannot be created", port));
    if (const int err = snd_seq_connect_from(seq->get(), port, found->address.client, found->address.port);
        err < 0)
      return fail(alsa_text("cannot connect to " + name, err));
    // The counter starts at 0, so poll() sees nothing to read until the destructor writes. Made
    // last, so that no earlier failure has to close it.
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    // snd_strerror() takes negative codes, hence the sign.
    if (wake < 0) return fail(alsa_text("the MIDI input thread cannot be set up", -errno));
    return std::make_unique<AlsaMidiConnection>(query_, found->address, std::move(*seq), port, wake,
                                                std::move(callback));
  }

 private:
  std::shared_ptr<SeqQuery> query_ = std::make_shared<SeqQuery>();
};

}  // namespace

std::string alsa_midi_port_name(std::string_view client, std::string_view port) {
  std::string name(client);
  name += ':';
  name += port;
  return name;
}

// Each case checks its ranges before it writes, so a result of 0 leaves `out` untouched.
std::size_t alsa_event_to_midi(const snd_seq_event& ev, std::span<std::uint8_t, 3> out) noexcept {
  // A field out of its range makes no message: masked, note 200 would play key 72 and velocity 128
  // would turn a note-on into a note-off.
  const auto data = [](unsigned v) { return static_cast<std::uint8_t>(v); };
  // The type fills the upper four bits and the channel the lower: a note-on on channel 9 gives
  // 0x90 | 9 = 0x99. The channel must be below 16, as 0x80 | 16 is 0x90, a note-off turned into a
  // note-on.
  const auto status = [](std::uint8_t type, unsigned channel) {
    return static_cast<std::uint8_t>(type | channel);
  };
  constexpr unsigned kChannels = 16;
  constexpr int kDataMax = 127;
  switch (ev.type) {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
    case SND_SEQ_EVENT_KEYPRESS: {
      const snd_seq_ev_note_t& n = ev.data.note;
      if (n.channel >= kChannels || n.note > kDataMax || n.velocity > kDataMax) return 0;
      const std::uint8_t type = ev.type == SND_SEQ_EVENT_NOTEON    ? 0x90
                                : ev.type == SND_SEQ_EVENT_NOTEOFF ? 0x80
                                                                   : 0xA0;
      out[0] = status(type, n.channel);
      out[1] = data(n.note);
      out[2] = data(n.velocity);
      return 3;
    }
    case SND_SEQ_EVENT_CONTROLLER: {
      const snd_seq_ev_ctrl_t& c = ev.data.control;
      // `param` is unsigned and `value` signed, so only `value` needs a lower bound.
      if (c.channel >= kChannels || c.param > static_cast<unsigned>(kDataMax) || c.value < 0 ||
          c.value > kDataMax)
        return 0;
      out[0] = status(0xB0, c.channel);
      out[1] = data(c.param);
      out[2] = data(static_cast<unsigned>(c.value));
      return 3;
    }
    case SND_SEQ_EVENT_PGMCHANGE:
    // Both messages have a single data byte, taken from `value`; `param` plays no part.
    case SND_SEQ_EVENT_CHANPRESS: {
      const snd_seq_ev_ctrl_t& c = ev.data.control;
      if (c.channel >= kChannels || c.value < 0 || c.value > kDataMax) return 0;
      out[0] = status(ev.type == SND_SEQ_EVENT_PGMCHANGE ? 0xC0 : 0xD0, c.channel);
      out[1] = data(static_cast<unsigned>(c.value));
      return 2;
    }
    case SND_SEQ_EVENT_PITCHBEND: {
      // The sequencer centres the bend on 0 (−8192 … 8191); the message centres it on 8192.
      const snd_seq_ev_ctrl_t& c = ev.data.control;
      if (c.channel >= kChannels || c.value < -8192 || c.value > 8191) return 0;
      // Shifted to 0 … 16383 and split into seven low and seven high bits, low first. A centred
      // bend of 0 becomes 8192 and the bytes 0 and 64; 8191 becomes 16383 and the bytes 127 and
      // 127.
      const auto v = static_cast<unsigned>(c.value + 8192);
      out[0] = status(0xE0, c.channel);
      out[1] = data(v & 0x7F);
      out[2] = data(v >> 7);
      return 3;
    }
    default:
      return 0;
  }
}

std::unique_ptr<MidiBackend> alsa_midi_backend_new() { return std::make_unique<AlsaMidiBackend>(); }

// Hands over the factory function rather than a finished back-end.
void install_standalone_live_midi() { set_live_midi_setup({alsa_midi_backend_new, cli_midi_input}); }

}  // namespace qlr::core
