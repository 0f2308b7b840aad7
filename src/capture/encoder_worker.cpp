#include "capture/encoder_worker.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "capture/take_format.hpp"
#include "common/atomic_file.hpp"
#include "common/numeric.hpp"

namespace qlr::capture {

struct FrameChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<RecorderFrame> queue;
  std::size_t capacity = 0;
  bool sender_alive = true;
  bool receiver_alive = true;
  std::atomic<std::uint64_t> dropped{0};
};

FrameChannel make_frame_channel(std::size_t capacity) {
  auto state = std::make_shared<FrameChannelState>();
  state->capacity = capacity;
  return FrameChannel{FrameSender(state), FrameReceiver(state)};
}

void FrameSender::disconnect() noexcept {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }
  state_->ready.notify_all();
  state_.reset();
}

FrameSender& FrameSender::operator=(FrameSender&& other) noexcept {
  if (this != &other) {
    disconnect();
    state_ = std::move(other.state_);
  }
  return *this;
}

FrameSender::~FrameSender() { disconnect(); }

SendOutcome FrameSender::try_send(RecorderFrame frame) {
  if (!state_) return SendOutcome::Disconnected;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return SendOutcome::Disconnected;
    if (state_->queue.size() >= state_->capacity) {
      state_->dropped.fetch_add(1, std::memory_order_relaxed);
      return SendOutcome::Full;
    }
    state_->queue.push_back(std::move(frame));
  }
  state_->ready.notify_one();
  return SendOutcome::Sent;
}

std::uint64_t FrameSender::dropped() const noexcept {
  return state_ ? state_->dropped.load(std::memory_order_relaxed) : 0;
}

void FrameReceiver::disconnect() noexcept {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  state_->queue.clear();
}

FrameReceiver& FrameReceiver::operator=(FrameReceiver&& other) noexcept {
  if (this != &other) {
    disconnect();
    state_ = std::move(other.state_);
  }
  return *this;
}

FrameReceiver::~FrameReceiver() { disconnect(); }

ReceiveOutcome FrameReceiver::receive(RecorderFrame& out, std::chrono::milliseconds timeout) {
  if (!state_) return ReceiveOutcome::Disconnected;
  std::unique_lock lock(state_->mutex);
  state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || !state_->sender_alive; });
  if (!state_->queue.empty()) {
    out = std::move(state_->queue.front());
    state_->queue.pop_front();
    return ReceiveOutcome::Frame;
  }
  return state_->sender_alive ? ReceiveOutcome::Timeout : ReceiveOutcome::Disconnected;
}

namespace {

void append_floats(BufferedFile* file, const float* data, std::size_t count) {
  if (file) (void)file->append(std::span(reinterpret_cast<const std::uint8_t*>(data), count * sizeof(float)));
}

// Zero frames of `frame_bytes` bytes each, in place of frames the audio thread had to drop.
void append_zero_frames(BufferedFile* file, std::uint64_t frames, std::size_t frame_bytes) {
  if (!file) return;
  static constexpr std::array<std::uint8_t, sizeof(engine::SampleChunk)> kZeros{};
  const std::uint64_t per_append = kZeros.size() / frame_bytes;
  while (frames > 0) {
    const std::uint64_t n = std::min(frames, per_append);
    (void)file->append(std::span(kZeros.data(), static_cast<std::size_t>(n) * frame_bytes));
    frames -= n;
  }
}

}  // namespace

Result<void> pump_recorder_audio(Mp4Writer& writer, engine::EngineShared& blocks, BufferedFile* cym,
                                 BufferedFile* audio) {
  engine::FilledChunk chunk;
  while (blocks.capture_filled.try_pop(chunk)) {
    if (chunk.count > engine::CAPTURE_CHUNK_FRAMES)
      throw std::logic_error("captured output block larger than its buffer");
    Result<void> written;
    // A gap stays a gap of the same length (silence), so the sound keeps its time.
    if (chunk.skipped > 0) {
      append_zero_frames(audio, chunk.skipped, 2 * sizeof(float));
      written = write_audio_silence(writer, chunk.skipped);
    }
    const std::size_t floats = std::size_t{chunk.count} * 2;
    if (written) {
      append_floats(audio, chunk.buffer->data(), floats);
      written = write_audio_block(writer, std::span<const float>(chunk.buffer->data(), floats));
    }
    engine::hand_on(blocks, blocks.capture_free, chunk.buffer);
    if (!written) return written;
  }
  while (blocks.stream_filled.try_pop(chunk)) {
    if (chunk.count > engine::STREAM_CHUNK_FRAMES)
      throw std::logic_error("visual stream block larger than its buffer");
    // The stream's gaps are filled the same way (zero triples), so that triple k of cym.f32 stays
    // beside frame k of audio.f32 and a bounce draws the trace of the sound it plays.
    append_zero_frames(cym, chunk.skipped, 3 * sizeof(float));
    append_floats(cym, chunk.buffer->data(), std::size_t{chunk.count} * 3);
    engine::hand_on(blocks, blocks.stream_free, chunk.buffer);
  }
  return {};
}

