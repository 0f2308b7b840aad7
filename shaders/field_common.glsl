// Shared by every cymatics shader: the field record, the outlines, the plate coordinates, the lamp
// halo, Bessel functions, a hash and a noise that looks the same at every output size.

const float PI = 3.14159265358979;

layout(std140, binding = FIELD_UNIFORMS_BINDING) uniform FieldUniforms {
  uint shape;
  uint num_modes;
  uint substance;
  uint frame;
  float time;
  float aspect_y;
  float excitation;
  float grain_jitter;
  float wave_speed2;
  float damping;
  float drive_gain;
  float material;
  float rot_cos;
  float rot_sin;
  float rot_fit;
  float bench_pulse;
  float rot_delta_cos;
  float rot_delta_sin;
  float sh_breath;
  float micro_detail;
  float excite_x;
  float excite_y;
  float excite_focus;
  float excite_sigma;
  float sh_eps;
  float sh_q;
  float sh_g2;
  float sh_arg;
  float sh_noise;
  float sh_dt;
  float sh_omega;
  float sh_amp;
  float sh_flags;
  float sh_res0;
  float sh_res1;
  float sh_res2;
  vec4 sand_tint;
  vec4 fluid_tint;
  vec4 fx;
  vec4 light_tint;
  vec4 mode_a[128];
  vec4 mode_b[128];
} U;

// Float to unsigned integer with saturation: NaN and negatives give 0, too large the largest value.
uint sat_u32(float v) {
  if (!(v > 0.0)) return 0u;
  if (v >= 4294967040.0) return 0xFFFFFFFFu;
  return uint(v);
}

// 1 at or below e0, 0 at or above e1, smooth between.
float hermite_down(float e0, float e1, float x) { return 1.0 - smoothstep(e0, e1, x); }

// Signed distance to the outline (negative inside); the rim sits at 0.95.
float shape_sdf(vec2 p, uint shape_code, float aspect) {
  const float s = 0.95;
  if (shape_code == 0u) return length(p) - s;
  if (shape_code == 1u || shape_code == 2u) {
    vec2 half_extent = shape_code == 1u ? vec2(s, s) : vec2(s, s * aspect);
    vec2 d = abs(p) - half_extent;
    return length(max(d, vec2(0.0))) + min(max(d.x, d.y), 0.0);
  }
  if (shape_code == 3u) {
    const vec3 k = vec3(-0.866025404, 0.5, 0.577350269);
    const float apothem = 0.8227;
    vec2 q = abs(p);
    q -= 2.0 * min(dot(k.xy, q), 0.0) * k.xy;
    q -= vec2(clamp(q.x, -k.z * apothem, k.z * apothem), apothem);
    return length(q) * sign(q.y);
  }
  const float root3 = 1.7320508;
  vec2 q = vec2(abs(p.x) - 0.8227, -p.y + 0.8227 / root3);
  if (q.x + root3 * q.y > 0.0) q = vec2(q.x - root3 * q.y, -root3 * q.x - q.y) * 0.5;
  q.x -= clamp(q.x, -1.6454, 0.0);
  return -length(q) * sign(q.y);
}

// The bench frame: the point turned by the bench angle and scaled by the auto-fit.
vec2 bench_coords(vec2 p) {
  return vec2(p.x * U.rot_cos + p.y * U.rot_sin, -p.x * U.rot_sin + p.y * U.rot_cos) / U.rot_fit;
}

float shape_sdf_rot(vec2 p, uint shape_code, float aspect) {
  return shape_sdf(bench_coords(p), shape_code, aspect) * U.rot_fit;
}

// Plate q-space: the rim at |q| = 1.
vec2 plate_coords(vec2 p) { return bench_coords(p) / vec2(0.95, 0.95 * U.aspect_y); }

float hash_u32(uint seed) {
  uint s = seed ^ 2747636419u;
  s *= 2654435769u;
  s ^= s >> 16;
  s *= 2654435769u;
  s ^= s >> 16;
  s *= 2654435769u;
  return float(s) / 4294967295.0;
}

float noise512(uvec2 gid, uvec2 dim, uint ka, uint kb, uint kc) {
  float scale = float(dim.x) / 512.0;
  if (scale <= 1.0) return hash_u32(gid.x * ka + gid.y * kb + kc);
  vec2 q = (vec2(gid) + 0.5) / scale - 0.5;
  vec2 q0 = floor(q);
  vec2 f = q - q0;
  vec2 u = f * f * (3.0 - 2.0 * f);
  uvec2 c = uvec2(ivec2(q0));
  float h00 = hash_u32(c.x * ka + c.y * kb + kc);
  float h10 = hash_u32((c.x + 1u) * ka + c.y * kb + kc);
  float h01 = hash_u32(c.x * ka + (c.y + 1u) * kb + kc);
  float h11 = hash_u32((c.x + 1u) * ka + (c.y + 1u) * kb + kc);
  return mix(mix(h00, h10, u.x), mix(h01, h11, u.x), u.y);
}

