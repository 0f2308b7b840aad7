// Caustic projection: every surface texel sends a ray from the overhead lamp, refracts it at the
// simulated surface (height plus meniscus) and deposits its energy bilinearly where it meets the
// vessel bottom, summed in fixed point (4096 units per unit of energy) with integer atomics.

layout(binding = 0) uniform sampler2D tex_current;
layout(std430, binding = 2) buffer CausticAccumulation { uint caustic_accum[]; };

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

const int GRID = 512;
const float CAUSTIC_FIXED_SCALE = 4096.0;

vec2 texel_point(ivec2 t) { return 2.0 * (vec2(t) + 0.5) / float(GRID) - 1.0; }

float meniscus(float sd) {
  float width = clamp(U.mode_b[127].y, 0.008, 0.12);
  float contact = clamp(U.mode_b[126].y, 0.0, 1.0);
  float rise = clamp(U.mode_b[127].w, 0.0, 0.06) * mix(0.55, 1.45, contact);
  return rise * exp(clamp(sd / width, -9.0, 0.0));
}

float optical_height(ivec2 t) {
  float sd = shape_sdf_rot(texel_point(t), U.shape, U.aspect_y);
  return texelFetch(tex_current, t, 0).r + meniscus(sd);
}

// A neighbour outside the texture or the vessel mirrors the centre.
float optical_neighbour(ivec2 t, float centre) {
  if (t.x < 0 || t.y < 0 || t.x >= GRID || t.y >= GRID) return centre;
  float sd = shape_sdf_rot(texel_point(t), U.shape, U.aspect_y);
  if (sd > 0.0) return centre;
  return texelFetch(tex_current, t, 0).r + meniscus(sd);
}

vec2 trace(vec2 src, vec2 gradient, float sign_phase, float shift) {
  vec2 slope = gradient * 36.0 * sign_phase;
  float depth_ratio = U.sh_res1 > 0.0001 ? U.sh_res1 : 0.12;
  float max_slope = 0.84 - 0.16 * smoothstep(0.08, 0.35, depth_ratio);
  float len = length(slope);
  slope *= max_slope * tanh(len / max_slope) / max(len, 1e-6);
  vec3 normal = normalize(vec3(-slope.x, -slope.y, 1.0));
  float n = (U.sh_res0 > 1.001 ? U.sh_res0 : 1.333) + shift;
  float eta = 1.0 / clamp(n, 1.001, 2.5);
  vec3 ray = refract(vec3(0.0, 0.0, -1.0), normal, eta);
  float radius = 0.475 * float(GRID);
  float receiver_ratio = 0.14 * tanh(clamp(depth_ratio, 0.005, 2.0) / 0.14);
  float receiver_distance = receiver_ratio * radius;
  return src + ray.xy / max(-ray.z, 0.08) * receiver_distance;
}

// One corner: tested in signed coordinates, converted only once inside the grid.
void deposit_one(ivec2 at, uint channel, float energy) {
  if (at.x < 0 || at.y < 0 || at.x >= GRID || at.y >= GRID || !(energy > 0.0)) return;
  uint amount = uint(floor(energy * CAUSTIC_FIXED_SCALE + 0.5));
  if (amount == 0u) return;
  uint index = channel * uint(GRID * GRID) + uint(at.y) * uint(GRID) + uint(at.x);
  atomicAdd(caustic_accum[index], amount);
}

void deposit(vec2 position, uint channel, float energy) {
  vec2 base = floor(position);
  vec2 f = position - base;
  // Far-off rays stay far off: the float is limited before the signed conversion.
  ivec2 b = ivec2(clamp(base, vec2(-2.0), vec2(float(GRID) + 1.0)));
  deposit_one(b, channel, energy * (1.0 - f.x) * (1.0 - f.y));
  deposit_one(b + ivec2(1, 0), channel, energy * f.x * (1.0 - f.y));
  deposit_one(b + ivec2(0, 1), channel, energy * (1.0 - f.x) * f.y);
  deposit_one(b + ivec2(1, 1), channel, energy * f.x * f.y);
}

void cs_main() {
  ivec2 t = ivec2(gl_GlobalInvocationID.xy);
  if (t.x >= GRID || t.y >= GRID) return;
  if (shape_sdf_rot(texel_point(t), U.shape, U.aspect_y) > 0.0) return;

  float h = optical_height(t);
  float tl = optical_neighbour(t + ivec2(-1, -1), h);
  float tc = optical_neighbour(t + ivec2(0, -1), h);
  float tr = optical_neighbour(t + ivec2(1, -1), h);
  float ml = optical_neighbour(t + ivec2(-1, 0), h);
  float mr = optical_neighbour(t + ivec2(1, 0), h);
  float bl = optical_neighbour(t + ivec2(-1, 1), h);
  float bc = optical_neighbour(t + ivec2(0, 1), h);
  float br = optical_neighbour(t + ivec2(1, 1), h);
  float gx = ((tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl)) * 0.125;
  float gy = ((bl + 2.0 * bc + br) - (tl + 2.0 * tc + tr)) * 0.125;
  vec2 gradient = vec2(gx, gy);
  vec2 src = vec2(t);

  float spectral = clamp(U.mode_b[125].x, 0.0, 1.0);
  float dispersion = clamp(U.mode_a[127].x * mix(1.0, 1.35, spectral), 0.0, 0.10);
  float photo = clamp(U.fx.w, 0.0, 1.0);
  float quality = roundEven(clamp(U.mode_b[125].z, 0.0, 2.0));
  float source_size = clamp(U.mode_a[125].x, 0.0, 1.0);
  uint channels = dispersion > 0.0001 ? 3u : 1u;

  for (uint c = 0u; c < channels; ++c) {
    float shift = channels == 3u ? (float(c) - 1.0) * dispersion : 0.0;
    vec2 receiver = trace(src, gradient, 1.0, shift);
    if (quality == 0.0 || source_size < 0.02) {
      deposit(receiver, c, 1.0);
    } else {
      vec2 tangent = normalize(vec2(-gy, gx) + vec2(1e-5, 1e-5));
      float spread = source_size * (quality >= 2.0 ? 1.05 : 0.55);
      deposit(receiver, c, 0.62);
      deposit(receiver + tangent * spread, c, 0.19);
      deposit(receiver - tangent * spread, c, 0.19);
    }
    if (photo > 0.001) deposit(trace(src, gradient, -1.0, shift), c, 0.55 * photo);
  }
}

void main() { cs_main(); }
