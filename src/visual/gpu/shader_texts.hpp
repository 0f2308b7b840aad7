#pragma once
// The GLSL texts of shaders/, embedded at build time. None carries a #version line: the device puts
// it in front with the stage (shaders.hpp composes the sources).

namespace qlr::visual::glsl {

extern const char field_common_glsl[];
extern const char grain_common_glsl[];
extern const char field_glsl[];
extern const char sand_compute_glsl[];
extern const char sand_accum_glsl[];
extern const char sand_shade_glsl[];
extern const char sh_pattern_glsl[];
extern const char liquid_update_glsl[];
extern const char liquid_caustic_glsl[];
extern const char liquid_temporal_glsl[];
extern const char liquid_shade_glsl[];
extern const char liquid_legacy_shade_glsl[];
extern const char lissajous_glsl[];
extern const char lissajous_blur_glsl[];
extern const char lissajous_composite_glsl[];
extern const char lissajous_fade_glsl[];
extern const char conus_glsl[];

}  // namespace qlr::visual::glsl