std::vector<std::uint8_t> resize_rgba_square(std::span<const std::uint8_t> source, std::uint32_t source_edge,
                                             std::uint32_t target_edge) {
  const std::size_t src = source_edge;
  if (source.size() < src * src * 4) throw std::logic_error("resize source shorter than its edge");
  std::vector<std::uint8_t> out(std::size_t{target_edge} * target_edge * 4, 0);
  if (source_edge == 0) return out;
  const float scale = static_cast<float>(source_edge) / static_cast<float>(target_edge);
  const float last = static_cast<float>(source_edge - 1);
  struct Tap {
    std::size_t i0, i1;
    float f;
  };
  auto tap = [&](std::uint32_t i) {
    const float s = (static_cast<float>(i) + 0.5f) * scale - 0.5f;
    const float i0 = safe_clamp(std::floor(s), 0.0f, last);
    const auto i0n = static_cast<std::size_t>(i0);
    return Tap{i0n, std::min(i0n + 1, src - 1), safe_clamp(s - i0, 0.0f, 1.0f)};
  };
  for (std::uint32_t i = 0; i < target_edge; ++i) {
    const Tap y = tap(i);
    for (std::uint32_t j = 0; j < target_edge; ++j) {
      const Tap x = tap(j);
      const std::uint8_t* p00 = &source[(y.i0 * src + x.i0) * 4];
      const std::uint8_t* p01 = &source[(y.i0 * src + x.i1) * 4];
      const std::uint8_t* p10 = &source[(y.i1 * src + x.i0) * 4];
      const std::uint8_t* p11 = &source[(y.i1 * src + x.i1) * 4];
      std::uint8_t* o = &out[(std::size_t{i} * target_edge + j) * 4];
      for (int c = 0; c < 4; ++c) {
        const float v = p00[c] * (1 - x.f) * (1 - y.f) + p01[c] * x.f * (1 - y.f) + p10[c] * (1 - x.f) * y.f +
                        p11[c] * x.f * y.f;
        o[c] = static_cast<std::uint8_t>(safe_clamp(std::round(v), 0.0f, 255.0f));
      }
    }
  }
  return out;
}

