// The Lissajous tube: the output's (x, y, z) history as a seamless ribbon of constant thickness
// through bends (miter-averaged normals), with real depth, perspective thickness and two round end
// caps, shaded as a gently lit cylinder.

layout(std140, binding = 0) uniform LissUniforms {
  mat4 mvp;
  vec4 color;
  vec4 params;  // half width, points in the window, (unused), first drawn point
} U;

struct TubeVarying {
  float side;
  vec2 ndc;
  vec2 cap_center;
  float hw;
  float depth;
  float is_cap;
};

#ifdef QLR_VERTEX_STAGE
layout(std430, binding = 1) readonly buffer Points { float points[]; };

layout(location = 0) out float v_side;
layout(location = 1) out vec2 v_ndc;
layout(location = 2) out vec2 v_cap_center;
layout(location = 3) out float v_hw;
layout(location = 4) out float v_depth;
layout(location = 5) out float v_is_cap;

int point_total() { return max(int(U.params.y), 1); }

// Point i of the buffer, the index kept inside the window and the buffer.
vec4 project(int i) {
  int last = min(point_total(), points.length() / 3) - 1;
  int k = clamp(i, 0, max(last, 0));
  vec3 p = vec3(points[3 * k], points[3 * k + 1], points[3 * k + 2]);
  return U.mvp * vec4(p, 1.0);
}

vec2 direction(vec2 from, vec2 to, vec2 fallback) {
  vec2 d = to - from;
  float len = length(d);
  return len < 1e-6 ? fallback : d / len;
}

vec2 unit_or(vec2 v, vec2 fallback) {
  float len = length(v);
  return len < 1e-6 ? fallback : v / len;
}

const vec2 BODY_CORNERS[6] = vec2[6](vec2(0.0, -1.0), vec2(0.0, 1.0), vec2(1.0, 1.0), vec2(0.0, -1.0), vec2(1.0, 1.0),
                                     vec2(1.0, -1.0));
const vec2 CAP_CORNERS[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, -1.0), vec2(1.0, 1.0),
                                    vec2(-1.0, 1.0));

void emit(TubeVarying v, vec4 clip) {
  gl_Position = clip;
  v_side = v.side;
  v_ndc = v.ndc;
  v_cap_center = v.cap_center;
  v_hw = v.hw;
  v_depth = v.depth;
  v_is_cap = v.is_cap;
}

void vs_main() {
  // The first instance is not part of gl_InstanceID: the window's start comes from the uniforms.
  int s = int(U.params.w) + gl_InstanceID;
  vec4 c0 = project(s);
  vec4 c1 = project(s + 1);
  float w0 = max(c0.w, 1e-4);
  float w1 = max(c1.w, 1e-4);
  vec2 s0 = c0.xy / w0;
  vec2 s1 = c1.xy / w1;
  float z0 = c0.z / w0;
  float z1 = c1.z / w1;
  vec2 dir = direction(s0, s1, vec2(1.0, 0.0));

  vec4 cp = project(s - 1);
  vec4 cn = project(s + 2);
  vec2 sp = cp.xy / max(cp.w, 1e-4);
  vec2 sn = cn.xy / max(cn.w, 1e-4);
  vec2 dir_in = direction(sp, s0, dir);
  vec2 dir_out = direction(s1, sn, dir);
  vec2 t0 = unit_or(dir_in + dir, dir);
  vec2 t1 = unit_or(dir + dir_out, dir);
  vec2 m0 = vec2(-t0.y, t0.x);
  vec2 m1 = vec2(-t1.y, t1.x);
  vec2 ms = vec2(-dir.y, dir.x);
  float comp0 = clamp(1.0 / max(abs(dot(m0, ms)), 0.5), 1.0, 2.0);
  float comp1 = clamp(1.0 / max(abs(dot(m1, ms)), 0.5), 1.0, 2.0);

  vec2 corner = BODY_CORNERS[gl_VertexID % 6];
  float t = corner.x;
  float side = corner.y;
  float w = mix(w0, w1, t);
  float scale = clamp(3.0 / w, 0.25, 3.0);
  float hw = U.params.x * scale;
  vec2 offset = t > 0.5 ? m1 * comp1 : m0 * comp0;
  vec2 position = mix(s0, s1, t) + offset * side * hw;

  TubeVarying v = TubeVarying(side, position, vec2(0.0), hw, scale, 0.0);
  emit(v, vec4(position, clamp(mix(z0, z1, t), 0.0, 1.0), 1.0));
}

void vs_cap() {
  int index = gl_InstanceID == 0 ? int(U.params.w) : point_total() - 1;
  vec4 c = project(index);
  float w = max(c.w, 1e-4);
  vec2 centre = c.xy / w;
  float z = clamp(c.z / w, 0.0, 1.0);
  float scale = clamp(3.0 / w, 0.25, 3.0);
  float hw = U.params.x * scale;
  vec2 position = centre + CAP_CORNERS[gl_VertexID % 6] * hw;
  TubeVarying v = TubeVarying(0.0, position, centre, hw, scale, 1.0);
  emit(v, vec4(position, z, 1.0));
}

#ifdef QLR_ENTRY_vs_cap
void main() { vs_cap(); }
#else
void main() { vs_main(); }
#endif
#endif

#ifdef QLR_FRAGMENT_STAGE
layout(location = 0) in float v_side;
layout(location = 1) in vec2 v_ndc;
layout(location = 2) in vec2 v_cap_center;
layout(location = 3) in float v_hw;
layout(location = 4) in float v_depth;
layout(location = 5) in float v_is_cap;
layout(location = 0) out vec4 out_color;

void fs_core() {
  float d = v_is_cap > 0.5 ? length(v_ndc - v_cap_center) / max(v_hw, 1e-6) : abs(v_side);
  float p = clamp(1.0 - d * d, 0.0, 1.0);
  float aa = max(fwidth(d), 1e-3);
  float edge = 1.0 - smoothstep(1.0 - aa, 1.0 + aa, d);
  float tube = 0.74 + 0.26 * sqrt(p);
  float depth_cue = 0.72 + 0.28 * clamp(v_depth, 0.4, 1.6);
  out_color = vec4(U.color.rgb * tube * depth_cue, U.color.a * edge);
}

void main() { fs_core(); }
#endif
