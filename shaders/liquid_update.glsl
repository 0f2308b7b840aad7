// One step of the liquid surface: a leapfrog wave equation on the 512 x 512 height field with
// damping, a parametric drive from the emergent pattern or the modal field, a soft amplitude limit,
// a hysteretic jamming suspension, wall losses, a weakly nonlinear term, streaming away from the
// exciter and bounded crest events. R = height, G = jam fraction.

layout(binding = 0) uniform sampler2D tex_past;
layout(binding = 1) uniform sampler2D tex_current;
layout(rg32f, binding = 2) writeonly uniform image2D tex_next;
layout(binding = 3) uniform sampler2D pattern_tex;
layout(binding = 5) uniform sampler2D field_tex;

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

const int LIQUID_SIZE = 512;
const int PATTERN_LAST = 255;

vec2 texel_point(ivec2 t) { return 2.0 * (vec2(t) + 0.5) / float(LIQUID_SIZE) - 1.0; }

// The neighbour's height, or the centre's when the neighbour lies outside the texture or the vessel.
float neighbour(ivec2 t, float centre) {
  if (t.x < 0 || t.y < 0 || t.x >= LIQUID_SIZE || t.y >= LIQUID_SIZE) return centre;
  if (shape_sdf_rot(texel_point(t), U.shape, U.aspect_y) > 0.0) return centre;
  return texelFetch(tex_current, t, 0).r;
}

// A bilinear read of the pattern at continuous texel coordinates, blended by hand.
float pattern_bilinear(vec2 x) {
  vec2 base = floor(x);
  vec2 f = x - base;
  ivec2 i0 = clamp(ivec2(base), ivec2(0), ivec2(PATTERN_LAST));
  ivec2 i1 = clamp(ivec2(base) + 1, ivec2(0), ivec2(PATTERN_LAST));
  float a = mix(texelFetch(pattern_tex, ivec2(i0.x, i0.y), 0).r, texelFetch(pattern_tex, ivec2(i1.x, i0.y), 0).r, f.x);
  float b = mix(texelFetch(pattern_tex, ivec2(i0.x, i1.y), 0).r, texelFetch(pattern_tex, ivec2(i1.x, i1.y), 0).r, f.x);
  return mix(a, b, f.y);
}

// The cubic B-spline of the pattern from four bilinear reads.
float pattern_bspline(vec2 sp) {
  vec2 ip = floor(sp);
  vec2 f = sp - ip;
  vec2 f2 = f * f;
  vec2 f3 = f2 * f;
  vec2 w0 = (1.0 - f) * (1.0 - f) * (1.0 - f) / 6.0;
  vec2 w1 = (4.0 - 6.0 * f2 + 3.0 * f3) / 6.0;
  vec2 w2 = (1.0 + 3.0 * f + 3.0 * f2 - 3.0 * f3) / 6.0;
  vec2 w3 = f3 / 6.0;
  vec2 g0 = w0 + w1;
  vec2 g1 = w2 + w3;
  vec2 h0 = ip - 1.0 + w1 / g0;
  vec2 h1 = ip + 1.0 + w3 / g1;
  return g0.y * (g0.x * pattern_bilinear(vec2(h0.x, h0.y)) + g1.x * pattern_bilinear(vec2(h1.x, h0.y))) +
         g1.y * (g0.x * pattern_bilinear(vec2(h0.x, h1.y)) + g1.x * pattern_bilinear(vec2(h1.x, h1.y)));
}

