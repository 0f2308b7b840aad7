// The modal field: per texel the instantaneous displacement (R) and the vibration envelope (G) of
// the record's modes, on the 512 x 512 grid.

layout(rg32f, binding = 1) writeonly uniform image2D field_out;

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

const uint FIELD_GROUPS = 8u;

void cs_main() {
  uvec2 gid = gl_GlobalInvocationID.xy;
  uvec2 dim = uvec2(imageSize(field_out));
  if (gid.x >= dim.x || gid.y >= dim.y) return;

  vec2 p = 2.0 * (vec2(gid) + 0.5) / vec2(dim) - 1.0;
  vec2 q = plate_coords(p);
  float r = length(q);
  float theta = atan(q.y, q.x);

  float disp = 0.0;
  float dispq = 0.0;
  float keys[FIELD_GROUPS];
  float gp[FIELD_GROUPS];
  float gq[FIELD_GROUPS];
  uint groups = 0u;
  for (uint g = 0u; g < FIELD_GROUPS; ++g) {
    keys[g] = 0.0;
    gp[g] = 0.0;
    gq[g] = 0.0;
  }

  uint count = min(U.num_modes, 128u);
  for (uint i = 0u; i < count; ++i) {
    vec4 a = U.mode_a[i];
    vec4 b = U.mode_b[i];
    float psi;
    if (b.x < 0.5) {
      float rr = a.x * min(r, 1.15);
      uint n = sat_u32(a.y);
      float radial = bessel_jn(n, rr) + b.w * bessel_in(n, rr);
      psi = radial * cos(a.y * theta + b.z);
    } else if (b.x < 1.5) {
      float xh = (q.x + 1.0) * 0.5;
      float yh = (q.y + 1.0) * 0.5;
      psi = cos(a.x * PI * xh) * cos(a.y * PI * yh) + b.w * cos(a.y * PI * xh) * cos(a.x * PI * yh);
    } else if (b.x < 3.5) {
      float dome = 0.22 + 0.78 * exp(-1.6 * dot(q, q));
      psi = cos(a.x * (q.x * cos(a.y) + q.y * sin(a.y)) + b.z) * dome;
    } else {
      float rho = length(q - vec2(b.z, b.w));
      float envelope = exp(-max(a.y, 0.0) * rho) * hermite_down(0.03, 1.12, rho);
      float phi = a.x * rho - (a.w * U.time + b.y);
      disp += a.z * cos(phi) * envelope;
      dispq += a.z * sin(phi) * envelope;
      continue;
    }
    float phi_t = a.w * U.time + b.y;
    float w = a.z * psi;
    disp += w * cos(phi_t);
    dispq += w * sin(phi_t);
    uint slot = FIELD_GROUPS;
    for (uint g = 0u; g < groups; ++g) {
      if (abs(keys[g] - a.w) < 1e-4) {
        slot = g;
        break;
      }
    }
    if (slot == FIELD_GROUPS) {
      if (groups < FIELD_GROUPS) {
        slot = groups;
        keys[slot] = a.w;
        groups += 1u;
      } else {
        slot = FIELD_GROUPS - 1u;
      }
    }
    gp[slot] += w * cos(b.y);
    gq[slot] += w * sin(b.y);
  }

  float energy = 0.0;
  for (uint g = 0u; g < groups; ++g) energy += gp[g] * gp[g] + gq[g] * gq[g];
  float env_phys = sqrt(energy);
  float env_coh = sqrt(disp * disp + dispq * dispq);
  float env = env_coh;
  if (U.substance == 0u) env = mix(env_phys, env_coh, clamp(U.material, 0.0, 1.0));

  float sd = shape_sdf_rot(p, U.shape, U.aspect_y);
  if (U.substance == 0u && U.shape != 1u && U.shape != 2u) {
    float edge = hermite_down(-0.025, 0.0, sd);
    disp *= edge;
    env *= edge;
  }
  if (sd > 0.0) {
    disp = 0.0;
    env = 0.0;
  }
  imageStore(field_out, ivec2(gid), vec4(disp, env, 0.0, 0.0));
}

void main() { cs_main(); }
