// Shared by the grain splat and the sand shading: the grain record and the splat profile.

struct Particle {
  vec2 pos;
  vec2 vel;
};

// Half the side of a grain quad in clip units: one texel of the 512 grid.
const float GRAIN_HALF_NDC = 1.0 / 512.0;

layout(std140, binding = GRAIN_UNIFORMS_BINDING) uniform GrainUniforms {
  float grow;
  float soft;
  float round;
  float scale;
  float relief_fine;
  float glint_size;
  float _p0;
  float _p1;
} G;
