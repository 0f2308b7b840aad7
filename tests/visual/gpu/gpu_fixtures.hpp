#pragma once
// What the renderer tests share: field records, a fake clock, slots on the fake device and on OpenGL.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "visual/core/field_record.hpp"
#include "visual/gpu/fake_device.hpp"
#include "visual/gpu/renderer_slot.hpp"

namespace qlr::visual::test {

/// No scope trace, and the camera matrix left at zero, for frames that draw neither.
inline const ScopePoints NO_POINTS{};
inline const ViewProjection NO_CAMERA{};

/// Skips the rest of a test on a machine without OpenGL 4.5.
#define REQUIRE_GL(slot) \
  if (!(slot)) GTEST_SKIP() << "no OpenGL 4.5 renderer"

/// An untouched plate of `shape` at rest: no modes, no drive, the bench unturned.
inline FieldUniforms plate_record(std::uint32_t shape = SHAPE_SQUARE) {
  FieldUniforms f;
  f.shape = shape;
  f.aspect_y = 1.0f;
  f.rot_cos = 1.0f;
  f.rot_fit = 1.0f;
  f.grain_jitter = 1.0f;
  f.excite_sigma = 0.16f;
  f.sand_tint = {0.9f, 0.855f, 0.74f, -0.42f};
  f.fluid_tint = {1.0f, 1.0f, 1.0f, -0.5f};
  f.fx = {0.37f, 0.73f, 1.0f, 0.0f};
  return f;
}

/// The square plate driven in one Chladni pair (m, n) with its partner of weight `partner`.
inline FieldUniforms chladni_record(float m, float n, float partner) {
  FieldUniforms f = plate_record(SHAPE_SQUARE);
  f.num_modes = 1;
  f.excitation = 1.0f;
  f.mode_a[0] = {m, n, 1.0f, 1.5f};
  f.mode_b[0] = {1.0f, 0.0f, 0.0f, partner};
  return f;
}

/// A monotonic clock the test moves by hand.
struct FakeClock {
  GpuTime now{std::chrono::seconds(1000)};
  void advance(double seconds) {
    now += std::chrono::duration_cast<GpuTime::duration>(std::chrono::duration<double>(seconds));
  }
  GpuClock fn() {
    return [this] { return now; };
  }
};

/// The journal lines starting with `prefix`.
inline std::vector<std::string> only(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (l.starts_with(prefix)) out.push_back(l);
  }
  return out;
}

/// A slot with an OpenGL renderer of side `size`, or none when this machine has no OpenGL 4.5.
inline std::unique_ptr<GpuRendererSlot> gl_slot(std::uint32_t size) {
  auto slot = std::make_unique<GpuRendererSlot>();
  ::testing::internal::CaptureStderr();
  ensure_gpu_renderer(*slot, size);
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (!slot->renderer) {
    std::fprintf(stderr, "no GPU renderer: %s", err.c_str());
    return nullptr;
  }
  return slot;
}

inline RendererFactory fake_factory(std::shared_ptr<FakeGpuControl> control) {
  return [control](std::uint32_t size) {
    return build_gpu_renderer(std::make_unique<FakeGpuDevice>(control), size);
  };
}

}  // namespace qlr::visual::test
