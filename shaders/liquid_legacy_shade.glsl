// The Legacy liquid look: the historical shading with curvature filaments in place of transported
// caustics, fixed reflection lobes and no filmic shoulder.

layout(binding = 0) uniform sampler2D tex_current;
layout(rgba8, binding = 2) writeonly uniform image2D output_tex;

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

void cs_main() {
  uvec2 gid = gl_GlobalInvocationID.xy;
  uvec2 dim = uvec2(imageSize(output_tex));
  if (gid.x >= dim.x || gid.y >= dim.y) return;
  LiquidFrame fr;
  vec4 early;
  if (!liquid_frame(gid, dim, textureSize(tex_current, 0), fr, early)) {
    imageStore(output_tex, ivec2(gid), early);
    return;
  }

  LiquidSurface s = liquid_surface_cubic(tex_current, fr.sp);
  float dx = s.dx;
  float dy = s.dy;
  vec2 p = fr.p;
  if (U.micro_detail > 0.001) {
    float motion = clamp(140.0 * length(vec2(dx, dy)) + 260.0 * abs(s.laplacian), 0.0, 1.0);
    vec2 nq = 96.0 * p + vec2(0.35 * U.time, -0.27 * U.time);
    vec2 n = liquid_noise_slope(nq, 0.6) * (U.micro_detail * motion * 0.012);
    dx += n.x;
    dy += n.y;
  }

  vec3 normal = normalize(vec3(-55.0 * dx, -55.0 * dy, 1.0));
  const vec3 view = vec3(0.0, 0.0, 1.0);
  vec3 r = reflect(-view, normal);
  float f0 = mix(0.02, 0.88, U.material);
  float fresnel = f0 + (1.0 - f0) * pow(1.0 - clamp(dot(normal, view), 0.0, 1.0), 5.0);

  float depth = clamp(1.0 - 0.5 * s.h, 0.4, 1.6);
  vec3 water = vec3(0.030, 0.11, 0.135) * vec3(exp(-2.2 * depth), exp(-1.1 * depth), exp(-0.8 * depth)) * 8.0;
  vec3 metal = vec3(0.30, 0.31, 0.33) * (0.5 + 0.5 * normal.z);
  vec3 body = mix(water, metal, U.material) * U.fluid_tint.rgb;

  vec3 key = liquid_key();
  vec3 fill = normalize(LIQUID_FILL);
  vec3 key2 = normalize(LIQUID_KEY2);
  float rk = clamp(dot(r, key), 0.0, 1.0);
  vec3 environment = vec3(0.03, 0.035, 0.045) +
                     U.light_tint.rgb * U.light_tint.w *
                         (pow(rk, 48.0) * 3.2 + pow(rk, 6.0) * 0.35 + pow(clamp(dot(r, key2), 0.0, 1.0), 90.0) * 2.2) +
                     vec3(0.5, 0.62, 0.78) * pow(clamp(dot(r, fill), 0.0, 1.0), 5.0) * 0.25;
  vec3 col = mix(body, environment, fresnel);

  float photo = clamp(U.fx.w, 0.0, 1.0);
  float filament = pow(clamp(380.0 * abs(s.laplacian), 0.0, 1.0), 1.5);
  vec3 tint = mix(vec3(0.55, 0.72, 0.80), U.light_tint.rgb, photo);
  col += tint * filament * mix(0.30, 0.90, photo) * U.fx.x * (1.0 - 0.6 * U.material);
  float slope = clamp(90.0 * length(vec2(dx, dy)), 0.0, 1.0);
  col += U.light_tint.rgb * pow(slope, 3.0) * 0.5 * U.light_tint.w * photo;
  col += vec3(0.12, 0.13, 0.15) * hermite_down(0.0, 0.035, -fr.sd) * (0.4 + 0.6 * fresnel);

  imageStore(output_tex, ivec2(gid), vec4(liquid_finish(fr, col), 1.0));
}

void main() { cs_main(); }
