/*
 * Loads the first channel of a WAV file as wavetable frames and turns content paths into
 * references relative to a known folder. import_wav_wavetable gets the sample layout from
 * read_layout, then either stretches a short file to one frame or picks whole frames spread over a
 * long one, reading them through read_first_channel. Non-finite samples are zeroed before
 * resampling or normalising, because a single infinity would spoil the gain for the entire table.
 */
#include "files/wav_import.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/bounded_read.hpp"
#include "common/file_descriptor.hpp"
#include "common/numeric.hpp"
#include "common/utf8.hpp"

namespace qlr::files {

namespace {

constexpr std::string_view kTooShort = "file troppo corto";
constexpr std::string_view kReadError = "the samples could not be read";

// Reads done with one call when the bytes between two wanted samples are this few; wider sample frames
// are read sample by sample.
constexpr std::uint64_t kContiguousStride = 256;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters. The bytes are widened to unsigned before the shift, since a top byte of 128 or more
// shifted by 24 would overflow a signed int.
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads exactly `size` bytes at `offset`; false on a short read or an error.
bool read_at(int fd, std::uint64_t offset, void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    // pread takes its own offset and leaves the descriptor's position alone, so reads may come in
    // any order. It may return fewer bytes than asked, hence the loop; 0 means the end of the
    // file.
    const ssize_t got = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

enum class SampleKind { Integer, Float };

// What the header says about the samples and where they lie.
struct WavLayout {
  SampleKind kind = SampleKind::Integer;
  std::uint32_t channels = 1;
  std::uint32_t bits = 0;
  std::uint32_t bytes_per_sample = 0;  // 0: a width the reader cannot decode
  std::uint64_t data_offset = 0;
  std::uint64_t data_bytes = 0;  // as far as the file really holds them
};

// Rounds the bit width up to whole bytes: 12 bits take 2 and 20 bits take 3. A result of 0, as for
// 64-bit floats, makes the import count no samples.
std::uint32_t container_bytes(SampleKind kind, std::uint32_t bits) {
  if (kind == SampleKind::Float) return bits == 32 ? 4 : 0;
  if (bits == 0 || bits > 32) return 0;
  return (bits + 7) / 8;
}

Result<WavLayout> read_layout(int fd, std::uint64_t file_size) {
  unsigned char head[12];
  if (file_size < 12 || !read_at(fd, 0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0) {
    return fail("not a RIFF file: no RIFF tag found");
  }
  if (std::memcmp(head + 8, "WAVE", 4) != 0) return fail("not a WAVE file: no WAVE tag found");

  WavLayout layout;
  bool have_format = false;
  bool have_data = false;
  std::uint16_t format_tag = 0;
  std::uint64_t pos = 12;
  // Chunks may come in either order, and the first of each kind counts. The walk ends once both
  // are found or fewer than 8 bytes remain for a chunk header.
  while (pos + 8 <= file_size && !(have_format && have_data)) {
    unsigned char chunk[8];
    if (!read_at(fd, pos, chunk, sizeof chunk)) break;
    const std::uint64_t size = le32(chunk + 4);
    const std::uint64_t body = pos + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !have_format) {
      if (size < 16) return fail("invalid fmt chunk: shorter than 16 bytes");
      // 26 bytes reach just past the first two bytes of the extensible format's sub-format, which
      // hold the real format tag at offset 24. A plain 16-byte chunk is enough for the other
      // fields.
      std::array<unsigned char, 26> fmt{};
      const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, fmt.size()));
      if (!read_at(fd, body, fmt.data(), wanted)) return fail("invalid fmt chunk: truncated");
      format_tag = le16(fmt.data());
      if (format_tag == 0xFFFE) {
        if (wanted < fmt.size()) return fail("invalid fmt chunk: extensible format without its sub-format");
        format_tag = le16(fmt.data() + 24);
      }
      layout.channels = le16(fmt.data() + 2);
      layout.bits = le16(fmt.data() + 14);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && !have_data) {
      layout.data_offset = body;
      // The stated size is cut to what the file holds: a chunk that claims 1000 bytes with 600
      // left counts as 600.
      layout.data_bytes = std::min(size, file_size - std::min(body, file_size));
      have_data = true;
    }
    // RIFF chunks are padded to an even length, so a 5-byte chunk at 12 puts the next one at 12 +
    // 8 + 5 + 1 = 26. Without the pad byte the walk would lose its place.
    pos = body + size + (size & 1);
  }
  if (!have_format) return fail("no fmt chunk found");
  if (format_tag == 1) {
    layout.kind = SampleKind::Integer;
  } else if (format_tag == 3) {
    layout.kind = SampleKind::Float;
  } else {
    return fail("unsupported sample format " + std::to_string(format_tag));
  }
  if (!have_data) return fail("no data chunk found");
  // The channel count is used as a divisor during the import, so zero is read as mono.
  if (layout.channels == 0) layout.channels = 1;
  layout.bytes_per_sample = container_bytes(layout.kind, layout.bits);
  return layout;
}

float decode_sample(const WavLayout& l, const unsigned char* p) {
  if (l.kind == SampleKind::Float) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
  }
  std::int32_t v = 0;
  switch (l.bytes_per_sample) {
    case 1:
      // 8-bit WAV samples are unsigned with silence at 128; the wider ones are signed.
      v = static_cast<std::int32_t>(p[0]) - 128;
      break;
    case 2:
      v = static_cast<std::int16_t>(le16(p));
      break;
    case 3:
      // The three bytes go into the upper part of a 32-bit word, and the signed shift back by 8
      // extends the sign: FF FF FF becomes -1, not 16777215.
      v = static_cast<std::int32_t>(le32(std::array<unsigned char, 4>{0, p[0], p[1], p[2]}.data())) >> 8;
      break;
    default:
      v = static_cast<std::int32_t>(le32(p));
      break;
  }
  // Full scale is 2^(bits - 1), so the 16-bit value 16384 becomes 0.5. Widths below 2 skip the
  // division, as 0 bits would give a negative shift.
  const float scale = l.bits < 2 ? 1.0f : 1.0f / static_cast<float>(std::uint64_t{1} << (l.bits - 1));
  return static_cast<float>(v) * scale;
}

