// The Next liquid look: Fresnel reflection of a studio ring light, Beer-Lambert body colour, the
// transported caustics of the history, the suspension's paste, the meniscus and a filmic shoulder.

layout(binding = 0) uniform sampler2D tex_current;
layout(rgba8, binding = 2) writeonly uniform image2D output_tex;
layout(std430, binding = 3) readonly buffer CausticHistory { float caustic_history[]; };

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

const int HISTORY_SIDE = 512;

float history_at(ivec2 t) {
  ivec2 c = clamp(t, ivec2(0), ivec2(HISTORY_SIDE - 1));
  return caustic_history[uint(c.y) * uint(HISTORY_SIDE) + uint(c.x)];
}

vec3 history_rgb(ivec2 t) {
  ivec2 c = clamp(t, ivec2(0), ivec2(HISTORY_SIDE - 1));
  uint i = uint(c.y) * uint(HISTORY_SIDE) + uint(c.x);
  const uint plane = uint(HISTORY_SIDE * HISTORY_SIDE);
  return vec3(caustic_history[i], caustic_history[plane + i], caustic_history[2u * plane + i]);
}

vec3 history_bilinear(vec2 sp) {
  vec2 base = floor(sp);
  vec2 f = sp - base;
  ivec2 b = ivec2(base);
  return mix(mix(history_rgb(b), history_rgb(b + ivec2(1, 0)), f.x),
             mix(history_rgb(b + ivec2(0, 1)), history_rgb(b + ivec2(1, 1)), f.x), f.y);
}

float jam_bilinear(vec2 sp) {
  vec2 base = floor(sp);
  vec2 f = sp - base;
  ivec2 b = ivec2(base);
  return mix(mix(liquid_texel(tex_current, b).g, liquid_texel(tex_current, b + ivec2(1, 0)).g, f.x),
             mix(liquid_texel(tex_current, b + ivec2(0, 1)).g, liquid_texel(tex_current, b + ivec2(1, 1)).g, f.x), f.y);
}

