// Grain splat: six vertices per grain make a small turned quad; additive blending sums the profile
// weight (R) and the speed times the weight (G) into the density texture.

layout(std430, binding = 0) readonly buffer Particles { Particle particles[]; };

#ifdef QLR_VERTEX_STAGE
layout(location = 0) out float out_speed;
layout(location = 1) out vec2 out_local;

const vec2 QUAD[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, -1.0),
                             vec2(1.0, 1.0), vec2(-1.0, 1.0));

void vs_main() {
  uint v = uint(gl_VertexID);
  uint grain_index = v / 6u;
  vec2 corner = QUAD[v % 6u];
  float h = float((grain_index * 747796405u + 2891336453u) >> 16) * 0.0001;
  vec2 turned = vec2(corner.x * cos(h) - corner.y * sin(h), corner.x * sin(h) + corner.y * cos(h));
  Particle grain = particles[grain_index];
  float half_side = GRAIN_HALF_NDC * G.grow;
  gl_Position = vec4(grain.pos.x + turned.x * half_side, -grain.pos.y + turned.y * half_side, 0.0, 1.0);
  out_speed = length(grain.vel);
  out_local = corner;
}

void main() { vs_main(); }
#endif

#ifdef QLR_FRAGMENT_STAGE
layout(location = 0) in float in_speed;
layout(location = 1) in vec2 in_local;
layout(location = 0) out vec4 out_colour;

void fs_main() {
  float sq = max(abs(in_local.x), abs(in_local.y));
  float d = mix(sq, length(in_local), G.round);
  float w = G.soft <= 0.001 ? 1.0 : 1.0 - smoothstep(1.0 - G.soft, 1.0, d);
  out_colour = vec4(w, in_speed * w, 0.0, 0.0);
}

void main() { fs_main(); }
#endif
