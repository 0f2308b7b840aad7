// The cone view: rulings through the origin and the points of the directrix, tapered toward the
// projected origin (the waist), and beads placed one period apart backward from the newest point.

layout(std140, binding = 0) uniform ConusUniforms {
  mat4 mvp;
  vec4 color;
  vec4 params;  // rulings: half width, count, extent, points; beads: half width, count, period, points
} U;

#ifdef QLR_VERTEX_STAGE
layout(std430, binding = 1) readonly buffer Points { float points[]; };

layout(location = 0) out float v_side;
layout(location = 1) out float v_along;
layout(location = 2) out float v_depth;
layout(location = 3) out float v_tstar;
layout(location = 4) out float v_shade;

const vec2 RULING_CORNERS[6] = vec2[6](vec2(0.0, -1.0), vec2(0.0, 1.0), vec2(1.0, 1.0), vec2(0.0, -1.0),
                                       vec2(1.0, 1.0), vec2(1.0, -1.0));
const vec2 BEAD_CORNERS[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, -1.0),
                                     vec2(1.0, 1.0), vec2(-1.0, 1.0));

vec3 point_at(int i) {
  int k = clamp(i, 0, max(points.length() / 3 - 1, 0));
  return vec3(points[3 * k], points[3 * k + 1], points[3 * k + 2]);
}

void degenerate() {
  gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
  v_side = 0.0;
  v_along = 0.0;
  v_depth = 1.0;
  v_tstar = 0.5;
  v_shade = 0.0;
}

void vs_ruling() {
  int r = gl_InstanceID;
  int count = max(int(U.params.y), 1);
  int n = max(int(U.params.w), 2);
  float extent = U.params.z;
  int idx = (r * (n - 1)) / count;
  vec3 P = point_at(min(idx, n - 1));
  vec4 ca = U.mvp * vec4(-extent * P, 1.0);
  vec4 cb = U.mvp * vec4(extent * P, 1.0);
  float wa0 = max(ca.w, 1e-3);
  float wb0 = max(cb.w, 1e-3);
  float tstar = wa0 / max(wa0 + wb0, 1e-6);
  const float w_eps = 1e-3;
  if (ca.w < w_eps && cb.w < w_eps) {
    degenerate();
    return;
  }
  if (ca.w < w_eps) {
    ca = mix(ca, cb, (w_eps - ca.w) / (cb.w - ca.w));
  } else if (cb.w < w_eps) {
    cb = mix(cb, ca, (w_eps - cb.w) / (ca.w - cb.w));
  }
  vec2 na = ca.xy / ca.w;
  vec2 nb = cb.xy / cb.w;
  float za = ca.z / ca.w;
  float zb = cb.z / cb.w;
  vec2 d = nb - na;
  float len = length(d);
  d = len < 1e-6 ? vec2(1.0, 0.0) : d / len;
  vec2 normal = vec2(-d.y, d.x);

  vec2 corner = RULING_CORNERS[gl_VertexID % 6];
  float t = corner.x;
  float side = corner.y;
  float scale = clamp(3.0 / mix(ca.w, cb.w, t), 0.25, 3.0);
  float ts = clamp(tstar, 0.001, 0.999);
  float fold = clamp(t < ts ? (ts - t) / ts : (t - ts) / (1.0 - ts), 0.0, 1.0);
  float taper = mix(0.45, 1.0, sqrt(fold));
  float hw = U.params.x * scale * taper;
  vec2 position = mix(na, nb, t) + normal * side * hw;
  gl_Position = vec4(position, clamp(mix(za, zb, t), 0.0, 1.0), 1.0);
  v_side = side;
  v_along = t;
  v_depth = scale;
  v_tstar = tstar;
  v_shade = 0.75 + 0.5 * fract(sin(float(r) * 12.9898) * 43758.547);
}

void vs_bead() {
  int b = gl_InstanceID;
  int n = max(int(U.params.w), 2);
  float period = max(U.params.z, 1.0);
  float f = float(n - 1) - float(b) * period;
  vec3 P = point_at(int(roundEven(max(f, 0.0))));
  vec4 c = U.mvp * vec4(P, 1.0);
  if (f < 0.0 || c.w < 1e-3) {
    degenerate();
    return;
  }
  vec2 centre = c.xy / c.w;
  float z = clamp(c.z / c.w, 0.0, 1.0);
  float scale = clamp(3.0 / c.w, 0.25, 3.0);
  float hw = U.params.x * scale;
  vec2 corner = BEAD_CORNERS[gl_VertexID % 6];
  gl_Position = vec4(centre + corner * hw, z, 1.0);
  v_side = corner.x;
  v_along = corner.y;
  v_depth = scale;
  v_tstar = 0.5;
  v_shade = 1.0;
}

#ifdef QLR_ENTRY_vs_bead
void main() { vs_bead(); }
#else
void main() { vs_ruling(); }
#endif
#endif

#ifdef QLR_FRAGMENT_STAGE
layout(location = 0) in float v_side;
layout(location = 1) in float v_along;
layout(location = 2) in float v_depth;
layout(location = 3) in float v_tstar;
layout(location = 4) in float v_shade;
layout(location = 0) out vec4 out_color;

float edge_of(float d) {
  float aa = max(fwidth(d), 1e-3);
  return 1.0 - smoothstep(1.0 - aa, 1.0 + aa, d);
}

void fs_ruling() {
  float edge = edge_of(abs(v_side));
  float ts = clamp(v_tstar, 0.001, 0.999);
  float distance = v_along < ts ? (ts - v_along) / ts : (v_along - ts) / (1.0 - ts);
  float waist = pow(clamp(distance, 0.0, 1.0), 0.7);
  float depth_cue = 0.72 + 0.28 * clamp(v_depth, 0.4, 1.6);
  out_color = vec4(U.color.rgb * (0.55 + 0.45 * waist) * depth_cue, U.color.a * edge * (0.25 + 0.75 * waist) * v_shade);
}

void fs_bead() {
  float d = length(vec2(v_side, v_along));
  float edge = edge_of(d);
  float core = clamp(1.0 - d * d, 0.0, 1.0);
  out_color = vec4(U.color.rgb * (0.8 + 0.5 * core), U.color.a * edge * (0.55 + 0.45 * core));
}

#ifdef QLR_ENTRY_fs_bead
void main() { fs_bead(); }
#else
void main() { fs_ruling(); }
#endif
#endif