Result<EncoderOutcome> video_writer_main(VideoWriterArgs args) {
  Result<Mp4Writer> opened =
      args.mp4_file.get() >= 0
          ? open_claimed_mp4_writer(std::move(args.mp4_file), args.mp4, args.video_edge, args.video_edge,
                                    args.sample_rate, args.quality, true)
          : open_mp4_writer(args.mp4, args.video_edge, args.video_edge, args.sample_rate, args.quality, true);
  if (!opened) return std::move(opened).take_error();
  Mp4Writer writer = std::move(opened).value();

  // The first file of the take that could not be written; the take is then given up.
  std::optional<std::string> take_failure;
  auto take_failed = [&](std::string_view file, std::string_view why) {
    if (!take_failure) take_failure = std::string(file) + ": " + std::string(why);
  };
  auto side_file = [&](const char* name) {
    std::optional<BufferedFile> file = BufferedFile::create(*args.take_folder / name);
    if (!file) take_failed(name, std::generic_category().message(errno));
    return file;
  };
  std::optional<BufferedFile> cym, audio;
  if (args.take_folder) {
    cym = side_file("cym.f32");
    audio = side_file("audio.f32");
    // Held to the end, take.json written: a listing of the takes does not mistake this one, still
    // without take.json, for a take that a killed recording left behind.
    if (audio) (void)lock_running_take_file(audio->descriptor());
  }
  BufferedFile* cym_file = cym ? &*cym : nullptr;
  BufferedFile* audio_file = audio ? &*audio : nullptr;

  // An early end closes the side files and abandons the MP4 unfinished; no take.json is written.
  // The thread's owner then removes the take folder and, unless what is on disk of it plays, the MP4
  // (discard_failed_recording).
  auto end_early = [&](Result<void> failure) -> Result<EncoderOutcome> {
    cym.reset();
    audio.reset();
    const bool plays = writer.playable_bytes() > 0;
    drop_mp4_writer(std::move(writer));
    if (plays) return EncoderOutcome{std::move(take_failure), failure.error()};
    return std::move(failure).take_error();
  };

  double largest_time = 0.0;
  RecorderFrame frame;
  for (;;) {
    const ReceiveOutcome got = args.frames.receive(frame, std::chrono::milliseconds(40));
    if (got == ReceiveOutcome::Disconnected) break;
    if (Result<void> pumped = pump_recorder_audio(writer, *args.blocks, cym_file, audio_file); !pumped) {
      return end_early(std::move(pumped));
    }
    if (got == ReceiveOutcome::Timeout) continue;
    // The first picture stands from the start of the recording, under the sound captured before it.
    const double time = writer.last_video_time() < 0 ? 0.0 : frame.time;
    Result<void> written =
        args.frame_edge < args.video_edge
            ? write_video_frame(writer, resize_rgba_square(frame.pixels, args.frame_edge, args.video_edge),
                                time)
            : write_video_frame(writer, frame.pixels, time);
    if (!written) return end_early(std::move(written));
    if (frame.time > largest_time) largest_time = frame.time;
  }
  if (Result<void> pumped = pump_recorder_audio(writer, *args.blocks, cym_file, audio_file); !pumped) {
    return end_early(std::move(pumped));
  }
  // The recording lasts from the capture switch to the stop: the video holds its last picture and the
  // sound ends in silence up to there (the raw files as well), so both tracks and the take agree.
  // Nothing is cut: what was captured beyond that time lengthens the recording instead, and so does
  // the rest of the last encoded sound frame, the file's sound ending only on a whole one.
  const double stopped_at = args.length ? args.length->load(std::memory_order_acquire) : 0.0;
  const double heard = static_cast<double>(writer.audio_frames_written()) / args.sample_rate;
  const std::uint64_t block = writer.audio_frame_size();
  const std::uint64_t sound_frames =
      (saturating_cast<std::uint64_t>(
           std::round(nan_max(nan_max(stopped_at, heard), largest_time) * args.sample_rate)) +
       block - 1) /
      block * block;
  const double length = static_cast<double>(sound_frames) / args.sample_rate;
  if (sound_frames > writer.audio_frames_written()) {
    const std::uint64_t missing = sound_frames - writer.audio_frames_written();
    append_zero_frames(audio_file, missing, 2 * sizeof(float));
    if (Result<void> r = write_audio_silence(writer, missing); !r) return end_early(std::move(r));
  }
  if (constexpr std::size_t triple = 3 * sizeof(float); cym && cym->size() / triple < sound_frames)
    append_zero_frames(cym_file, sound_frames - cym->size() / triple, triple);
  if (Result<void> r = hold_last_frame(writer, length); !r) return end_early(std::move(r));

  // A flush also fails for a file one of whose earlier writes failed.
  if (cym && !cym->flush()) take_failed("cym.f32", std::generic_category().message(cym->error()));
  if (audio && !audio->flush())
    take_failed("audio.f32", std::generic_category().message(audio->error()));

  if (args.take_folder && !take_failure) {
    TakeJson take;
    take.duration = length;
    take.preview = preview_text(args.mp4);
    take.sample_rate = args.sample_rate;
    take.timeline_incomplete =
        args.timeline_incomplete && args.timeline_incomplete->load(std::memory_order_acquire);
    if (Result<void> saved = write_file_atomic(*args.take_folder / "take.json", take_json_text(take)); !saved)
      take_failed("take.json", saved.error());
  }
  const bool plays = writer.playable_bytes() > 0;
  if (Result<void> finished = finalize_mp4(std::move(writer)); !finished) {
    if (plays) return EncoderOutcome{std::move(take_failure), finished.error()};
    return std::move(finished).take_error();
  }
  return EncoderOutcome{std::move(take_failure), std::nullopt};
}

}  // namespace qlr::capture
