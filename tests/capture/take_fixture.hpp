#pragma once
// A take folder written the way a recording leaves it, for tests and benchmarks.

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/take_format.hpp"
#include "state/records_json.hpp"
#include "state/visual_settings.hpp"
#include "visual/core/field_synthesis.hpp"
#include "visual/gpu/canvas_inputs.hpp"

namespace qlr::capture::test {

/// The four files of a take as a recording leaves them.
struct TakeSpec {
  double duration = 0.5;
  double sample_rate = 48000.0;
  std::vector<float> audio;  ///< interleaved stereo
  std::vector<float> cym;    ///< (x, y, z) triples
  std::vector<TimelineFrameRecord> frames;
  VisualSettings look;
};

inline void write_bytes(const std::filesystem::path& p, const void* data, std::size_t n) {
  std::ofstream out(p, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

inline void write_take(const std::filesystem::path& folder, const TakeSpec& spec) {
  std::filesystem::create_directories(folder);
  std::string timeline = timeline_header(spec.sample_rate);
  std::string look;
  write_visual_settings_compact(spec.look, look);
  append_state_record(timeline, look);
  for (const TimelineFrameRecord& f : spec.frames) append_frame_record(timeline, f);
  write_bytes(folder / "timeline.bin", timeline.data(), timeline.size());
  write_bytes(folder / "audio.f32", spec.audio.data(), spec.audio.size() * 4);
  write_bytes(folder / "cym.f32", spec.cym.data(), spec.cym.size() * 4);
  const std::string json = take_json_text({spec.duration, "preview.mp4", spec.sample_rate});
  write_bytes(folder / "take.json", json.data(), json.size());
}

/// Frames at 60 per second, each field record synthesised for its time from the partials of A3, on a
/// square steel plate with sand or (`liquid`) a square vessel of water.
inline std::vector<TimelineFrameRecord> synthesized_frames(double duration, const VisualSettings& look, bool liquid) {
  visual::FieldMedium m;
  m.plate_size = 0.3f;
  m.plate_density = 7850.0f;
  m.plate_thickness = 0.001f;
  m.tension = 50.0f;
  m.youngs_modulus = 2e11f;
  m.excite_focus = 0.6f;
  m.plate_shape = 1;
  m.vessel_shape = 1;
  if (liquid) {
    m.liquid = 1;
    m.liquid_density = 1000.0f;
    m.viscosity = 0.001f;
    m.surface_tension = 0.072f;
    m.refractive_index = 1.333f;
    m.liquid_depth = 0.01f;
  }
  const std::array<visual::Partial, 3> partials{{{220.0f, 0.5f}, {440.0f, 0.25f}, {660.0f, 0.12f}}};
  std::vector<TimelineFrameRecord> out;
  for (std::uint32_t i = 0; i / 60.0 <= duration; ++i) {
    visual::FieldUniforms u;
    visual::synthesize_field_uniforms(u, partials, m, visual::field_look_of(look), static_cast<float>(i / 60.0), i);
    TimelineFrameRecord f;
    f.time = i / 60.0;
    f.view_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(f.field.data(), &u, sizeof u);
    out.push_back(f);
  }
  return out;
}

}  // namespace qlr::capture::test
