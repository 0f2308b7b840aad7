/*
 * Checks how WAV files become wavetables of 2048-sample frames, using files built byte by byte so
 * that every header field and sample is known. The builders produce a complete file as a string,
 * the fixture stores it in a temporary folder, and `import_wav_wavetable` reads it back. Output is
 * normalised to its peak, so most tests plant a known loudest sample and derive their expected
 * values from it. Other tests cover resampling, refused input and the relative names of library
 * files.
 */
#include "files/wav_import.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "files/temp_env.hpp"

namespace qlr::files {
namespace {

using namespace std::string_literals;

using qlr::testing::TempDir;

// Writes the low byte first, as WAV requires, whatever the machine's own byte order. Bits above 16
// are ignored.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A RIFF/WAVE file with one fmt chunk and one data chunk holding `data` (declared as `declared` bytes
// when given, to make a truncated chunk).
std::string wav_bytes(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, const std::string& data,
                      std::optional<std::uint32_t> declared = std::nullopt) {
  std::string fmt;
  put16(fmt, tag);
  put16(fmt, channels);
  put32(fmt, 44100);
  // Byte sizes are rounded up, so the 4-bit case declares one byte per sample instead of zero.
  put32(fmt, 44100u * channels * ((bits + 7) / 8));
  put16(fmt, static_cast<std::uint16_t>(channels * ((bits + 7) / 8)));
  put16(fmt, bits);
  std::string body = "WAVE";
  body += "LIST";  // a chunk the reader skips
  // The chunk declares 3 bytes but takes up 4, as RIFF pads chunks to an even length without
  // counting the pad. A reader that skips just 3 bytes would miss the `fmt ` chunk.
  put32(body, 3);
  body += std::string("abc") + '\0';
  body += "fmt ";
  put32(body, static_cast<std::uint32_t>(fmt.size()));
  body += fmt;
  body += "data";
  // Only this size can be made to lie; the RIFF size below always matches the bytes really
  // written.
  put32(body, declared.value_or(static_cast<std::uint32_t>(data.size())));
  body += data;
  std::string out = "RIFF";
  put32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

// 16-bit mono samples where sample k is value(k).
std::string pcm16(std::size_t n, const std::function<std::int16_t(std::size_t)>& value) {
  std::string data;
  // The cast keeps the bit pattern, so -1 is written as FF FF.
  for (std::size_t k = 0; k < n; ++k) put16(data, static_cast<std::uint16_t>(value(k)));
  return data;
}

class WavImport : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& bytes, const std::string& name = "w.wav") {
    const auto p = dir / name;
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before its path is returned. A second write under the same name replaces the first.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  TempDir dir;
};

TEST_F(WavImport, FrameCountsAndWhichFramesAreTaken) {
  // Sample k holds (k / 2048) so every frame says where it started; a peak of 1 keeps values unscaled.
  struct Case {
    std::size_t samples;
    std::vector<std::size_t> frame_starts;
  };
  std::vector<std::size_t> million;
  // A million samples hold 488 whole frames, of which 64 are taken evenly from the first to the
  // last: i = 1 gives 487 / 63 = 7 and i = 63 gives 487. The integer division is part of the
  // expected choice.
  for (std::size_t i = 0; i < 64; ++i) million.push_back(2048 * (487 * i / 63));
  const Case cases[] = {{4096, {0, 2048}}, {6000, {0, 2048}}, {1'000'000, million}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    std::string data = pcm16(c.samples, [](std::size_t k) { return static_cast<std::int16_t>(k / 2048); });
    // The first sample holds full scale, so that normalising divides by exactly 1.
    data[0] = static_cast<char>(0x00);
    // The bytes 00 80 are -32768, which decodes to -1.
    data[1] = static_cast<char>(0x80);
    const auto out = import_wav_wavetable(write(wav_bytes(1, 1, 16, data)));
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out->size(), c.frame_starts.size() * kWaveFrameSize);
    for (std::size_t f = 0; f < c.frame_starts.size(); ++f) {
      const float expected = static_cast<float>(c.frame_starts[f] / 2048) / 32768.0f;
      // Sample 7 is compared because sample 0 of the first frame was overwritten with the peak. In
      // the long file, the second output frame should hold 7 / 32768.
      EXPECT_FLOAT_EQ((*out)[f * kWaveFrameSize + 7], expected) << "frame " << f;
    }
  }
}

TEST_F(WavImport, ShortFilesAreStretchedToOneFrame) {
  // 2048 samples (under two frames) go through the resampler and come back unchanged.
  const auto ramp = pcm16(2048, [](std::size_t k) { return static_cast<std::int16_t>(16 * k - 16384); });
  const auto out = import_wav_wavetable(write(wav_bytes(1, 1, 16, ramp)));
  ASSERT_TRUE(out.ok()) << out.error();
  ASSERT_EQ(out->size(), kWaveFrameSize);
  const float peak = 16384.0f / 32768.0f;
  // The ramp runs from -16384 to 16368, so its peak is 0.5 and normalising doubles each value.
  // Both ends are included, where a resampler that is off by one would show.
  for (std::size_t k : {0u, 1u, 1000u, 2047u}) {
    EXPECT_FLOAT_EQ((*out)[k], (16.0f * static_cast<float>(k) - 16384.0f) / 32768.0f / peak);
  }

  // Eight samples are the shortest input accepted, and seven are refused below. The values 0 to
  // 7000 are scaled to end at exactly 1.
  const auto eight = import_wav_wavetable(write(
      wav_bytes(1, 1, 16, pcm16(8, [](std::size_t k) { return static_cast<std::int16_t>(k * 1000); }))));
  ASSERT_TRUE(eight.ok());
  EXPECT_EQ(eight->size(), kWaveFrameSize);
  EXPECT_FLOAT_EQ(eight->front(), 0.0f);
  EXPECT_FLOAT_EQ(eight->back(), 1.0f);

  const auto seven =
      import_wav_wavetable(write(wav_bytes(1, 1, 16, pcm16(7, [](std::size_t) { return 1; }))));
  ASSERT_FALSE(seven.ok());
  EXPECT_EQ(seven.error(), "file troppo corto");
}

TEST(ResampleToFrame, InterpolatesBetweenNeighbours) {
  const std::vector<float> s{0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, -1.0f};
  const auto out = resample_to_frame(s);
  ASSERT_EQ(out.size(), kWaveFrameSize);
  EXPECT_EQ(out.front(), 0.0f);
  EXPECT_EQ(out.back(), -1.0f);
  // Output i reads position i x 7 / 2047, which puts the first and last outputs on the first and
  // last inputs. For i = 1000 that is about 3.42, so the result lies 0.42 of the way from s[3] =
  // -1 to s[4] = 0.
  const float x = 1000.0f * 7.0f / 2047.0f;
  const auto k = static_cast<std::size_t>(x);
  EXPECT_FLOAT_EQ(out[1000], s[k] + (s[k + 1] - s[k]) * (x - static_cast<float>(k)));
}

TEST_F(WavImport, ScalingPerSampleFormatBeforeNormalising) {
  // Each file holds one full-scale-ish sample, then 4095 samples of half that; the ratio shows the
  // decoded value (normalised to the larger one), the first one shows the sign handling.
  struct Case {
    const char* name;
    std::uint16_t tag, bits;
    std::string big, small;  // one sample's bytes
    float small_over_big;
  };
  std::string f_big, f_small;
  put32(f_big, 0x3F800000u);    // 1.0f
  put32(f_small, 0xBF000000u);  // -0.5f
  // Bytes are in little-endian order, and the `s` suffix keeps the zero bytes inside the strings.
  // 8-bit samples are centred on 128: FF is 127 and 40 is -64. In 24 bits 00 00 C0 is -4194304,
  // which fails if the sign is not extended.
  const Case cases[] = {
      {"8-bit unsigned", 1, 8, std::string(1, '\xFF'), std::string(1, '\x40'), -64.0f / 127.0f},
      {"16-bit", 1, 16, "\x00\x80"s, "\x00\x40"s, 0.5f},
      {"24-bit", 1, 24, "\xFF\xFF\x7F"s, "\x00\x00\xC0"s, -4194304.0f / 8388607.0f},
      {"32-bit", 1, 32, "\x00\x00\x00\x80"s, "\x00\x00\x00\x20"s, 0.25f},
      {"32-bit float", 3, 32, f_big, f_small, -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = c.big;
    for (int i = 1; i < 4096; ++i) data += c.small;
    const auto out = import_wav_wavetable(write(wav_bytes(c.tag, 1, c.bits, data)));
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_FLOAT_EQ(std::fabs((*out)[0]), 1.0f);
    // Dividing by the absolute value keeps the sign of the small sample even where the big one is
    // negative.
    EXPECT_NEAR((*out)[1] / std::fabs((*out)[0]), c.small_over_big, 1e-6f);
  }
}

TEST_F(WavImport, TwentyFourBitFullScaleIsJustUnderOne) {
  // -8388608 is the peak, so the positive full-scale sample keeps its decoded value.
  std::string data = std::string("\x00\x00\x80", 3);
  // The explicit length keeps this in step with the line above, where the bytes start with zeros.
  // Eight samples are enough to be accepted, and resampling keeps the last one exactly.
  for (int i = 1; i < 8; ++i) data += std::string("\xFF\xFF\x7F", 3);
  const auto out = import_wav_wavetable(write(wav_bytes(1, 1, 24, data)));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ((*out)[0], -1.0f);
  // 8388607 / 8388608, rounded to a float.
  EXPECT_EQ(out->back(), 0.99999988f);
}

TEST_F(WavImport, StereoTakesTheLeftChannel) {
  std::string data;
  for (std::size_t k = 0; k < 4096; ++k) {
    // If the right channel counted towards the peak, the left would come out near 0.5 instead of
    // 1. 4096 stereo pairs must also give two frames, not four.
    put16(data, static_cast<std::uint16_t>(k % 2 ? 16384 : -16384));  // left
    put16(data, 32767);                                               // right, louder
  }
  const auto out = import_wav_wavetable(write(wav_bytes(1, 2, 16, data)));
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->size(), 2 * kWaveFrameSize);
  EXPECT_FLOAT_EQ((*out)[0], -1.0f);
  EXPECT_FLOAT_EQ((*out)[1], 1.0f);
}

TEST_F(WavImport, SilenceStaysZeroAndNonFiniteSamplesBecomeZero) {
  // The peak is 0 here, and dividing by it would turn every sample into NaN.
  const auto silent = import_wav_wavetable(write(wav_bytes(1, 1, 16, std::string(2 * 4096, '\0'))));
  ASSERT_TRUE(silent.ok());
  for (float s : *silent) ASSERT_EQ(s, 0.0f);

  std::string data;
  put32(data, 0x7FC00000u);                                 // NaN
  put32(data, 0x7F800000u);                                 // +inf
  put32(data, 0xFF800000u);                                 // -inf
  for (int i = 3; i < 4096; ++i) put32(data, 0x3E800000u);  // 0.25
  const auto out = import_wav_wavetable(write(wav_bytes(3, 1, 32, data)));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ((*out)[0], 0.0f);
  EXPECT_EQ((*out)[1], 0.0f);
  EXPECT_EQ((*out)[2], 0.0f);
  // The bad samples must be cleared before the peak is taken: with an infinite peak, 0.25 would
  // become 0 instead of 1.
  EXPECT_FLOAT_EQ((*out)[3], 1.0f);
}

TEST_F(WavImport, NeighboursNearTheFloatLimitsStretchToFiniteSamples) {
  std::string data;
  // The step between neighbours is twice the largest float and overflows when computed as a float,
  // so plain interpolation would produce infinities.
  for (int i = 0; i < 8; ++i) put32(data, i % 2 ? 0x7F7FFFFFu : 0xFF7FFFFFu);  // -max, +max, ...
  const auto out = import_wav_wavetable(write(wav_bytes(3, 1, 32, data)));
  ASSERT_TRUE(out.ok());
  float peak = 0.0f;
  for (float s : *out) {
    ASSERT_TRUE(std::isfinite(s));
    peak = std::fmax(peak, std::fabs(s));
  }
  EXPECT_FLOAT_EQ(peak, 1.0f);
  EXPECT_FLOAT_EQ(out->front(), -1.0f);
}

TEST_F(WavImport, TruncatedDataAndUndecodableWidths) {
  // The data chunk claims a million samples but the file holds 4100: two whole frames.
  const auto data = pcm16(4100, [](std::size_t k) { return static_cast<std::int16_t>(k); });
  // 2'000'000 bytes would be a million 16-bit samples. Reading stops at the real end, and of the
  // 4100 samples the last 4 do not fill a frame.
  const auto cut = import_wav_wavetable(write(wav_bytes(1, 1, 16, data, 2'000'000)));
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_EQ(cut->size(), 2 * kWaveFrameSize);

  // 64-bit floats decode as nothing at all.
  const auto doubles = import_wav_wavetable(write(wav_bytes(3, 1, 64, std::string(8 * 100, '\0'))));
  ASSERT_FALSE(doubles.ok());
  EXPECT_EQ(doubles.error(), "file troppo corto");
}

TEST_F(WavImport, RefusesWhatIsNotAWaveFile) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "hello, this is no sound at all"},
      {"RIFF but not WAVE", "RIFF\x04\0\0\0AVI "},
      {"no data chunk", wav_bytes(1, 1, 16, "").substr(0, 44)},
      {"compressed", wav_bytes(2, 1, 4, std::string(100, '\0'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(import_wav_wavetable(write(c.bytes)).ok());
  }
  EXPECT_FALSE(import_wav_wavetable(dir / "missing.wav").ok());
  // Reading this device would never reach an end, so the type of the file has to be checked before
  // its contents.
  EXPECT_EQ(import_wav_wavetable("/dev/zero").error(), "not a regular file");
  const auto fifo = dir / "fifo.wav";
  // Opening a pipe for reading normally blocks until something opens it for writing. Without the
  // check on the file type the test would hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(import_wav_wavetable(fifo).error(), "not a regular file");
}

TEST_F(WavImport, PortableContentRef) {
  const auto wavetables = dir / "Wavetables";
  const auto factory = dir / "Factory";
  std::filesystem::create_directories(wavetables / "Pads");
  std::filesystem::create_directories(factory / "Bells");
  // The result is relative to the folder that contains the file and uses forward slashes. Only the
  // folders were created, so the answer does not depend on the file being there.
  EXPECT_EQ(portable_content_ref(wavetables / "Pads" / "Glass.wav", wavetables, factory), "Pads/Glass.wav");
  EXPECT_EQ(portable_content_ref(factory / "Bells" / "Tin.wav", wavetables, factory), "Bells/Tin.wav");
  EXPECT_EQ(portable_content_ref(factory / "Bells" / "Tin.wav", wavetables, std::nullopt), std::nullopt);
  EXPECT_EQ(portable_content_ref(dir / "elsewhere.wav", wavetables, factory), std::nullopt);
  // The path begins with the wavetable folder but leads out of it through `..`, so comparing the
  // leading text alone would wrongly accept it.
  EXPECT_EQ(portable_content_ref(wavetables / ".." / "x.wav", wavetables, factory), std::nullopt);
}

}  // namespace
}  // namespace qlr::files
