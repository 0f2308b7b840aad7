// Caustic history (placeholder until the temporal blend lands): leaves the history as it is.

layout(std430, binding = 0) readonly buffer CausticAccumulation { uint caustic_accum[]; };
layout(std430, binding = 1) buffer CausticHistory { float caustic_history[]; };

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

void cs_main() {}

void main() { cs_main(); }
