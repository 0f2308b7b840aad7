#include "capture/mp4_writer.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "common/file_descriptor.hpp"
#include "common/numeric.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace qlr::capture {

namespace {

// The media libraries are loaded when the first video file is opened, never before: a host that only
// plays the instrument maps none of them. These are the functions the writer calls, by library.
#define QLR_MEDIA_FUNCTIONS(X)                \
  X(avutil, av_channel_layout_copy)           \
  X(avutil, av_channel_layout_default)        \
  X(avutil, av_frame_alloc)                   \
  X(avutil, av_frame_free)                    \
  X(avutil, av_frame_get_buffer)              \
  X(avutil, av_frame_make_writable)           \
  X(avutil, av_free)                          \
  X(avutil, av_malloc)                        \
  X(avutil, av_log_set_level)                 \
  X(avutil, av_opt_set)                       \
  X(avutil, av_strerror)                      \
  X(avcodec, av_packet_alloc)                 \
  X(avcodec, av_packet_free)                  \
  X(avcodec, av_packet_rescale_ts)            \
  X(avcodec, avcodec_alloc_context3)          \
  X(avcodec, avcodec_find_encoder)            \
  X(avcodec, avcodec_find_encoder_by_name)    \
  X(avcodec, avcodec_free_context)            \
  X(avcodec, avcodec_open2)                   \
  X(avcodec, avcodec_parameters_from_context) \
  X(avcodec, avcodec_receive_packet)          \
  X(avcodec, avcodec_send_frame)              \
  X(avformat, av_interleaved_write_frame)     \
  X(avformat, av_write_trailer)               \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_free_context)          \
  X(avformat, avformat_new_stream)            \
  X(avformat, avformat_write_header)          \
  X(avformat, avio_alloc_context)             \
  X(avformat, avio_context_free)              \
  X(avformat, avio_flush)                     \
  X(swscale, sws_freeContext)                 \
  X(swscale, sws_getContext)                  \
  X(swscale, sws_scale)

struct MediaApi {
#define QLR_MEDIA_MEMBER(lib, name) decltype(&::name) name = nullptr;
  QLR_MEDIA_FUNCTIONS(QLR_MEDIA_MEMBER)
#undef QLR_MEDIA_MEMBER
};

const MediaApi* g_media = nullptr;

// The loaded functions; only called once the libraries are loaded.
const MediaApi& media() { return *g_media; }

// The libraries by the major versions this file was built against, in the order they depend on each
// other.
constexpr const char* kAvutil = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kSwscale = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
constexpr const char* kAvcodec = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

}  // namespace