// The first-channel samples of `count` sample frames from frame `first` on.
Result<std::vector<float>> read_first_channel(int fd, const WavLayout& l, std::uint64_t first,
                                              std::size_t count) {
  // count must be at least 1, because count - 1 is unsigned and would wrap around.
  const std::uint64_t bps = l.bytes_per_sample;
  const std::uint64_t stride = bps * l.channels;
  std::vector<float> out(count);
  const std::uint64_t start = l.data_offset + first * stride;
  if (stride <= kContiguousStride) {
    // The last sample frame needs only its first channel, so a file cut off right after it still
    // reads. Three frames of 16-bit stereo take 2 * 4 + 2 = 10 bytes.
    std::vector<unsigned char> bytes(static_cast<std::size_t>((count - 1) * stride + bps));
    if (!read_at(fd, start, bytes.data(), bytes.size())) return fail(std::string(kReadError));
    for (std::size_t i = 0; i < count; ++i) out[i] = decode_sample(l, bytes.data() + i * stride);
  } else {
    unsigned char sample[4];
    for (std::size_t i = 0; i < count; ++i) {
      if (!read_at(fd, start + i * stride, sample, static_cast<std::size_t>(bps))) {
        return fail(std::string(kReadError));
      }
      out[i] = decode_sample(l, sample);
    }
  }
  return out;
}

void peak_normalise(std::span<float> samples) {
  float peak = 0.0f;
  for (float s : samples) peak = nan_max(peak, std::fabs(s));
  // Silence and near silence stay as they are, since the gain would be enormous. The negated test
  // also stops on a NaN peak, which a plain "peak <= 1e-6f" would let through.
  if (!(peak > 1e-6f)) return;
  const float gain = 1.0f / peak;
  for (float& s : samples) s *= gain;
}

// `path` relative to `root` when it lies inside it (links resolved in both).
std::optional<std::filesystem::path> relative_inside(const std::filesystem::path& path,
                                                     const std::filesystem::path& root) {
  std::error_code ec;
  const auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec) return std::nullopt;
  const auto r = std::filesystem::weakly_canonical(std::filesystem::absolute(root, ec), ec);
  if (ec) return std::nullopt;
  auto rel = p.lexically_relative(r);
  // An empty result means that no relative path exists, "." is the root itself, and a leading ".."
  // lies outside it; none of these names a file inside the root.
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  return rel;
}

}  // namespace

