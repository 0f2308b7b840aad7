// The trail: each frame the previous image moves toward the background colour by the fade amount,
// dithered by half a code value against banding.

layout(std140, binding = 0) uniform FadeUniforms { vec4 color; } U;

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
  float n = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453) - 0.5;
  out_color = vec4(U.color.rgb + n / 255.0, U.color.a);
}

void main() { fs_main(); }
#endif