// Premultiplied lamp halo around the plate.
vec4 bench_glow(float sd, vec2 p, uvec2 gid, uvec2 dim) {
  float fall = exp(-3.4 * sd);
  float dust = (noise512(gid, dim, 7919u, 104729u, 17u) - 0.5) * 0.18;
  float window = 1.0 - smoothstep(0.02, 0.55, sd);
  float guard = 1.0 - smoothstep(0.93, 0.995, max(abs(p.x), abs(p.y)));
  float pulse = mix(1.0, 0.72 + 0.65 * clamp(U.excitation, 0.0, 1.4), U.bench_pulse);
  float a = clamp(fall * (0.50 + dust) * pulse, 0.0, 1.0) * window * guard;
  return vec4(vec3(0.47, 0.375, 0.20) * a * 0.72, a * 0.55);
}

float bessel_j0(float x) {
  float ax = abs(x);
  if (ax < 3.0) {
    float y = x * x / 9.0;
    return 1.0 + y * (-2.2499997 + y * (1.2656208 + y * (-0.3163866 + y * (0.0444479 + y * (-0.0039444 + y * 0.0002100)))));
  }
  float y = 3.0 / ax;
  float f0 = 0.79788456 + y * (-0.00000077 + y * (-0.00552740 + y * (-0.00009512 + y * (0.00137237 + y * (-0.00072805 + y * 0.00014476)))));
  float t0 = ax - 0.78539816 + y * (-0.04166397 + y * (-0.00003954 + y * (0.00262573 + y * (-0.00054125 + y * (-0.00029333 + y * 0.00013558)))));
  return f0 * cos(t0) / sqrt(ax);
}

float bessel_j1(float x) {
  float ax = abs(x);
  if (ax < 3.0) {
    float y = x * x / 9.0;
    return x * (0.5 + y * (-0.56249985 + y * (0.21093573 + y * (-0.03954289 + y * (0.00443319 + y * (-0.00031761 + y * 0.00001109))))));
  }
  float y = 3.0 / ax;
  float f1 = 0.79788456 + y * (0.00000156 + y * (0.01659667 + y * (0.00017105 + y * (-0.00249511 + y * (0.00113653 + y * -0.00020033)))));
  float t1 = ax - 2.35619449 + y * (0.12499612 + y * (0.00005650 + y * (-0.00637879 + y * (0.00074348 + y * (0.00079824 + y * -0.00029166)))));
  float j = f1 * cos(t1) / sqrt(ax);
  return x < 0.0 ? -j : j;
}

// Orders above this are not evaluated further: a replayed record could ask for any order.
const uint BESSEL_MAX_ORDER = 64u;

float bessel_jn(uint n_in, float x) {
  uint n = min(n_in, BESSEL_MAX_ORDER);
  if (n == 0u) return bessel_j0(x);
  if (n == 1u) return bessel_j1(x);
  float fn = float(n);
  if (x < 0.35 * fn) return 0.0;
  float jm1 = bessel_j0(x);
  float j = bessel_j1(x);
  for (uint i = 1u; i < n; ++i) {
    float jp1 = (2.0 * float(i) / x) * j - jm1;
    jm1 = j;
    j = jp1;
  }
  return j * smoothstep(0.35 * fn, 0.8 * fn, x);
}

float bessel_in(uint n_in, float x) {
  uint n = min(n_in, BESSEL_MAX_ORDER);
  float h = abs(x) * 0.5;
  float term = 1.0;
  for (uint i = 1u; i <= n; ++i) term = term * h / float(i);
  float sum = term;
  for (uint k = 0u; k < 32u; ++k) {
    term = term * h * h / (float(k + 1u) * float(k + 1u + n));
    sum += term;
  }
  return sum;
}

// The liquid bit field as a whole number (negatives count as 0).
uint liquid_flags() { return uint(roundEven(max(U.sh_flags, 0.0))); }

// ---- the liquid looks (both shades) ------------------------------------------------------------

// One channel of the liquid state at a texel, the coordinates clamped to the texture.
vec2 liquid_texel(sampler2D tex, ivec2 t) {
  return texelFetch(tex, clamp(t, ivec2(0), textureSize(tex, 0) - 1), 0).rg;
}

vec4 catmull_rom_weights(float t) {
  float t2 = t * t;
  float t3 = t2 * t;
  return 0.5 * vec4(-t3 + 2.0 * t2 - t, 3.0 * t3 - 5.0 * t2 + 2.0, -3.0 * t3 + 4.0 * t2 + t, t3 - t2);
}

