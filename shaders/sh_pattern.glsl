// The emergent Faraday pattern: one explicit Euler step of a Swift-Hohenberg equation on the fixed
// 256 x 256 pattern grid, reading one pattern texture and writing the other.

layout(binding = 0) uniform sampler2D sh_in;
layout(r32f, binding = 1) writeonly uniform image2D sh_out;

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

const float SH_KC2 = 0.61685027;
const float SH_KC4 = 0.38050425;
const int SH_SIZE = 256;

float at(ivec2 c) { return texelFetch(sh_in, clamp(c, ivec2(0), ivec2(SH_SIZE - 1)), 0).r; }

void cs_main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (p.x >= SH_SIZE || p.y >= SH_SIZE) return;

  float uc = at(p);
  float ux1 = at(p + ivec2(1, 0)), ux_1 = at(p + ivec2(-1, 0));
  float uy1 = at(p + ivec2(0, 1)), uy_1 = at(p + ivec2(0, -1));
  float ux2 = at(p + ivec2(2, 0)), ux_2 = at(p + ivec2(-2, 0));
  float uy2 = at(p + ivec2(0, 2)), uy_2 = at(p + ivec2(0, -2));
  float u11 = at(p + ivec2(1, 1)), u1_1 = at(p + ivec2(1, -1));
  float u_11 = at(p + ivec2(-1, 1)), u_1_1 = at(p + ivec2(-1, -1));

  float lap_c = ux1 + ux_1 + uy1 + uy_1 - 4.0 * uc;
  float lap_x1 = ux2 + uc + u11 + u1_1 - 4.0 * ux1;
  float lap_x_1 = uc + ux_2 + u_11 + u_1_1 - 4.0 * ux_1;
  float lap_y1 = u11 + u_11 + uy2 + uc - 4.0 * uy1;
  float lap_y_1 = u1_1 + u_1_1 + uc + uy_2 - 4.0 * uy_1;

  float hc = uc + lap_c / SH_KC2;
  float hx1 = ux1 + lap_x1 / SH_KC2;
  float hx_1 = ux_1 + lap_x_1 / SH_KC2;
  float hy1 = uy1 + lap_y1 / SH_KC2;
  float hy_1 = uy_1 + lap_y_1 / SH_KC2;
  float hh = hc + (hx1 + hx_1 + hy1 + hy_1 - 4.0 * hc) / SH_KC2;

  float biharmonic = lap_x1 + lap_x_1 + lap_y1 + lap_y_1 - 4.0 * lap_c;
  float k2sq = 1.48 * SH_KC2;
  float hh2 = uc + 2.0 * lap_c / k2sq + biharmonic / (k2sq * k2sq);

  float gxp = ux1 - uc, gxm = uc - ux_1, gyp = uy1 - uc, gym = uc - uy_1;
  float gyp_x = (uy1 + u11 - uy_1 - u1_1) * 0.25;
  float gym_x = (uy1 + u_11 - uy_1 - u_1_1) * 0.25;
  float gxp_y = (ux1 + u11 - ux_1 - u_11) * 0.25;
  float gxm_y = (ux1 + u1_1 - ux_1 - u_1_1) * 0.25;
  float fxp = gxp * (gxp * gxp + gyp_x * gyp_x);
  float fxm = gxm * (gxm * gxm + gym_x * gym_x);
  float fyp = gyp * (gyp * gyp + gxp_y * gxp_y);
  float fym = gym * (gym * gym + gxm_y * gxm_y);
  float div = (fxp - fxm) + (fyp - fym);

  float r_sh = clamp(U.sh_arg * 8.0 / (2.0 * PI), 28.0, 120.0);
  vec2 q_iso = (vec2(p) + 0.5 - 128.0) / r_sh;
  float sd = shape_sdf(0.95 * q_iso, U.shape, U.aspect_y);
  float mask = 1.0 - smoothstep(0.0, 0.10, sd);
  vec2 q = vec2(q_iso.x, q_iso.y / U.aspect_y);

  vec2 off = q - vec2(U.excite_x, U.excite_y);
  float bell = exp(-dot(off, off) / (2.0 * U.excite_sigma * U.excite_sigma));
  float eps_focused = mix(-0.3, clamp(U.sh_eps, -0.8, 0.85) + 0.45, bell);
  float loss = clamp(U.mode_a[126].y, 0.0, 1.0);
  float eps = clamp(mix(U.sh_eps, eps_focused, U.excite_focus) - loss * smoothstep(-0.16, 0.02, sd) * 0.24,
                    -0.8, 0.85);

  float startup = 1.0 - smoothstep(0.0015, 0.0080, U.drive_gain);
  float retune = smoothstep(0.18, 1.25, abs(U.rot_delta_sin));
  float gate = max(startup, retune);
  uint hseed = uint(p.x) ^ (uint(p.y) * 977u) ^ (U.frame * 104729u) ^ floatBitsToUint(uc);
  float noise = (hash_u32(hseed) - 0.5) * U.sh_noise * 3.46 * gate;

  float m = clamp(U.mode_b[126].x, 0.0, 1.0);
  float lin = eps * uc - hh - 0.16 * m * hh2;
  float non = U.sh_g2 * uc * uc - (1.0 - U.sh_q) * uc * uc * uc + U.sh_q * div / SH_KC4;
  float next = clamp(uc + U.sh_dt * (lin + non) + noise, -2.0, 2.0) * mask;
  imageStore(sh_out, p, vec4(next, 0.0, 0.0, 0.0));
}

void main() { cs_main(); }