std::string path_to_utf8(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

void zero_non_finite_samples(std::span<float> samples) noexcept {
  for (float& s : samples) {
    if (!std::isfinite(s)) s = 0.0f;
  }
}

// Stretches the input linearly so that its first and last samples land on the first and last
// output points; two samples become a straight ramp. Empty input gives a silent frame, and a
// single sample gives a constant one.
std::vector<float> resample_to_frame(std::span<const float> s) {
  std::vector<float> out(kWaveFrameSize);
  const std::size_t n = s.size();
  if (n == 0) return out;
  const float span = static_cast<float>(n - 1);
  for (std::size_t i = 0; i < kWaveFrameSize; ++i) {
    const float x = static_cast<float>(i) * span / static_cast<float>(kWaveFrameSize - 1);
    // The limit keeps k on a real sample should rounding push x past the end. At the last sample
    // both neighbours are the same.
    const std::size_t k = std::min(saturating_cast<std::size_t>(std::floor(x)), n - 1);
    const float a = s[k];
    const float b = s[std::min(k + 1, n - 1)];
    const float t = x - static_cast<float>(k);
    out[i] = a + (b - a) * t;
    // Neighbours near the float limits with opposite signs overflow the difference; the same point
    // of the line in double precision lies between them, so it is finite.
    if (!std::isfinite(out[i])) out[i] = static_cast<float>(a + (static_cast<double>(b) - a) * t);
  }
  return out;
}

Result<std::vector<float>> import_wav_wavetable(const std::filesystem::path& path) {
  // Non-blocking open, so that a FIFO cannot hang the import; only regular files are read, and no more
  // of them than their layout asks for.
  Result<RegularFile> file = open_regular_file(path, UINTMAX_MAX);
  if (!file) return std::move(file).take_error();
  const FileDescriptor& fd = file->fd;

  auto layout = read_layout(fd.get(), static_cast<std::uint64_t>(file->size));
  if (!layout) return std::move(layout).take_error();
  const WavLayout& l = *layout;

  // Samples decode while whole; the first channel of sample frame k is sample k × channels.
  const std::uint64_t whole_samples = l.bytes_per_sample ? l.data_bytes / l.bytes_per_sample : 0;
  // Rounds up so that a last sample frame holding only its first channel counts: 5 whole samples
  // in stereo give (5 + 1) / 2 = 3 frames, at samples 0, 2 and 4.
  const std::uint64_t n = (whole_samples + l.channels - 1) / l.channels;
  if (n < kMinWavSamples) return fail(std::string(kTooShort));

  std::vector<float> out;
  if (n < kWholeFramesFrom) {
    auto all = read_first_channel(fd.get(), l, 0, static_cast<std::size_t>(n));
    if (!all) return std::move(all).take_error();
    zero_non_finite_samples(*all);
    out = resample_to_frame(*all);
  } else {
    // A remainder shorter than a wave frame is dropped.
    const std::uint64_t whole = n / kWaveFrameSize;
    const std::uint64_t taken = std::min<std::uint64_t>(whole, kMaxWaveFrames);
    out.reserve(static_cast<std::size_t>(taken) * kWaveFrameSize);
    for (std::uint64_t i = 0; i < taken; ++i) {
      // Spreads the choice evenly and includes the first and last frames: 4 out of 10 gives 0, 3,
      // 6 and 9, and with no surplus each frame is taken once. It divides by taken - 1, so the
      // constants must ensure at least two frames here.
      const std::uint64_t frame = (whole - 1) * i / (taken - 1);
      auto samples = read_first_channel(fd.get(), l, frame * kWaveFrameSize, kWaveFrameSize);
      if (!samples) return std::move(samples).take_error();
      out.insert(out.end(), samples->begin(), samples->end());
    }
    zero_non_finite_samples(out);
  }
  // One gain applies to the whole table, which keeps the loudness differences between frames.
  peak_normalise(out);
  return out;
}

std::optional<std::string> portable_content_ref(const std::filesystem::path& path,
                                                const std::optional<std::filesystem::path>& wavetables,
                                                const std::optional<std::filesystem::path>& factory) {
  // The wavetables folder is tried first, so it decides when the path lies inside both. A folder
  // that is not known is skipped, and a path outside both gives nothing.
  for (const auto* root : {&wavetables, &factory}) {
    if (!*root) continue;
    if (const auto rel = relative_inside(path, **root)) {
      std::string text = path_to_utf8(*rel);
      std::replace(text.begin(), text.end(), '\\', '/');
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace qlr::files
