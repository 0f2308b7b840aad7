#pragma once
// WAV files as wavetables. Any RIFF/WAVE file becomes a list of single-cycle frames of 2048 samples:
// the first channel of every sample frame is taken (8-bit unsigned, 16-, 24- and 32-bit integer and
// 32-bit float samples), a short file is stretched to one frame, a longer one gives up to 64 whole
// frames picked evenly across it, and the result is peak-normalised.
//
// Only the header and the samples that end up in the table are read, so a file of any length costs at
// most 64 frames of reading. A sample that is not a finite number becomes 0 before normalising: one
// NaN or infinity cannot turn the whole table into silence or NaN.
//
// Every function here is [thread-safe] and blocking; none belongs on the audio thread.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace qlr::files {

inline constexpr std::size_t kWaveFrameSize = 2048;
inline constexpr std::size_t kMaxWaveFrames = 64;
/// Fewest samples (after taking the first channel) a file must yield.
inline constexpr std::size_t kMinWavSamples = 8;
/// Files of fewer samples are stretched to one frame; longer ones give whole frames.
inline constexpr std::size_t kWholeFramesFrom = 2 * kWaveFrameSize;

/// The samples of a WAV file as whole 2048-sample frames (1 to 64), peak-normalised; or the reader's
/// error text, "file troppo corto" when fewer than 8 samples could be decoded.
Result<std::vector<float>> import_wav_wavetable(const std::filesystem::path& path);

/// Stretches n >= 8 samples to one frame of 2048 by linear interpolation; the first and last samples
/// are kept.
std::vector<float> resample_to_frame(std::span<const float> samples);

/// Replaces every NaN or infinite sample by 0.
void zero_non_finite_samples(std::span<float> samples) noexcept;

/// A path as UTF-8 text, every ill-formed byte sequence replaced by U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

/// The reference under which a wavetable file is stored in a preset: its path relative to the shared
/// Wavetables folder, or else to the factory wavetable package's content folder (either may be
/// unknown), as UTF-8 text with "/" separators; nothing when it lies under neither. The preset code
/// offers the same with both roots looked up.
std::optional<std::string> portable_content_ref(const std::filesystem::path& path,
                                                const std::optional<std::filesystem::path>& wavetables,
                                                const std::optional<std::filesystem::path>& factory);

}  // namespace qlr::files
