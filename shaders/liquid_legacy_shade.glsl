// Legacy liquid shading (placeholder until the Legacy look lands): the vessel in the liquid colour,
// brighter where the surface stands higher.

layout(binding = 0) uniform sampler2D liquid_tex;
layout(rgba8, binding = 2) writeonly uniform image2D output_tex;

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

void cs_main() {
  uvec2 gid = gl_GlobalInvocationID.xy;
  uvec2 dim = uvec2(imageSize(output_tex));
  if (gid.x >= dim.x || gid.y >= dim.y) return;
  vec2 p = 2.0 * (vec2(gid) + 0.5) / vec2(dim) - 1.0;
  float sd = shape_sdf_rot(p, U.shape, U.aspect_y);
  float mask = hermite_down(0.002, 0.014, sd);
  float height = texelFetch(liquid_tex, ivec2(vec2(gid) * vec2(textureSize(liquid_tex, 0)) / vec2(dim)), 0).r;
  float light = 0.35 + 0.65 * clamp(0.5 + 0.5 * height, 0.0, 1.0);
  vec4 colour = mask <= 0.0 ? bench_glow(sd, p, gid, dim) : vec4(U.fluid_tint.rgb * U.fx.y * light * mask, mask);
  imageStore(output_tex, ivec2(gid), colour);
}

void main() { cs_main(); }
