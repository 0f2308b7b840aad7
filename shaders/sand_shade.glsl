// Plate and sand shading: machined metal, the engraved ring, the hub at the exciter, the rim
// highlight, the sand heaps lit from their own relief, and the lamp halo outside the plate.

layout(binding = 0) uniform sampler2D density_tex;
layout(rgba8, binding = 2) writeonly uniform image2D output_tex;

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

float pile_height(ivec2 texel, ivec2 dim) {
  ivec2 t = clamp(texel, ivec2(0), dim - 1);
  return log(1.0 + texelFetch(density_tex, t, 0).r) * 0.55;
}

void cs_main() {
  uvec2 gid = gl_GlobalInvocationID.xy;
  uvec2 dim = uvec2(imageSize(output_tex));
  if (gid.x >= dim.x || gid.y >= dim.y) return;
  ivec2 texel = ivec2(gid);
  ivec2 idim = ivec2(dim);

  vec2 p = 2.0 * (vec2(gid) + 0.5) / vec2(dim) - 1.0;
  float sd = shape_sdf_rot(p, U.shape, U.aspect_y);
  float mask = hermite_down(0.002, 0.014, sd);
  if (mask <= 0.0) {
    imageStore(output_tex, texel, bench_glow(sd, p, gid, dim));
    return;
  }

  float r = length(p);
  float a = atan(p.y, p.x);
  float ring_noise = (hash_u32(uint(floor(r * 420.0)) * 7919u + 13u) - 0.5) * 0.05;
  float sheen = 0.05 * pow(abs(cos(a - 0.85)), 6.0) * (1.0 - 0.45 * r);
  float radial = 1.0 - 0.35 * dot(p, p);
  float grain_noise = (noise512(gid, dim, 1973u, 9277u, 0u) - 0.5) * 0.012;
  vec3 plate = (vec3(0.052, 0.056, 0.066) * (radial + ring_noise + sheen) + grain_noise) * U.fx.z;

  float groove = hermite_down(0.003, 0.010, abs(sd + 0.06));
  plate *= 1.0 - 0.22 * groove;

  vec2 q = plate_coords(p);
  vec2 hub_pos = q - mix(vec2(0.0), vec2(U.excite_x, U.excite_y), U.excite_focus);
  float hub_r = length(hub_pos);
  float hub = hermite_down(0.047, 0.055, hub_r);
  plate = mix(plate, vec3(0.034, 0.036, 0.043) * U.fx.z, 0.8 * hub);
  float hub_ring = hermite_down(0.0, 0.005, abs(hub_r - 0.053)) * 0.06;
  plate += vec3(0.9, 1.0, 1.05) * hub_ring;

  vec3 col = plate + vec3(0.9, 1.0, 1.1) * hermite_down(0.0, 0.014, abs(sd)) * 0.16;

  vec4 density = texelFetch(density_tex, texel, 0);
  float count = density.r;
  if (count > 0.0 && sd <= 0.002) {
    float coverage = 1.0 - exp(-0.30 * count);
    int s = max(idim.x / 512, 1);
    float hx = pile_height(texel + ivec2(s, 0), idim) - pile_height(texel - ivec2(s, 0), idim);
    float hy = pile_height(texel + ivec2(0, s), idim) - pile_height(texel - ivec2(0, s), idim);
    if (s > 1) {
      hx += G.relief_fine * (pile_height(texel + ivec2(1, 0), idim) - pile_height(texel - ivec2(1, 0), idim));
      hy += G.relief_fine * (pile_height(texel + ivec2(0, 1), idim) - pile_height(texel - ivec2(0, 1), idim));
    }
    vec3 n = normalize(vec3(-2.6 * hx, -2.6 * hy, 1.0));
    vec3 light = normalize(vec3(U.sand_tint.w, U.fluid_tint.w, 0.72));
    float diffuse = clamp(dot(n, light), 0.0, 1.0);
    vec3 sand = U.sand_tint.rgb * (0.42 + 0.58 * diffuse);
    float mean_speed = density.g / max(count, 1.0);
    sand *= 1.0 - 0.30 * smoothstep(0.004, 0.02, mean_speed);

    uvec2 block = gid / uint(s);
    float has = hash_u32(block.x * 26699u + block.y * 30011u) >= 0.9965 ? 1.0 : 0.0;
    float spot = 1.0;
    if (s > 1) {
      vec2 centre = (vec2(block) + 0.5) * float(s);
      float distance_to_centre = length(vec2(gid) + 0.5 - centre) / float(s);
      spot = 1.0 - smoothstep(0.4 * G.glint_size, G.glint_size, distance_to_centre);
    }
    sand += 0.8 * has * coverage * spot;
    col = mix(col, sand, coverage);
  }

  col *= 1.0 - 0.32 * smoothstep(0.55, 1.55, length(p));
  col *= U.fx.y;
  imageStore(output_tex, texel, vec4(col, mask));
}

void main() { cs_main(); }
