// The blurred glow added onto the image, tone-mapped so it never clips.

layout(binding = 0) uniform sampler2D glow_tex;
layout(std140, binding = 1) uniform CompositeUniforms { vec4 params; } U;

#ifdef QLR_VERTEX_STAGE
void vs_main() {
  const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  gl_Position = vec4(corners[gl_VertexID % 3], 0.0, 1.0);
}

void main() { vs_main(); }
#endif

#ifdef QLR_FRAGMENT_STAGE
layout(location = 0) out vec4 out_color;

void fs_main() {
  vec3 blurred = texelFetch(glow_tex, ivec2(gl_FragCoord.xy), 0).rgb;
  out_color = vec4(1.0 - exp(-blurred * U.params.x), 1.0);
}

void main() { fs_main(); }
#endif
