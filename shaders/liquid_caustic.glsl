// Caustic projection (placeholder until the projection lands): leaves the accumulation cleared.

layout(binding = 0) uniform sampler2D liquid_tex;
layout(std430, binding = 2) buffer CausticAccumulation { uint caustic_accum[]; };

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

void cs_main() {}

void main() { cs_main(); }
