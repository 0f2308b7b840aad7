// Caustic history: the raw deposits filtered with a physical footprint (a binomial 5 x 5 or 7 x 7
// kernel) and integrated over time by the chosen optics (short shutter, strobe, long exposure or
// none) into three planes of relative irradiance.

layout(std430, binding = 0) readonly buffer CausticAccumulation { uint raw[]; };
layout(std430, binding = 1) buffer CausticHistory { float history[]; };

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

const int GRID = 512;
const uint PLANE = uint(GRID * GRID);

float raw_at(ivec2 t, uint channel) {
  ivec2 c = clamp(t, ivec2(0), ivec2(GRID - 1));
  return float(raw[channel * PLANE + uint(c.y) * uint(GRID) + uint(c.x)]) / 4096.0;
}

float filtered(ivec2 t, uint channel, bool dense, float physical) {
  float sum = 0.0;
  if (dense) {
    const float w7[7] = float[7](1.0, 6.0, 15.0, 20.0, 15.0, 6.0, 1.0);
    for (int j = -3; j <= 3; ++j) {
      for (int i = -3; i <= 3; ++i) sum += w7[i + 3] * w7[j + 3] * raw_at(t + ivec2(i, j), channel);
    }
    sum /= 4096.0;
  } else {
    const float w5[5] = float[5](1.0, 4.0, 6.0, 4.0, 1.0);
    for (int j = -2; j <= 2; ++j) {
      for (int i = -2; i <= 2; ++i) sum += w5[i + 2] * w5[j + 2] * raw_at(t + ivec2(i, j), channel);
    }
    sum /= 256.0;
  }
  return mix(raw_at(t, channel), sum, physical);
}

void cs_main() {
  ivec2 t = ivec2(gl_GlobalInvocationID.xy);
  if (t.x >= GRID || t.y >= GRID) return;
  uint index = uint(t.y) * uint(GRID) + uint(t.x);

  float depth_ratio = clamp(U.sh_res1, 0.005, 2.0);
  float n = U.sh_res0 > 1.001 ? U.sh_res0 : 1.333;
  float ray_spread = depth_ratio * max(n - 1.0, 0.0) * 8.0;
  float source_size = clamp(U.mode_a[125].x, 0.0, 1.0);
  float aperture = clamp(U.mode_a[125].y, 0.0, 1.0);
  float focus_distance = clamp(U.mode_a[125].z, 0.0, 1.0);
  float defocus = aperture * abs(focus_distance - 0.70);
  float blur = clamp(U.mode_a[127].w, 0.0, 1.0);
  float camera_blur = clamp(0.55 * blur + 0.34 * source_size + 0.72 * defocus, 0.0, 1.0);
  uint flags = liquid_flags();
  uint quality = (flags >> 7) & 3u;
  bool dense = ray_spread + 0.35 * camera_blur > 0.48 || quality >= 2u;
  float physical = clamp(0.76 + 0.20 * camera_blur + 0.13 * sqrt(depth_ratio) + 0.10 * abs(n - 1.333), 0.76, 1.0);

  vec3 current;
  if (clamp(U.mode_a[127].x, 0.0, 0.08) <= 0.0001) {
    current = vec3(filtered(t, 0u, dense, physical));
  } else {
    current = vec3(filtered(t, 0u, dense, physical), filtered(t, 1u, dense, physical), filtered(t, 2u, dense, physical));
  }

  vec3 old = vec3(history[index], history[PLANE + index], history[2u * PLANE + index]);
  bool empty = old == vec3(0.0);
  uint optics = (flags >> 5) & 3u;
  vec3 next = current;
  if (optics == 0u) {
    next = empty ? current : mix(current, old, 0.08);
  } else if (optics == 1u) {
    float rate = clamp(U.mode_b[127].x, 1.0, 30.0);
    bool open = fract(U.time * rate) < 0.16;
    next = open || empty ? current : old;
  } else if (optics == 2u) {
    float persistence = clamp(U.mode_a[127].y, 0.0, 0.985);
    next = empty ? current : mix(current, old, persistence);
  }
  history[index] = next.r;
  history[PLANE + index] = next.g;
  history[2u * PLANE + index] = next.b;
}

void main() { cs_main(); }
