#pragma once
// What the renderer learned of its adapter, published for the whole process once a renderer has been
// built, so that the editor can keep sizes within the GPU's limits and warn about slow renders.

#include <optional>

#include "visual/gpu/gpu_device.hpp"

namespace qlr::visual {

/// Stores the adapter's facts; the newest renderer's win. [thread-safe]
void publish_gpu_info(const GpuInfo& info);

/// The facts published last; none until a renderer has been built. [thread-safe]
std::optional<GpuInfo> published_gpu_info();

/// Forgets them (tests). [thread-safe]
void clear_published_gpu_info();

}  // namespace qlr::visual