void cs_main() {
  uvec2 gid = gl_GlobalInvocationID.xy;
  uvec2 dim = uvec2(imageSize(output_tex));
  if (gid.x >= dim.x || gid.y >= dim.y) return;
  ivec2 sim_dim = textureSize(tex_current, 0);
  LiquidFrame fr;
  vec4 early;
  if (!liquid_frame(gid, dim, sim_dim, fr, early)) {
    imageStore(output_tex, ivec2(gid), early);
    return;
  }

  LiquidSurface s;
  float jam;
  vec3 caustic;
  if (ivec2(dim) == sim_dim) {
    ivec2 t = ivec2(gid);
    vec2 centre = liquid_texel(tex_current, t);
    s = liquid_surface(centre.r, liquid_texel(tex_current, t + ivec2(-1, 0)).r, liquid_texel(tex_current, t + ivec2(1, 0)).r,
                       liquid_texel(tex_current, t + ivec2(0, -1)).r, liquid_texel(tex_current, t + ivec2(0, 1)).r);
    jam = centre.g;
    caustic = history_rgb(t);
  } else {
    s = liquid_surface_cubic(tex_current, fr.sp);
    jam = jam_bilinear(fr.sp);
    caustic = history_bilinear(fr.sp);
  }
  float dx = s.dx;
  float dy = s.dy;
  vec2 p = fr.p;

  if (U.micro_detail > 0.001) {
    float motion = clamp(140.0 * length(vec2(dx, dy)) + 260.0 * abs(s.laplacian), 0.0, 1.0);
    vec2 nq = 72.0 * p + vec2(0.22 * U.time, -0.17 * U.time);
    vec2 n = liquid_noise_slope(nq, 0.6) * (U.micro_detail * motion * 0.0045);
    dx += n.x;
    dy += n.y;
  }
  float jam_visual = smoothstep(0.45, 0.88, jam);
  if (jam_visual > 0.001) {
    vec2 jq = 170.0 * p + vec2(0.08 * U.time, -0.05 * U.time);
    vec2 n = liquid_noise_slope(jq, 0.7) * (0.018 * jam_visual);
    dx += n.x;
    dy += n.y;
  }

  vec3 normal = normalize(vec3(-55.0 * dx, -55.0 * dy, 1.0));
  const vec3 view = vec3(0.0, 0.0, 1.0);
  vec3 r = reflect(-view, normal);

  float n_index = U.sh_res0 > 1.001 ? U.sh_res0 : 1.333;
  float f0_dielectric = pow((n_index - 1.0) / (n_index + 1.0), 2.0);
  float f0 = mix(f0_dielectric, 0.88, U.material);
  float fresnel = f0 + (1.0 - f0) * pow(1.0 - clamp(dot(normal, view), 0.0, 1.0), 5.0);

  float optical_depth = U.mode_b[127].z > 0.001 ? U.mode_b[127].z : 0.5;
  float depth = optical_depth * clamp(1.0 - 0.22 * s.h, 0.55, 1.55);
  vec3 transmission = exp(-vec3(2.10, 1.05, 0.65) * depth);
  vec3 water = (vec3(0.014, 0.026, 0.034) + vec3(0.060, 0.230, 0.320) * transmission +
                vec3(0.018, 0.060, 0.078) * (1.0 - transmission) * 1.8) * U.fluid_tint.rgb;
  vec3 metal = vec3(0.30, 0.31, 0.33) * (0.5 + 0.5 * normal.z);
  vec3 clear_body = mix(water, metal * U.fluid_tint.rgb, U.material);
  vec3 paste = U.fluid_tint.rgb * vec3(0.52, 0.49, 0.43) * (0.72 + 0.28 * normal.z);
  vec3 body = mix(clear_body, paste, jam_visual);

  vec3 key = liquid_key();
  vec3 fill = normalize(LIQUID_FILL);
  vec3 key2 = normalize(LIQUID_KEY2);
  float lamp = clamp(U.mode_a[125].x, 0.0, 1.0);
  float rk = clamp(dot(r, key), 0.0, 1.0);
  float rk2 = clamp(dot(r, key2), 0.0, 1.0);
  vec3 e = vec3(0.03, 0.035, 0.045) +
           U.light_tint.rgb * U.light_tint.w *
               (pow(rk, mix(104.0, 18.0, lamp)) * mix(3.45, 1.28, lamp) + pow(rk, 6.0) * mix(0.24, 0.48, lamp) +
                pow(rk2, mix(130.0, 28.0, lamp)) * mix(2.4, 0.82, lamp)) +
           vec3(0.5, 0.62, 0.78) * pow(clamp(dot(r, fill), 0.0, 1.0), 5.0) * 0.25;

  vec3 col = mix(body, e, fresnel * (1.0 - 0.48 * jam_visual));

  float photo = clamp(U.fx.w, 0.0, 1.0);
  vec3 irradiance = caustic / (1.0 + 0.55 * photo);
  vec3 focus = max(irradiance - 1.0, 0.0);
  vec3 web = 1.0 - exp(-focus * mix(1.15, 1.75, photo));
  vec3 tint = mix(vec3(0.55, 0.72, 0.80), U.light_tint.rgb, photo);
  float calibration = clamp(U.mode_a[124].x, 0.0, 1.0);
  vec3 reference = clamp(U.mode_b[124].rgb, 0.0, 1.0);
  tint = mix(tint, tint * mix(vec3(1.0), 1.35 * reference, 0.72), calibration);

  float luma = dot(transmission, vec3(0.2126, 0.7152, 0.0722));
  float transmitted = (1.0 - f0_dielectric) * (1.0 - 0.65 * U.material) * (1.0 - 0.82 * jam_visual) * mix(1.0, luma, 0.38);

  col *= mix(0.78 + 0.22 * clamp(irradiance, 0.0, 1.0), vec3(1.0), U.material);
  col += tint * web * mix(1.45, 2.75, photo) * U.fx.x * transmitted;

  float bloom = clamp(U.mode_a[125].w, 0.0, 1.0);
  vec3 hot = max(web - 0.42, 0.0);
  col += tint * hot * hot * bloom * 0.72 * transmitted;

  float curvature = abs(s.laplacian);
  col += tint * smoothstep(0.003, 0.018, curvature) * 0.045 * (1.0 - photo) * (1.0 - jam_visual);

  float slope = clamp(90.0 * length(vec2(dx, dy)), 0.0, 1.0);
  col += U.light_tint.rgb * pow(slope, 5.0) * 0.12 * U.light_tint.w * photo * (1.0 - 0.62 * jam_visual);
  col += tint * smoothstep(0.58, 0.94, slope) * smoothstep(0.010, 0.045, curvature) * clamp(U.mode_b[126].z, 0.0, 1.0) *
         (0.08 + 0.12 * photo);
  col += U.light_tint.rgb * jam_visual * (0.025 + 0.055 * liquid_vn2(145.0 * p + vec2(11.0, 29.0))) * U.light_tint.w;

  float width = U.mode_b[127].y > 0.001 ? U.mode_b[127].y : 0.035;
  float contact = clamp(U.mode_b[126].y, 0.0, 1.0);
  float m = hermite_down(0.0, width * mix(0.85, 1.55, contact), -fr.sd);
  col += mix(vec3(0.08, 0.10, 0.12), 0.16 * U.light_tint.rgb, photo) * m * (0.35 + 0.65 * fresnel);

  col = liquid_finish(fr, col);
  col = 1.0 - exp(-max(col, 0.0));
  imageStore(output_tex, ivec2(gid), vec4(col, 1.0));
}

void main() { cs_main(); }
