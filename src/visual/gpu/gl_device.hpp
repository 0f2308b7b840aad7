#pragma once
// The GPU interface on OpenGL 4.5 core through EGL.
//
// Each device owns one EGL context on the display of its adapter and makes it current only inside
// enter()/leave() (platform/gpu_context), so it can work on a thread whose window context is current.
// Displays are shared between devices and terminated only when the last one goes.
//
// What WebGPU-style passes expect and GL does not give by itself is done here: clip space with row 0
// on top and depth 0..1, a memory barrier after every pass (GL orders image and storage writes for no
// one), pack buffers with fences as staging buffers, and labels on every object. GL errors that no
// call checks arrive through the debug callback and are written to standard error.

#include <cstdint>
#include <memory>
#include <vector>

#include "visual/gpu/adapter_choice.hpp"
#include "visual/gpu/gpu_device.hpp"

namespace qlr::visual {

/// Lists the adapters of one back-end ("device" or "surfaceless"); any other name lists none.
std::vector<AdapterFacts> list_gl_adapters(std::string_view backend);

/// Opens a device on a listed adapter whose 2-D textures must reach `size`. Throws GpuError when the
/// context cannot be had.
std::unique_ptr<GpuDevice> open_gl_device(const AdapterFacts& adapter, std::uint32_t size);

}  // namespace qlr::visual
