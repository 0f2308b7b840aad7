// Liquid surface step (placeholder until the wave integrator lands): the surface takes the height
// of the pattern that drives it, so the pattern solver's work can be seen.

layout(binding = 0) uniform sampler2D past_tex;
layout(binding = 1) uniform sampler2D current_tex;
layout(rg32f, binding = 2) writeonly uniform image2D next_tex;
layout(binding = 3) uniform sampler2D pattern_tex;
layout(binding = 5) uniform sampler2D field_tex;

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

void cs_main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 dim = imageSize(next_tex);
  if (p.x >= dim.x || p.y >= dim.y) return;
  ivec2 cell = clamp(p * textureSize(pattern_tex, 0) / dim, ivec2(0), textureSize(pattern_tex, 0) - 1);
  imageStore(next_tex, p, vec4(texelFetch(pattern_tex, cell, 0).r, 0.0, 0.0, 0.0));
}

void main() { cs_main(); }