void cs_main() {
  ivec2 t = ivec2(gl_GlobalInvocationID.xy);
  if (t.x >= LIQUID_SIZE || t.y >= LIQUID_SIZE) return;
  vec2 p = texel_point(t);
  float wall_sd = shape_sdf_rot(p, U.shape, U.aspect_y);
  if (wall_sd > 0.0) {
    imageStore(tex_next, t, vec4(0.0));
    return;
  }

  vec2 cur = texelFetch(tex_current, t, 0).rg;
  float c = cur.r;
  float jam_old = cur.g;
  float past = texelFetch(tex_past, t, 0).r;
  float left = neighbour(t + ivec2(-1, 0), c);
  float right = neighbour(t + ivec2(1, 0), c);
  float up = neighbour(t + ivec2(0, -1), c);
  float down = neighbour(t + ivec2(0, 1), c);
  float laplacian = left + right + up + down - 4.0 * c;

  float wall_zone = smoothstep(-0.20, -0.005, wall_sd);
  float fidelity = clamp(U.mode_a[126].x, 0.0, 1.0);
  float boundary_loss = clamp(U.mode_a[126].y, 0.0, 1.0);
  float nonlinear_gain = clamp(U.mode_a[126].z, 0.0, 1.0);
  float streaming_gain = clamp(U.mode_a[126].w, 0.0, 1.0);
  float topology_gain = clamp(U.mode_b[126].z, 0.0, 1.0);

  float jam = 0.0;
  float stiffness = 1.0;
  float local_damping = U.damping;
  if (U.sh_res2 > 0.02) {
    float concentration = clamp(U.sh_res2, 0.0, 1.0);
    float velocity = abs(c - past);
    float slope_rate = length(vec2(right - left, down - up));
    float strain_rate = 18.0 * velocity + 5.5 * slope_rate;
    float forcing = clamp(U.excitation, 0.0, 1.0);
    float stress = strain_rate * forcing;
    float engage = mix(1.18, 0.58, concentration) + 1.35 * U.damping;
    float release = mix(0.42, 0.16, concentration) + 0.48 * U.damping;
    float target = jam_old;
    if (forcing < 0.20) {
      target = 0.0;
    } else if (stress > engage) {
      target = 1.0;
    } else if (stress < release) {
      target = 0.0;
    }
    float rate = target > jam_old ? mix(0.065, 0.13, concentration) : mix(0.040, 0.018, concentration);
    jam = clamp(mix(jam_old, target, rate), 0.0, 1.0);
    stiffness = 1.0 + (0.18 + 0.32 * concentration) * jam;
    local_damping = clamp(U.damping + (1.0 - U.damping) * (0.24 + 0.24 * concentration) * jam, 0.0, 0.94);
  }
  local_damping = clamp(local_damping + wall_zone * boundary_loss * 0.16, 0.0, 0.94);

  float next = 2.0 * c - past + U.wave_speed2 * stiffness * laplacian - local_damping * (c - past);

  vec2 q = plate_coords(p);
  float r_sh = clamp(U.sh_arg * 8.0 / (2.0 * PI), 28.0, 120.0);
  vec2 sp = vec2(q.x, q.y * U.aspect_y) * r_sh + 128.0 - 0.5;
  float u_pat = pattern_bspline(sp);
  float shimmer = 0.55 + 0.45 * cos(U.sh_omega * U.time - 6.0 * length(q));
  float drive_natura = (u_pat / max(U.sh_amp, 0.05)) * 0.55 * mix(1.0, shimmer, U.sh_breath);

  vec2 to_exciter = q - vec2(U.excite_x, U.excite_y);
  float bell = exp(-dot(to_exciter, to_exciter) / (2.0 * U.excite_sigma * U.excite_sigma));
  float mask = mix(1.0, 3.0 * bell, U.excite_focus);
  float drive_field = texelFetch(field_tex, t, 0).r * mask;

  uint flags = liquid_flags();
  bool field_only = (flags & 1u) != 0u || ((flags >> 2) & 7u) != 0u;
  float drive = field_only ? drive_field : drive_natura + drive_field;

  next += drive * U.drive_gain * (1.0 + 2.0 * clamp(c, -0.5, 0.5));
  next += (drive - c) * 0.05 * U.excitation * (1.0 - local_damping);

  vec2 gradient = vec2(right - left, down - up) * 0.5;
  float curvature_flow = dot(gradient, vec2(right + left - 2.0 * c, down + up - 2.0 * c));
  next += nonlinear_gain * 0.024 * tanh(18.0 * curvature_flow);

  vec2 direction = to_exciter / max(length(to_exciter), 0.08);
  next -= streaming_gain * U.excitation * 0.012 * dot(gradient, direction);

  next += fidelity * wall_zone * 0.018 * (c - (left + right + up + down) / 4.0);

  float gate = smoothstep(0.045, 0.20, length(gradient)) * smoothstep(0.010, 0.090, abs(c - past)) * topology_gain;
  uint epoch = U.frame / 6u;
  float seed_value = hash_u32((uint(t.x) * 73856093u) ^ (uint(t.y) * 19349663u) ^ (epoch * 83492791u)) - 0.5;
  next += gate * seed_value * 0.022;

  next += 0.10 * laplacian;
  next = 1.1 * tanh(next / 1.1);
  imageStore(tex_next, t, vec4(next, jam, 0.0, 0.0));
}

void main() { cs_main(); }
