// One direction of the bloom's separable Gaussian blur (nine taps, weights summing to 1).

layout(binding = 0) uniform sampler2D src_tex;
layout(std140, binding = 2) uniform BlurUniforms { vec4 step; } U;

#ifdef QLR_VERTEX_STAGE
layout(location = 0) out vec2 v_uv;

void vs_main() {
  const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  vec2 p = corners[gl_VertexID % 3];
  v_uv = p * vec2(0.5, -0.5) + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}

void main() { vs_main(); }
#endif

#ifdef QLR_FRAGMENT_STAGE
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void fs_main() {
  const float weights[5] = float[5](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);
  vec4 sum = texture(src_tex, v_uv) * weights[0];
  for (int i = 1; i < 5; ++i) {
    vec2 offset = float(i) * U.step.xy;
    sum += (texture(src_tex, v_uv + offset) + texture(src_tex, v_uv - offset)) * weights[i];
  }
  out_color = sum;
}

void main() { fs_main(); }
#endif
