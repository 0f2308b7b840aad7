#pragma once
// Test helpers for the preset library: a data folder of its own for one test, small WAV files and
// current-format preset files written on the spot.

#include <cstdint>
#include <filesystem>
#include <string>

#include "files/temp_env.hpp"
#include "json/value.hpp"
#include "state/preset_file.hpp"
#include "state/quillora_state.hpp"

namespace qlr::testing {

/// A temporary folder that stands in for the per-user data folder (APPDATA) during one test.
struct DataFolder {
  TempDir dir;
  ScopedEnv env;
  DataFolder() { env.set("APPDATA", (dir / "appdata").string()); }
  std::filesystem::path presets() const { return dir / "appdata" / "Orvendel" / "Quillora V2" / "Presets"; }
  std::filesystem::path wavetables() const { return dir / "appdata" / "Orvendel" / "Wavetables"; }
  std::filesystem::path scales() const { return dir / "appdata" / "Orvendel" / "Scales"; }
};

/// A mono 16-bit WAV file of n samples, a ramp from the first sample value upwards.
inline std::string wav_bytes(std::size_t n, std::int16_t first = 100) {
  const auto put16 = [](std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  const auto put32 = [&](std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
  };
  std::string data;
  for (std::size_t k = 0; k < n; ++k)
    put16(data, static_cast<std::uint16_t>(first + static_cast<std::int16_t>(k % 50)));
  std::string body = "WAVEfmt ";
  put32(body, 16);
  put16(body, 1);
  put16(body, 1);
  put32(body, 44100);
  put32(body, 88200);
  put16(body, 2);
  put16(body, 16);
  body += "data";
  put32(body, static_cast<std::uint32_t>(data.size()));
  body += data;
  std::string out = "RIFF";
  put32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

/// Writes a current-format preset of the default sound with the given metadata.
inline void write_preset(const std::filesystem::path& path, PresetMeta meta = {},
                         const QuilloraState& state = quillora_state_default()) {
  std::filesystem::create_directories(path.parent_path());
  if (!save_preset_file(state, std::nullopt, std::nullopt, path, std::move(meta), json::Value()).ok()) {
    throw std::runtime_error("cannot write preset " + path.string());
  }
}

}  // namespace qlr::testing