// The interpolating cubic reconstruction of the height at continuous texel coordinates.
float liquid_height_cubic(sampler2D tex, vec2 sp) {
  vec2 base = floor(sp);
  vec2 f = sp - base;
  vec4 wx = catmull_rom_weights(f.x);
  vec4 wy = catmull_rom_weights(f.y);
  ivec2 b = ivec2(base);
  float sum = 0.0;
  for (int j = 0; j < 4; ++j) {
    float row = 0.0;
    for (int i = 0; i < 4; ++i) row += wx[i] * liquid_texel(tex, b + ivec2(i - 1, j - 1)).r;
    sum += wy[j] * row;
  }
  return sum;
}

float liquid_vhash(vec2 q) { return fract(sin(dot(q, vec2(127.1, 311.7))) * 43758.5453); }

float liquid_vnoise(vec2 q) {
  vec2 i = floor(q);
  vec2 f = q - i;
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = liquid_vhash(i);
  float b = liquid_vhash(i + vec2(1.0, 0.0));
  float c = liquid_vhash(i + vec2(0.0, 1.0));
  float d = liquid_vhash(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

float liquid_vn2(vec2 q) { return 0.65 * liquid_vnoise(q) + 0.35 * liquid_vnoise(2.13 * q + vec2(17.7, 9.3)); }

// The noise's difference across a point on both axes, at offset e.
vec2 liquid_noise_slope(vec2 q, float e) {
  return vec2(liquid_vn2(q + vec2(e, 0.0)) - liquid_vn2(q - vec2(e, 0.0)),
              liquid_vn2(q + vec2(0.0, e)) - liquid_vn2(q - vec2(0.0, e)));
}

// The frame both looks share: where the pixel lies, the wall band's background and the rim.
struct LiquidFrame {
  vec2 p;
  float sd;
  float vessel_mask;
  vec3 bg;
  float rim;
  vec2 sp;
};

// Fills the frame; false with `early` set when the pixel is finished (halo or wall band).
bool liquid_frame(uvec2 gid, uvec2 dim, ivec2 sim_dim, out LiquidFrame f, out vec4 early) {
  f.p = 2.0 * (vec2(gid) + 0.5) / vec2(dim) - 1.0;
  f.sd = shape_sdf_rot(f.p, U.shape, U.aspect_y);
  f.vessel_mask = hermite_down(0.042, 0.052, f.sd);
  f.bg = vec3(0.0);
  f.rim = 0.0;
  f.sp = vec2(0.0);
  early = vec4(0.0);
  if (f.vessel_mask <= 0.0) {
    early = bench_glow(f.sd, f.p, gid, dim);
    return false;
  }
  float wall = hermite_down(0.0, 0.05, f.sd);
  f.bg = (vec3(0.016, 0.017, 0.021) + vec3(0.10, 0.105, 0.115) * wall * U.fx.z) *
         (1.0 - 0.32 * smoothstep(0.55, 1.55, length(f.p)));
  f.rim = hermite_down(-0.004, 0.004, f.sd);
  if (f.rim <= 0.0) {
    early = vec4(f.bg * U.fx.y, f.vessel_mask);
    return false;
  }
  vec2 uv = (vec2(gid) + 0.5) / vec2(dim);
  f.sp = uv * vec2(sim_dim) - 0.5;
  return true;
}

// The surface around the pixel: height, slopes and the five-point laplacian.
struct LiquidSurface {
  float h;
  float dx;
  float dy;
  float laplacian;
};

LiquidSurface liquid_surface(float h, float left, float right, float up, float down) {
  LiquidSurface s;
  s.h = h;
  s.dx = (right - left) * 0.5;
  s.dy = (down - up) * 0.5;
  s.laplacian = left + right + up + down - 4.0 * h;
  return s;
}

LiquidSurface liquid_surface_cubic(sampler2D tex, vec2 sp) {
  return liquid_surface(liquid_height_cubic(tex, sp), liquid_height_cubic(tex, sp - vec2(1.0, 0.0)),
                        liquid_height_cubic(tex, sp + vec2(1.0, 0.0)), liquid_height_cubic(tex, sp - vec2(0.0, 1.0)),
                        liquid_height_cubic(tex, sp + vec2(0.0, 1.0)));
}

// The common final steps: vignette, exposure, the blend with the wall band by the rim.
vec3 liquid_finish(LiquidFrame f, vec3 col) {
  col *= 1.0 - 0.30 * smoothstep(0.55, 1.55, length(f.p));
  col *= U.fx.y;
  return mix(f.bg * U.fx.y, col, f.rim);
}

// The ring-light lamps of both looks.
vec3 liquid_key() { return normalize(vec3(U.sand_tint.w, U.fluid_tint.w, 0.72)); }
const vec3 LIQUID_FILL = vec3(0.7, 0.3, 0.65);
const vec3 LIQUID_KEY2 = vec3(0.30, 0.42, 0.855);
