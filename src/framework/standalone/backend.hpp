#pragma once
// Audio back-ends of the standalone runner. A back-end is opened first (device, rate and period are
// then known, so the plug-in can be prepared for them) and started afterwards; from the start until
// stop() returns, its audio thread calls the callback once per period.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "framework/midi/note_event.hpp"
#include "framework/standalone/options.hpp"

namespace qlr::fw::standalone {

/// What a back-end's audio thread calls once per period.
class AudioCallback {
 public:
  virtual ~AudioCallback() = default;
  /// Fills `frames` samples of both channels; `events` are the period's MIDI note events with their
  /// frame offsets, in order. [audio-thread]
  virtual void render(float* left, float* right, uint32_t frames,
                      std::span<const NoteEvent> events) noexcept = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  /// "JACK", "ALSA" or "silent". [main-thread]
  virtual std::string_view name() const = 0;
  virtual uint32_t sample_rate() const = 0;
  /// The most frames one callback asks for.
  virtual uint32_t max_period() const = 0;
  /// Starts calling `callback`, which must outlive stop(). [main-thread]
  virtual Result<void> start(AudioCallback& callback) = 0;
  /// Stops the audio thread; no callback runs after it returns, and it returns within a second
  /// whatever the device does. Idempotent. [main-thread]
  virtual void stop() = 0;
  /// Empty while the device plays; else what became of it ("the audio server stopped"). Meanwhile the
  /// periods go on at real time into nothing, so meters and voices come to rest. A loss the audio
  /// thread found is said on standard error and in the log by the first call after it: the runner
  /// asks several times a second, the editor's window at every frame. [thread-safe]
  virtual std::string notice() const { return {}; }
};

/// What the back-ends say when they lose their device.
inline constexpr char SERVER_STOPPED[] = "the audio server stopped";
inline constexpr char DEVICE_STOPPED[] = "the audio device stopped";

/// Renders `frames` through `callback` in pieces of at most `max_period` frames; each piece gets the
/// events that fall into it, their timings made relative to the piece (the events must be in time
/// order; their timings are changed in place). [audio-thread]
void render_in_pieces(AudioCallback& callback, float* left, float* right, uint32_t frames,
                      uint32_t max_period, std::span<NoteEvent> events) noexcept;

/// A JACK client "Quillora V2" with two audio outputs and one MIDI input, when a JACK server runs.
/// Never starts a server. Fails when the client library or the server is missing. [main-thread]
Result<std::unique_ptr<AudioBackend>> open_jack_backend(const RunnerOptions& options);

/// The ALSA playback device of the options ("default" when none). [main-thread]
Result<std::unique_ptr<AudioBackend>> open_alsa_backend(const RunnerOptions& options);

/// No device: a thread that renders in real time and discards the sound. [main-thread]
std::unique_ptr<AudioBackend> open_silent_backend(const RunnerOptions& options);

/// The devices an output or input option may name for a back-end: ALSA's device hints, or the JACK
/// server's physical ports. Empty when nothing can be listed. [main-thread]
std::vector<std::string> list_output_devices(BackendChoice backend);
std::vector<std::string> list_input_devices(BackendChoice backend);

/// Asks for real-time scheduling of the calling thread; a refusal is quietly accepted. [any thread]
void request_realtime_priority() noexcept;

}  // namespace qlr::fw::standalone
