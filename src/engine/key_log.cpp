/*
 * Turns engine events into single text lines and moves them from the posting thread to disk. The
 * logging functions format into a stack buffer, post copies the result into a fixed record on the
 * queue, and the writer thread pops each record and appends it. Messages and note-ons also have a
 * short form that looks up the process-wide writer and does nothing while the switch is off. The
 * posted_ and done_ counters let flush wait for the writer.
 */
#include "engine/key_log.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/bounded_read.hpp"
#include "common/utf8.hpp"
#include "engine/engine_message.hpp"
#include "engine/synth_engine.hpp"

namespace qlr::engine {

namespace {

std::atomic<std::uint32_t> sweep_counter{0};

std::string_view bool_text(bool b) noexcept { return b ? "true" : "false"; }

/// One line built in place, locale-free; text beyond the line limit is cut.
class LineText {
 public:
  LineText& add(std::string_view text) noexcept {
    // len_ never passes the buffer size, so the subtraction cannot wrap; a full buffer copies zero
    // bytes.
    const std::size_t n = std::min(text.size(), buf_.size() - len_);
    std::memcpy(buf_.data() + len_, text.data(), n);
    len_ += n;
    return *this;
  }
  LineText& add_integer(std::uint64_t value) noexcept {
    return put(std::to_chars(buf_.data() + len_, buf_.data() + buf_.size(), value));
  }
  LineText& add_fixed(float value, int decimals) noexcept {
    return put(std::to_chars(buf_.data() + len_, buf_.data() + buf_.size(), static_cast<double>(value),
                             std::chars_format::fixed, decimals));
  }
  std::string_view view() const noexcept { return {buf_.data(), len_}; }

 private:
  LineText& put(std::to_chars_result r) noexcept {
    // When the digits do not fit, to_chars reports an error and len_ stays put, so a number is
    // left out whole where text would be cut.
    if (r.ec == std::errc{}) len_ = static_cast<std::size_t>(r.ptr - buf_.data());
    return *this;
  }
  std::array<char, KeyLogWriter::MAX_LINE> buf_{};
  std::size_t len_ = 0;
};

}  // namespace

bool read_debug_keys_switch(const char* value) noexcept { return value != nullptr && is_valid_utf8(value); }

bool debug_keys_enabled() noexcept {
  static const bool on = read_debug_keys_switch(std::getenv("QLR2_DEBUG_KEYS"));
  return on;
}

// The thread starts running inside this initialiser list. thread_ is the last member declared, so
// the queue, counters and stop flag already exist when run first touches them; keep it last.
KeyLogWriter::KeyLogWriter(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}

KeyLogWriter::~KeyLogWriter() {
  stop_.store(true, std::memory_order_release);
  thread_.join();
}

void KeyLogWriter::post(std::string_view text) noexcept {
  Line line;
  line.length = static_cast<std::uint16_t>(std::min(text.size(), MAX_LINE));
  std::memcpy(line.text.data(), text.data(), line.length);
  // The record has one byte more than MAX_LINE for this line feed: a text of 192 or more
  // characters is cut to 192 and stored with length 193.
  line.text[line.length++] = '\n';
  if (!queue_.try_push(line)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Counted only after a successful push, so flush never waits for a dropped line.
  posted_.fetch_add(1, std::memory_order_release);
}

void KeyLogWriter::flush() {
  while (done_.load(std::memory_order_acquire) < posted_.load(std::memory_order_acquire))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void KeyLogWriter::run() {
  Line line;
  for (;;) {
    // The flag is read before the queue is drained. A line queued before the stop request is
    // therefore still written in the last pass; reading it after the drain could leave such a line
    // behind.
    const bool stopping = stop_.load(std::memory_order_acquire);
    while (queue_.try_pop(line)) {
      write_line(line);
      done_.fetch_add(1, std::memory_order_release);
    }
    if (stopping) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void KeyLogWriter::write_line(const Line& line) const noexcept {
  // Opened anew for every line, so a deleted file comes back with the next line. The open never
  // waits (a FIFO in the log's place would hold the writer, and the exit that joins it, for ever).
  try {
    const Result<FileDescriptor> file = open_regular_file_for_append(path_);
    if (!file) return;
    const ssize_t written = ::write(file->get(), line.text.data(), line.length);
    (void)written;
  } catch (...) {
  }
}

std::string debug_key_log_path() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  return (dir / ("qlr2_keys-" + std::to_string(::getuid()) + ".log")).string();
}

KeyLogWriter* debug_key_log() noexcept {
  if (!debug_keys_enabled()) return nullptr;
  // Built on the first call that gets past the switch, so no thread is started while the log is
  // off. Its destructor at process exit joins the writer.
  static KeyLogWriter writer(debug_key_log_path());
  return &writer;
}

void debug_key_log_line(std::string_view line) noexcept {
  if (KeyLogWriter* log = debug_key_log()) log->post(line);
}

void log_engine_message(KeyLogWriter& log, std::uint8_t tag) noexcept {
  LineText line;
  line.add("ENGINE msg=").add(engine_message_log_name(tag));
  log.post(line.view());
}

void log_engine_message(std::uint8_t tag) noexcept {
  if (KeyLogWriter* log = debug_key_log()) log_engine_message(*log, tag);
}

void log_note_on(KeyLogWriter& log, const SynthEngine& e, std::uint8_t key, float velocity) noexcept {
  const std::size_t k = key;
  LineText line;
  line.add("ENGINE NoteOn key=").add_integer(key).add(" vel=").add_fixed(velocity, 2);
  line.add(" fixed=").add(bool_text(e.fixed_mode)).add(" enabled=[");
  for (std::size_t o = 0; o < OSCILLATORS; ++o)
    line.add(o == 0 ? "" : ", ").add(bool_text(osc_settings(e, k, o).enabled));
  line.add("]");
  log.post(line.view());
}

void log_note_on(const SynthEngine& e, std::uint8_t key, float velocity) noexcept {
  if (KeyLogWriter* log = debug_key_log()) log_note_on(*log, e, key, velocity);
}

void log_voice_sweep(KeyLogWriter& log, const SynthEngine& e, std::uint64_t active) noexcept {
  // Samples the first slot of the first oscillator on keys 60 and 64; other slots show up only in
  // the count.
  const VoiceSlot& s60 = (*e.voices)[60][0][0];
  const VoiceSlot& s64 = (*e.voices)[64][0][0];
  LineText line;
  line.add("ENGINE sweep count=").add_integer(active).add(" v60=").add(bool_text(s60.active != 0));
  line.add(" v64=").add(bool_text(s64.active != 0)).add(" lvl64=").add_fixed(s64.stage_level, 3);
  log.post(line.view());
}

bool sweep_line_due() noexcept { return sweep_counter.fetch_add(1, std::memory_order_relaxed) % 100 == 0; }

}  // namespace qlr::engine
