#pragma once
// The renderer's shader modules, composed from the embedded GLSL texts.
//
// A cymatics module is the shared field text, a line feed and the shader's own text; the sand
// shading puts the shared grain text between them, the grain splat uses the grain text alone. GLSL
// reads declarations in order and the shared functions read the field record U directly, so each
// composed source starts with one line naming the binding of its record blocks, and the device puts
// the version and the stage in front of that.

#include <string>
#include <string_view>
#include <vector>

namespace qlr::visual {

enum class ShaderStage : unsigned char { Compute, Vertex, Fragment };

struct ShaderModule {
  std::string_view label;
  std::string source;
  bool render = false;  ///< a vertex and a fragment stage (vs_main, fs_main), else compute (cs_main)
};

/// Module labels, as the objects carry them.
inline constexpr std::string_view FIELD_MODULE = "Field compute";
inline constexpr std::string_view SAND_COMPUTE_MODULE = "Sand compute";
inline constexpr std::string_view SAND_ACCUM_MODULE = "Sand accum";
inline constexpr std::string_view SAND_SHADE_MODULE = "Sand shade";
inline constexpr std::string_view SH_MODULE = "SH pattern";
inline constexpr std::string_view LIQUID_UPDATE_MODULE = "Liquid update";
inline constexpr std::string_view LIQUID_CAUSTIC_MODULE = "Liquid caustic";
inline constexpr std::string_view LIQUID_TEMPORAL_MODULE = "Liquid Next temporal caustic";
inline constexpr std::string_view LIQUID_SHADE_MODULE = "Liquid shade";
inline constexpr std::string_view LIQUID_LEGACY_SHADE_MODULE = "Liquid Legacy shade";

/// The composed source of the module with this label; throws std::out_of_range for another label.
ShaderModule shader_module(std::string_view label);

/// Every module of the simulations, in the order the renderer creates them.
std::vector<ShaderModule> shader_modules();

/// What a stage compiles: the version line, the stage's define, then the module source.
std::string stage_source(ShaderStage stage, std::string_view module_source);

}  // namespace qlr::visual
