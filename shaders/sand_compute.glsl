// Grain physics: every grain slides down the gradient of the squared vibration envelope, is kicked
// at random where the plate moves, spreads out of heaps and stays on the plate.

struct Particle {
  vec2 pos;
  vec2 vel;
};

layout(std430, binding = 0) buffer Particles { Particle particles[]; };
layout(binding = 2) uniform sampler2D field_tex;
layout(binding = 3) uniform sampler2D density_tex;

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

ivec2 grain_texel(vec2 pos, ivec2 dim) {
  vec2 uv = clamp(pos * 0.5 + 0.5, vec2(0.0), vec2(0.999));
  return ivec2(uv * vec2(dim));
}

float envelope_at(vec2 pos, ivec2 dim) { return texelFetch(field_tex, grain_texel(pos, dim), 0).g; }
float density_at(vec2 pos, ivec2 dim) { return texelFetch(density_tex, grain_texel(pos, dim), 0).r; }

void cs_main() {
  uint index = gl_GlobalInvocationID.x;
  if (index >= uint(particles.length())) return;
  Particle grain = particles[index];
  vec2 pos = grain.pos;
  vec2 vel = grain.vel;

  if (abs(U.rot_delta_cos - 1.0) > 1e-6 || abs(U.rot_delta_sin) > 1e-6) {
    float c = U.rot_delta_cos;
    float s = U.rot_delta_sin;
    pos = vec2(pos.x * c - pos.y * s, pos.x * s + pos.y * c);
    vel = vec2(vel.x * c - vel.y * s, vel.x * s + vel.y * c);
  }

  ivec2 dim = textureSize(field_tex, 0);
  float eps = 4.0 / float(dim.x);
  float e0 = envelope_at(pos, dim);
  float exp_ = envelope_at(pos + vec2(eps, 0.0), dim);
  float exm = envelope_at(pos - vec2(eps, 0.0), dim);
  float eyp = envelope_at(pos + vec2(0.0, eps), dim);
  float eym = envelope_at(pos - vec2(0.0, eps), dim);
  vec2 g = vec2(exp_ * exp_ - exm * exm, eyp * eyp - eym * eym) / (2.0 * eps);

  float agitation = clamp(e0 * U.excitation * 3.0, 0.0, 1.0);
  float d0 = density_at(pos, dim);
  vec2 acceleration = -g * 0.030 / (1.0 + 0.12 * d0);

  uint seed = index * 747796405u + U.frame * 2891336453u;
  float angle = hash_u32(seed) * 6.2831853;
  float magnitude = hash_u32(seed ^ 0x9E3779B9u);
  acceleration += vec2(cos(angle), sin(angle)) * agitation * magnitude * 0.004 * U.grain_jitter;

  float live = smoothstep(0.005, 0.06, U.excitation);

  if (d0 > 1.2) {
    float dx = density_at(pos + vec2(eps, 0.0), dim) - density_at(pos - vec2(eps, 0.0), dim);
    float dy = density_at(pos + vec2(0.0, eps), dim) - density_at(pos - vec2(0.0, eps), dim);
    acceleration += -vec2(dx, dy) * 0.0022 * (1.0 - 0.6 * agitation) * live;
  }

  vel += acceleration * live;
  vel *= mix(0.62, 0.93, agitation) * mix(0.4, 1.0, live);
  float speed = length(vel);
  if (speed > 0.035) vel *= 0.035 / speed;
  pos += vel;

  float sd = shape_sdf_rot(pos, U.shape, U.aspect_y);
  if (sd > -0.005) {
    const float h = 0.001;
    vec2 n = vec2(shape_sdf_rot(pos + vec2(h, 0.0), U.shape, U.aspect_y) -
                      shape_sdf_rot(pos - vec2(h, 0.0), U.shape, U.aspect_y),
                  shape_sdf_rot(pos + vec2(0.0, h), U.shape, U.aspect_y) -
                      shape_sdf_rot(pos - vec2(0.0, h), U.shape, U.aspect_y));
    float len = length(n);
    n = len > 0.0 ? n / len : vec2(0.0);
    pos -= n * (sd + 0.005);
    float vn = dot(vel, n);
    if (vn > 0.0) vel -= n * vn * 1.4;
  }

  particles[index] = Particle(pos, vel);
}

void main() { cs_main(); }