Result<void> load_media_libraries(const MediaLibraryNames& names) {
  static MediaApi api;
  const char* const files[4] = {names.avutil, names.swscale, names.avcodec, names.avformat};
  void* handles[4] = {};
  for (int i = 0; i < 4; ++i) {
    handles[i] = dlopen(files[i], RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) {
      const char* why = dlerror();
      for (int j = 0; j < i; ++j) dlclose(handles[j]);
      return fail(std::string("the media libraries for video files could not be loaded (") +
                  (why ? why : files[i]) +
                  "); install FFmpeg's libavcodec, libavformat, libavutil and libswscale to record videos");
    }
  }
  void* const avutil = handles[0];
  void* const swscale = handles[1];
  void* const avcodec = handles[2];
  void* const avformat = handles[3];
  MediaApi loaded;
  std::string missing;
#define QLR_MEDIA_LOAD(lib, name)                                           \
  loaded.name = reinterpret_cast<decltype(loaded.name)>(dlsym(lib, #name)); \
  if (!loaded.name && missing.empty()) missing = #name;
  QLR_MEDIA_FUNCTIONS(QLR_MEDIA_LOAD)
#undef QLR_MEDIA_LOAD
  if (!missing.empty()) {
    for (void* h : handles) dlclose(h);
    return fail("the media libraries for video files lack " + missing +
                "; install the FFmpeg version this program was built for");
  }
  // Loaded for good: the functions stay valid for the life of the process.
  api = loaded;
  g_media = &api;
  return {};
}

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;   // 100-ns units
constexpr std::int64_t kFirstFrameDuration = 166'667;  // one sixtieth of a second
constexpr std::int64_t kAacBitrate = 24'000 * 8;
constexpr double kMinBitrate = 1'500'000.0;
constexpr double kMaxBitrate = 240'000'000.0;
constexpr std::uint32_t kFallbackBitrate = 60'000'000;

// The steps a message can name, in the order the writer takes them, in words a user can act on.
constexpr const char* kCreateFile = "create the MP4 file";
constexpr const char* kFindVideoEncoder = "find the H.264 encoder (libx264)";
constexpr const char* kAddVideoStream = "add the video stream";
constexpr const char* kVideoFrameBuffer = "video frame buffer";
constexpr const char* kVideoConverter = "RGBA to YUV converter";
constexpr const char* kOpenVideoEncoder = "open the H.264 encoder";
constexpr const char* kFindAudioEncoder = "find the AAC encoder";
constexpr const char* kAudioRate = "audio sample rate";
constexpr const char* kAddAudioStream = "add the audio stream";
constexpr const char* kAudioFrameBuffer = "audio frame buffer";
constexpr const char* kOpenAudioEncoder = "open the AAC encoder";
constexpr const char* kWriteHeader = "write the MP4 header";
constexpr const char* kConvertVideoFrame = "convert a video frame";
constexpr const char* kEncodeVideoFrame = "encode a video frame";
constexpr const char* kEncodeAudio = "encode an audio block";
constexpr const char* kFinishFile = "finish the MP4 file";

// Loads the media libraries once; a failure is reported again at every attempt, with its reason.
Result<void> load_media() {
  static std::mutex mutex;
  static std::optional<Result<void>> outcome;
  std::lock_guard lock(mutex);
  if (!outcome || !*outcome) {
    outcome = load_media_libraries({kAvutil, kSwscale, kAvcodec, kAvformat});
    // The library's own chatter would otherwise go to standard error with every file.
    if (*outcome) media().av_log_set_level(AV_LOG_FATAL);
  }
  return *outcome;
}

}  // namespace

struct Mp4WriterState {
  std::filesystem::path path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double sample_rate = 0.0;

  int fd = -1;                // the MP4 file, written through `io`; owned by the writer
  AVIOContext* io = nullptr;  // the library's output on `fd`
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  SwsContext* to_yuv = nullptr;
  AVFrame* yuv = nullptr;        // the video conversion buffer, allocated once
  AVFrame* aac_frame = nullptr;  // one encoder frame of planar audio
  AVPacket* packet = nullptr;

  std::vector<std::int16_t> s16;      // audio conversion buffer, grown to the largest block
  std::vector<std::int16_t> pending;  // converted audio not yet a whole encoder frame
  std::uint64_t audio_written = 0;    // sample frames delivered
  std::uint64_t audio_encoded = 0;    // sample frames handed to the encoder (its next time stamp)
  std::int64_t last_video = -1;
  std::int64_t video_end = -1;  // where the video track ends: the last frame's time and duration
  std::map<std::int64_t, std::int64_t> video_durations;  // by time, until the encoder gives the frame back
  bool header_written = false;
  bool live = false;  // fragments on disk as they close, frames out of the encoder at once
  std::uint64_t bytes_on_disk = 0;  // what the file has taken so far
  std::uint64_t header_bytes = 0;   // the file's start before its first fragment
  std::uint64_t whole_bytes = 0;    // what was on disk, nothing held back, after the last packet went out

  std::uint64_t playable_bytes() const noexcept { return whole_bytes > header_bytes ? whole_bytes : 0; }

  ~Mp4WriterState() {
    // An unfinished live file keeps its whole fragments and loses the one a failed write broke off.
    if (fd >= 0 && live && playable_bytes() > 0) (void)::ftruncate(fd, static_cast<off_t>(whole_bytes));
    if (fd >= 0) ::close(fd);
    if (format) format->pb = nullptr;  // ours, freed below
    if (io) {
      media().av_free(io->buffer);
      media().avio_context_free(&io);
    }
    media().sws_freeContext(to_yuv);
    media().av_frame_free(&yuv);
    media().av_frame_free(&aac_frame);
    media().av_packet_free(&packet);
    media().avcodec_free_context(&video);
    media().avcodec_free_context(&audio);
    if (format) media().avformat_free_context(format);
  }
};

std::uint32_t video_bitrate(std::uint32_t width, std::uint32_t height, double quality) noexcept {
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  const double b = safe_clamp(pixels / 1'048'576.0 * quality * 1'000'000.0, kMinBitrate, kMaxBitrate);
  return saturating_cast<std::uint32_t>(b);
}

std::vector<EncoderAttempt> encoder_attempts(std::uint32_t bitrate) {
  std::vector<EncoderAttempt> attempts{{bitrate, false}, {bitrate, true}};
  if (bitrate > kFallbackBitrate) {
    attempts.push_back({kFallbackBitrate, false});
    attempts.push_back({kFallbackBitrate, true});
  }
  return attempts;
}

std::int64_t time_to_100ns(double seconds) noexcept {
  return saturating_cast<std::int64_t>(std::round(seconds * static_cast<double>(kTicksPerSecond)));
}

std::int16_t sample_to_s16(float x) noexcept {
  if (std::isnan(x)) return 0;
  const float scaled = safe_clamp(x, -1.0f, 1.0f) * 32767.0f;
  return saturating_cast<std::int16_t>(safe_clamp(scaled, -32768.0f, 32767.0f));
}

VideoSampleTime video_sample_time(double seconds, std::int64_t last) noexcept {
  std::int64_t t = time_to_100ns(seconds);
  if (t <= last) t = last + 1;
  const std::int64_t duration = last < 0 ? kFirstFrameDuration : std::max<std::int64_t>(t - last, 1);
  return {t, duration};
}

std::string step_error(const char* step, int code) {
  std::string text;
  if (code != 0 && load_media()) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    media().av_strerror(code, buf, sizeof buf);
    text = buf;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  std::string out = std::string(step) + ": ";
  out += text.empty() ? std::string(hex) : text + " (" + hex + ")";
  return out;
}

Mp4Writer::Mp4Writer(std::unique_ptr<Mp4WriterState> state) noexcept : state_(std::move(state)) {}
Mp4Writer::Mp4Writer(Mp4Writer&&) noexcept = default;
Mp4Writer& Mp4Writer::operator=(Mp4Writer&&) noexcept = default;
Mp4Writer::~Mp4Writer() = default;
std::uint32_t Mp4Writer::width() const noexcept { return state_->width; }
std::uint32_t Mp4Writer::height() const noexcept { return state_->height; }
double Mp4Writer::sample_rate() const noexcept { return state_->sample_rate; }
std::uint32_t Mp4Writer::audio_frame_size() const noexcept {
  return static_cast<std::uint32_t>(std::max(state_->audio->frame_size, 1));
}
std::uint64_t Mp4Writer::audio_frames_written() const noexcept { return state_->audio_written; }
std::uint64_t Mp4Writer::playable_bytes() const noexcept { return state_->playable_bytes(); }
std::int64_t Mp4Writer::last_video_time() const noexcept { return state_->last_video; }
const std::filesystem::path& Mp4Writer::path() const noexcept { return state_->path; }

namespace {

// Gives every packet the encoder has ready to the file.
int drain_encoder(Mp4WriterState& s, AVCodecContext* encoder, AVStream* stream) {
  for (;;) {
    int rc = media().avcodec_receive_packet(encoder, s.packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
    if (rc < 0) return rc;
    if (encoder == s.video) {
      if (auto it = s.video_durations.find(s.packet->pts); it != s.video_durations.end()) {
        s.packet->duration = it->second;
        s.video_durations.erase(it);
      }
    }
    media().av_packet_rescale_ts(s.packet, encoder->time_base, stream->time_base);
    s.packet->stream_index = stream->index;
    rc = media().av_interleaved_write_frame(s.format, s.packet);
    if (rc < 0) return rc;
    // Each packet is flushed as it goes out: once nothing is held back, the file is whole up to here.
    if (s.io->error == 0 && s.io->buf_ptr == s.io->buffer) s.whole_bytes = s.bytes_on_disk;
  }
}

int encode(Mp4WriterState& s, AVCodecContext* encoder, AVStream* stream, const AVFrame* frame) {
  const int rc = media().avcodec_send_frame(encoder, frame);
  if (rc < 0) return rc;
  return drain_encoder(s, encoder, stream);
}

// The library writes the file through these, on the descriptor the writer was given: it never opens
// a name itself, so it can neither follow a link nor replace a file put there after the name was taken.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using IoBytes = const std::uint8_t*;
#else
using IoBytes = std::uint8_t*;
#endif

int write_to_file(void* opaque, IoBytes bytes, int size) {
  auto& s = *static_cast<Mp4WriterState*>(opaque);
  const std::string_view chunk(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  if (!write_all(s.fd, chunk)) return AVERROR(errno ? errno : EIO);
  s.bytes_on_disk += chunk.size();
  return size;
}

std::int64_t seek_in_file(void* opaque, std::int64_t offset, int whence) {
  const int fd = static_cast<Mp4WriterState*>(opaque)->fd;
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

constexpr int kIoBufferBytes = 64 * 1024;

// One attempt at opening: a step's message on failure. Everything created lives in `s`.
Result<void> open_attempt(Mp4WriterState& s, const EncoderAttempt& attempt) {
  // The hardware path has no switch of its own in this build: both attempts open the software
  // encoder, so a refused first attempt gets one more try at the same settings.
  const std::string path_text = s.path.string();
  int rc = media().avformat_alloc_output_context2(&s.format, nullptr, "mp4", path_text.c_str());
  if (rc < 0) return fail(step_error(kCreateFile, rc));
  if (!s.format) return fail(step_error(kCreateFile, 0));
  auto* buffer = static_cast<unsigned char*>(media().av_malloc(kIoBufferBytes));
  if (!buffer) return fail(step_error(kCreateFile, AVERROR(ENOMEM)));
  s.io = media().avio_alloc_context(buffer, kIoBufferBytes, 1, &s, nullptr, write_to_file, seek_in_file);
  if (!s.io) {
    media().av_free(buffer);
    return fail(step_error(kCreateFile, AVERROR(ENOMEM)));
  }
  s.format->pb = s.io;

  // Video output: H.264 at the attempt's bitrate, 60 frames per second declared, square pixels.
  const AVCodec* h264 = media().avcodec_find_encoder_by_name("libx264");
  if (!h264) return fail(step_error(kFindVideoEncoder, AVERROR_ENCODER_NOT_FOUND));
  s.video = media().avcodec_alloc_context3(h264);
  if (!s.video) return fail(step_error(kFindVideoEncoder, 0));
  s.video->bit_rate = attempt.bitrate;
  s.video->width = static_cast<int>(s.width);
  s.video->height = static_cast<int>(s.height);
  s.video->time_base = AVRational{1, static_cast<int>(kTicksPerSecond)};
  s.video->framerate = AVRational{60, 1};
  s.video->sample_aspect_ratio = AVRational{1, 1};
  s.video->pix_fmt = AV_PIX_FMT_YUV420P;
  s.video->field_order = AV_FIELD_PROGRESSIVE;
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  media().av_opt_set(s.video->priv_data, "preset", "veryfast", 0);
  // A live recording must be on disk up to its last fragment whenever the program ends: the encoder's
  // look-ahead and frame threads would otherwise hold back dozens of frames, seconds of a slow canvas.
  if (s.live) media().av_opt_set(s.video->priv_data, "tune", "zerolatency", 0);
  s.video_stream = media().avformat_new_stream(s.format, nullptr);
  if (!s.video_stream) return fail(step_error(kAddVideoStream, 0));

  // Video input: RGBA rows top to bottom, converted into the encoder's frame.
  s.yuv = media().av_frame_alloc();
  if (!s.yuv) return fail(step_error(kVideoFrameBuffer, 0));
  s.yuv->format = AV_PIX_FMT_YUV420P;
  s.yuv->width = s.video->width;
  s.yuv->height = s.video->height;
  rc = media().av_frame_get_buffer(s.yuv, 0);
  if (rc < 0) return fail(step_error(kVideoFrameBuffer, rc));
  s.to_yuv =
      media().sws_getContext(s.video->width, s.video->height, AV_PIX_FMT_RGBA, s.video->width,
                             s.video->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!s.to_yuv) return fail(step_error(kVideoConverter, AVERROR(EINVAL)));
  rc = media().avcodec_open2(s.video, h264, nullptr);
  if (rc >= 0) rc = media().avcodec_parameters_from_context(s.video_stream->codecpar, s.video);
  if (rc < 0) return fail(step_error(kOpenVideoEncoder, rc));
  s.video_stream->time_base = s.video->time_base;
  s.video_stream->avg_frame_rate = s.video->framerate;

  // Audio output: AAC stereo at 192 kbit/s and the engine's rate.
  const AVCodec* aac = media().avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!aac) return fail(step_error(kFindAudioEncoder, AVERROR_ENCODER_NOT_FOUND));
  s.audio = media().avcodec_alloc_context3(aac);
  if (!s.audio) return fail(step_error(kFindAudioEncoder, 0));
  const double rate = safe_clamp(s.sample_rate, 0.0, 4294967295.0);
  const std::uint32_t rate_hz = saturating_cast<std::uint32_t>(rate);
  if (rate_hz == 0 || rate_hz > static_cast<std::uint32_t>(INT32_MAX))
    return fail(step_error(kAudioRate, AVERROR(EINVAL)));
  s.audio->sample_rate = static_cast<int>(rate_hz);
  s.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
  s.audio->bit_rate = kAacBitrate;
  media().av_channel_layout_default(&s.audio->ch_layout, 2);
  s.audio->time_base = AVRational{1, s.audio->sample_rate};
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  s.audio_stream = media().avformat_new_stream(s.format, nullptr);
  if (!s.audio_stream) return fail(step_error(kAddAudioStream, 0));

  // Audio input: 16-bit stereo, handed to the encoder in whole frames of its size.
  s.aac_frame = media().av_frame_alloc();
  if (!s.aac_frame) return fail(step_error(kAudioFrameBuffer, 0));
  rc = media().avcodec_open2(s.audio, aac, nullptr);
  if (rc >= 0) rc = media().avcodec_parameters_from_context(s.audio_stream->codecpar, s.audio);
  if (rc >= 0) {
    s.aac_frame->format = AV_SAMPLE_FMT_FLTP;
    s.aac_frame->nb_samples = s.audio->frame_size;
    s.aac_frame->sample_rate = s.audio->sample_rate;
    rc = media().av_channel_layout_copy(&s.aac_frame->ch_layout, &s.audio->ch_layout);
  }
  if (rc >= 0) rc = media().av_frame_get_buffer(s.aac_frame, 0);
  if (rc < 0) return fail(step_error(kOpenAudioEncoder, rc));
  s.audio_stream->time_base = s.audio->time_base;

  s.packet = media().av_packet_alloc();
  if (!s.packet) return fail(step_error(kWriteHeader, 0));
  // A live file goes out in fragments of half a second, each written whole as it closes: whatever ends
  // the program, the file plays up to the last fragment on disk. The first fragment carries the
  // header with the sound's priming in it; the index at the end only speeds up seeking.
  if (s.live) {
    media().av_opt_set(s.format->priv_data, "movflags", "default_base_moof+delay_moov", 0);
    media().av_opt_set(s.format->priv_data, "frag_duration", "500000", 0);
    s.format->flush_packets = 1;
  }
  rc = media().avformat_write_header(s.format, nullptr);
  if (rc < 0) return fail(step_error(kWriteHeader, rc));
  s.header_written = true;
  s.header_bytes = s.bytes_on_disk + static_cast<std::uint64_t>(s.io->buf_ptr - s.io->buffer);
  return {};
}

// Encodes whole encoder frames from the pending audio; with `flush`, also the last partial one.
int encode_pending_audio(Mp4WriterState& s, bool flush) {
  const auto frame_size = static_cast<std::size_t>(s.audio->frame_size);
  std::size_t offset = 0;  // in frames
  const std::size_t available = s.pending.size() / 2;
  while (available - offset >= frame_size || (flush && offset < available)) {
    const std::size_t n = std::min(frame_size, available - offset);
    int rc = media().av_frame_make_writable(s.aac_frame);
    if (rc < 0) return rc;
    auto* left = reinterpret_cast<float*>(s.aac_frame->data[0]);
    auto* right = reinterpret_cast<float*>(s.aac_frame->data[1]);
    for (std::size_t i = 0; i < frame_size; ++i) {
      const bool inside = i < n;
      left[i] = inside ? s.pending[(offset + i) * 2] / 32768.0f : 0.0f;
      right[i] = inside ? s.pending[(offset + i) * 2 + 1] / 32768.0f : 0.0f;
    }
    s.aac_frame->pts = static_cast<std::int64_t>(s.audio_encoded);
    rc = encode(s, s.audio, s.audio_stream, s.aac_frame);
    if (rc < 0) return rc;
    s.audio_encoded += n;
    offset += n;
  }
  s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(offset * 2));
  return 0;
}

Result<void> queue_audio(Mp4WriterState& s, std::size_t frames) {
  s.pending.insert(s.pending.end(), s.s16.begin(), s.s16.begin() + static_cast<std::ptrdiff_t>(frames * 2));
  const int rc = encode_pending_audio(s, false);
  if (rc < 0) return fail(step_error(kEncodeAudio, rc));
  s.audio_written += frames;
  return {};
}

void remove_file(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

/// Empties the file again after a refused attempt.
void empty_file(int fd) {
  (void)::ftruncate(fd, 0);
  (void)::lseek(fd, 0, SEEK_SET);
}

}  // namespace

Result<Mp4Writer> open_claimed_mp4_writer(FileDescriptor file, const std::filesystem::path& path,
                                          std::uint32_t width, std::uint32_t height, double sample_rate,
                                          double quality, bool live) {
  if (Result<void> loaded = load_media(); !loaded) return fail(loaded.error());
  std::optional<std::string> first_error;
  for (const EncoderAttempt& attempt : encoder_attempts(video_bitrate(width, height, quality))) {
    auto s = std::make_unique<Mp4WriterState>();
    s->fd = file.get();
    s->path = path;
    s->width = width;
    s->height = height;
    s->sample_rate = sample_rate;
    s->live = live;
    Result<void> opened = open_attempt(*s, attempt);
    if (opened) {
      if (first_error) {
        std::fprintf(stderr, "VIDEO: encoder accettato a %u Mbps%s dopo: %s\n", attempt.bitrate / 1'000'000,
                     attempt.hardware ? " (hardware)" : "", first_error->c_str());
      }
      s->fd = file.release();
      return Mp4Writer(std::move(s));
    }
    s->fd = -1;  // still the caller's
    s.reset();
    empty_file(file.get());
    if (!first_error) first_error = opened.error();
  }
  return fail(*first_error);
}

Result<Mp4Writer> open_mp4_writer(const std::filesystem::path& path, std::uint32_t width,
                                  std::uint32_t height, double sample_rate, double quality, bool live) {
  if (Result<void> loaded = load_media(); !loaded) return fail(loaded.error());
  // Never through a link, never waiting for a reader, and only into a regular file.
  FileDescriptor file(::open(
      path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644));
  if (file.get() < 0) return fail(step_error(kCreateFile, AVERROR(errno)));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(step_error(kCreateFile, AVERROR(EINVAL)));
  Result<Mp4Writer> writer =
      open_claimed_mp4_writer(std::move(file), path, width, height, sample_rate, quality, live);
  if (!writer) remove_file(path);
  return writer;
}

Result<void> write_video_frame(Mp4Writer& writer, std::span<const std::uint8_t> rgba, double time) {
  Mp4WriterState& s = *writer.state();
  const std::size_t stride = static_cast<std::size_t>(s.width) * 4;
  if (rgba.size() < stride * s.height) return fail("frame too short");
  const VideoSampleTime when = video_sample_time(time, s.last_video);

  int rc = media().av_frame_make_writable(s.yuv);
  if (rc < 0) return fail(step_error(kVideoFrameBuffer, rc));
  const std::uint8_t* const planes[1] = {rgba.data()};
  const int strides[1] = {static_cast<int>(stride)};
  rc = media().sws_scale(s.to_yuv, planes, strides, 0, static_cast<int>(s.height), s.yuv->data,
                         s.yuv->linesize);
  if (rc <= 0) return fail(step_error(kConvertVideoFrame, rc < 0 ? rc : AVERROR(EINVAL)));
  s.yuv->pts = when.time;
  s.video_durations[when.time] = when.duration;
  rc = encode(s, s.video, s.video_stream, s.yuv);
  if (rc < 0) return fail(step_error(kEncodeVideoFrame, rc));
  s.last_video = when.time;
  s.video_end = when.time + when.duration;
  return {};
}

Result<void> hold_last_frame(Mp4Writer& writer, double end) {
  Mp4WriterState& s = *writer.state();
  const std::int64_t end100 = time_to_100ns(end);
  if (s.last_video < 0 || end100 <= s.last_video + 1 || end100 == s.video_end) return {};
  // The picture already in the conversion buffer once more, as the last frame, lasting up to `end`:
  // the frame before it then lasts until it, however long its own duration said.
  const std::int64_t at = std::max(s.last_video + 1, end100 - kFirstFrameDuration);
  int rc = media().av_frame_make_writable(s.yuv);  // keeps the pixels
  if (rc < 0) return fail(step_error(kVideoFrameBuffer, rc));
  s.yuv->pts = at;
  s.video_durations[at] = end100 - at;
  rc = encode(s, s.video, s.video_stream, s.yuv);
  if (rc < 0) return fail(step_error(kEncodeVideoFrame, rc));
  s.last_video = at;
  s.video_end = end100;
  return {};
}

Result<void> write_audio_block(Mp4Writer& writer, std::span<const float> interleaved) {
  Mp4WriterState& s = *writer.state();
  if (interleaved.size() < 2) return {};
  const std::size_t frames = interleaved.size() / 2;
  if (s.s16.size() < frames * 2) s.s16.resize(frames * 2);
  for (std::size_t i = 0; i < frames * 2; ++i) s.s16[i] = sample_to_s16(interleaved[i]);
  return queue_audio(s, frames);
}

Result<void> write_audio_silence(Mp4Writer& writer, std::uint64_t frames) {
  Mp4WriterState& s = *writer.state();
  constexpr std::uint64_t kChunk = 1024;
  if (s.s16.size() < kChunk * 2) s.s16.resize(kChunk * 2);
  while (frames > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min(frames, kChunk));
    std::fill_n(s.s16.begin(), n * 2, std::int16_t{0});
    if (Result<void> r = queue_audio(s, n); !r) return r;
    frames -= n;
  }
  return {};
}

Result<void> finalize_mp4(Mp4Writer writer) {
  Mp4WriterState& s = *writer.state();
  int rc = encode_pending_audio(s, true);
  if (rc >= 0) rc = encode(s, s.audio, s.audio_stream, nullptr);
  if (rc >= 0) rc = encode(s, s.video, s.video_stream, nullptr);
  if (rc >= 0) rc = media().av_write_trailer(s.format);
  if (rc >= 0) {
    media().avio_flush(s.io);
    rc = s.io->error;
  }
  if (rc >= 0 && ::close(std::exchange(s.fd, -1)) != 0) rc = AVERROR(errno);
  drop_mp4_writer(std::move(writer));  // a file that could not be finished stays as it is
  if (rc < 0) return fail(step_error(kFinishFile, rc));
  return {};
}

void drop_mp4_writer(Mp4Writer writer) noexcept { (void)std::move(writer); }

}  // namespace qlr::capture
