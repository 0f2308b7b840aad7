/*
 * Composes the GLSL source of each shader module from a table of recipes and puts the per-stage
 * prelude in front. A module's source is binding defines, then shared texts, then its own body.
 * The stage_source functions later add version, stage and entry defines to that text. The table is
 * constant, so composing has no state or call order to mind.
 */
#include "visual/gpu/shaders.hpp"

#include <stdexcept>

#include "visual/gpu/shader_texts.hpp"

namespace qlr::visual {

namespace {

using Entries = std::vector<std::pair<ShaderStage, std::string_view>>;

// How one module is put together. A binding of -1 leaves out both the define and the shared text
// that would use it.
struct Recipe {
  std::string_view label;
  int field_binding;  ///< binding of the field record, -1 without the shared field text
  int grain_binding;  ///< binding of the grain uniforms, -1 without the shared grain text
  const char* body;
  bool render;
  // Empty for a module that relies on the default entry names.
  Entries entries = {};
};

// Has to stand before RECIPES, which copies it: constants in one source file are initialised from
// top to bottom.
const Entries FULL_SCREEN = {{ShaderStage::Vertex, "vs_main"}, {ShaderStage::Fragment, "fs_main"}};

const Recipe RECIPES[] = {
    {LISSAJOUS_MODULE, -1, -1, glsl::lissajous_glsl, true,
     {{ShaderStage::Vertex, "vs_main"}, {ShaderStage::Vertex, "vs_cap"}, {ShaderStage::Fragment, "fs_core"}}},
    {LISSAJOUS_BLUR_MODULE, -1, -1, glsl::lissajous_blur_glsl, true, FULL_SCREEN},
    {LISSAJOUS_COMPOSITE_MODULE, -1, -1, glsl::lissajous_composite_glsl, true, FULL_SCREEN},
    {LISSAJOUS_FADE_MODULE, -1, -1, glsl::lissajous_fade_glsl, true, FULL_SCREEN},
    {CONUS_MODULE, -1, -1, glsl::conus_glsl, true,
     {{ShaderStage::Vertex, "vs_ruling"}, {ShaderStage::Fragment, "fs_ruling"}, {ShaderStage::Vertex, "vs_bead"},
      {ShaderStage::Fragment, "fs_bead"}}},
    {FIELD_MODULE, 0, -1, glsl::field_glsl, false},
    {SAND_COMPUTE_MODULE, 1, -1, glsl::sand_compute_glsl, false},
    {SAND_ACCUM_MODULE, -1, 1, glsl::sand_accum_glsl, true},
    {SAND_SHADE_MODULE, 1, 3, glsl::sand_shade_glsl, false},
    {SH_MODULE, 2, -1, glsl::sh_pattern_glsl, false},
    {LIQUID_UPDATE_MODULE, 4, -1, glsl::liquid_update_glsl, false},
    {LIQUID_CAUSTIC_MODULE, 1, -1, glsl::liquid_caustic_glsl, false},
    {LIQUID_TEMPORAL_MODULE, 2, -1, glsl::liquid_temporal_glsl, false},
    {LIQUID_SHADE_MODULE, 1, -1, glsl::liquid_shade_glsl, false},
    {LIQUID_LEGACY_SHADE_MODULE, 1, -1, glsl::liquid_legacy_shade_glsl, false},
};

// The defines go first because the shared texts use them. Sand shade gets field binding 1 and
// grain binding 3, then the field text, the grain text and its own body.
ShaderModule compose(const Recipe& r) {
  std::string head;
  if (r.field_binding >= 0) head += "#define FIELD_UNIFORMS_BINDING " + std::to_string(r.field_binding) + "\n";
  if (r.grain_binding >= 0) head += "#define GRAIN_UNIFORMS_BINDING " + std::to_string(r.grain_binding) + "\n";
  std::string text;
  if (r.field_binding >= 0) text += glsl::field_common_glsl;
  if (r.grain_binding >= 0) {
    // Parts are joined by a line feed, so the last line of one cannot run into the first of the
    // next.
    if (!text.empty()) text += "\n";
    text += glsl::grain_common_glsl;
  }
  if (!text.empty()) text += "\n";
  text += r.body;
  return ShaderModule{r.label, head + text, r.render, r.entries};
}

}  // namespace

ShaderModule shader_module(std::string_view label) {
  for (const Recipe& r : RECIPES) {
    if (r.label == label) return compose(r);
  }
  throw std::out_of_range("no shader module " + std::string(label));
}

std::vector<ShaderModule> shader_modules() {
  std::vector<ShaderModule> all;
  for (const Recipe& r : RECIPES) all.push_back(compose(r));
  return all;
}

std::string stage_source(ShaderStage stage, std::string_view module_source) {
  // GLSL accepts only comments and white space before the version line, so it has to lead.
  std::string text = "#version 450 core\n";
  switch (stage) {
    case ShaderStage::Compute: text += "#define QLR_COMPUTE_STAGE 1\n"; break;
    case ShaderStage::Vertex: text += "#define QLR_VERTEX_STAGE 1\n"; break;
    case ShaderStage::Fragment: text += "#define QLR_FRAGMENT_STAGE 1\n"; break;
  }
  text += module_source;
  return text;
}

std::string stage_source(ShaderStage stage, std::string_view module_source, std::string_view entry) {
  // Takes just the prelude, so that the entry's define lands ahead of the module text that tests
  // it. For "vs_cap" the line is "#define QLR_ENTRY_vs_cap 1".
  std::string text = stage_source(stage, "");
  text += "#define QLR_ENTRY_" + std::string(entry) + " 1\n";
  text += module_source;
  return text;
}

}  // namespace qlr::visual
