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
#include <utility>
#include <vector>

namespace qlr::visual {

enum class ShaderStage : unsigned char { Compute, Vertex, Fragment };

struct ShaderModule {
  std::string_view label;
  std::string source;
  bool render = false;  ///< a vertex and a fragment stage (vs_main, fs_main), else compute (cs_main)
  /// The vertex and fragment entries of a render module with several (the line views).
  std::vector<std::pair<ShaderStage, std::string_view>> entries;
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
inline constexpr std::string_view LISSAJOUS_MODULE = "Lissajous shader";
inline constexpr std::string_view LISSAJOUS_BLUR_MODULE = "Lissajous blur shader";
inline constexpr std::string_view LISSAJOUS_COMPOSITE_MODULE = "Lissajous glow composite shader";
inline constexpr std::string_view LISSAJOUS_FADE_MODULE = "Lissajous fade shader";
inline constexpr std::string_view CONUS_MODULE = "Conus rulings shader";

/// The composed source of the module with this label; throws std::out_of_range for another label.
ShaderModule shader_module(std::string_view label);

/// Every module of the line views and the simulations, in the order the renderer creates them.
std::vector<ShaderModule> shader_modules();

/// What a stage compiles: the version line, the stage's define, then the module source.
std::string stage_source(ShaderStage stage, std::string_view module_source);

/// The same for a module with several entries: `QLR_ENTRY_<entry>` is defined as well, and the text
/// makes that entry the stage's main.
std::string stage_source(ShaderStage stage, std::string_view module_source, std::string_view entry);

}  // namespace qlr::visual
