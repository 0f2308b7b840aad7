// qlr_render_preview: renders the canvas off-screen and writes the last image.
//
//   qlr_render_preview --size N --frames K [--seed S]
//                      [--record FILE | --substance sand|liquid --shape NAME --partial HZ:AMP ...]
//                      [--look key=value ...] [--lab key=value ...]
//                      [--scope [--points FILE] [--point-count n]] --png OUT [--raw OUT]
//
// A fresh renderer slot waits for every frame's own image and is given the same inputs each frame
// (the record's time moves on by 1/60 s). --record takes a 4304-byte field record as it is; otherwise
// the record is synthesised from the partials on a 30 cm steel plate. The PNG shows the image over
// black. --scope draws the scope world through the reset view's camera: --points holds blocks of
// 49,152 bytes (4096 little-endian f32 triples x, y, z, oldest first), frame k showing block k mod
// count (silence without the option); --point-count is the trail length (4096 by default); a
// record carrying the cone-view block draws the cone view. --raw writes the read-back rows as they came, padding included. Prints
// "image NxN bytes_per_row B bytes L", or "no image" and exits 1.
//
// Shapes: circle, square, rectangle, hexagon, triangle. Look keys: sand_amount, exposure,
// plate_brightness, caustics, specular, light_x, light_y, morph, micro_detail, and for the bench
// rotation (degrees), excite_x, excite_y, excite_focus, size (plate size in metres), and for the liquid
// density (kg/m3), depth (m), photo (0/1), and for the scope thickness, glow, persistence. --lab key=value sets the liquid-lab settings of a
// synthesised liquid record: legacy, figura, pattern, optics, quality, dispersion, persistence,
// strobe_hz, suspension, topology, nonlinearity, streaming, light_size, bloom, spectral, source_blur.

#include <png.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "visual/core/field_synthesis.hpp"
#include "visual/core/liquid_field.hpp"
#include "visual/gpu/canvas_inputs.hpp"
#include "visual/gpu/renderer_slot.hpp"
#include "visual/gpu/scope_camera.hpp"

namespace {

using namespace qlr::visual;

bool parse_float(std::string_view text, float& out) {
  return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc();
}

template <typename T>
bool parse_int(std::string_view text, T& out) {
  return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc();
}

bool write_png(const char* path, const ReadbackPixels& image, std::uint32_t n) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, n, n, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The image is premultiplied: over black its colour channels are the picture.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(n) * 3);
  for (std::uint32_t y = 0; y < n; ++y) {
    const std::uint8_t* src = image.bytes.data() + static_cast<std::size_t>(y) * image.bytes_per_row;
    for (std::uint32_t x = 0; x < n; ++x) std::memcpy(&row[x * 3], src + x * 4, 3);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

int usage(const char* why) {
  std::fprintf(stderr,
               "qlr_render_preview: %s\nusage: qlr_render_preview --size N --frames K [--seed S] [--record FILE | "
               "--substance S --shape NAME --partial HZ:AMP...] [--look key=value...] --png OUT [--raw OUT]\n",
               why);
  return 2;
}

struct Inputs {
  FieldMedium medium;
  FieldLook look;
  LiquidLabSettings lab;
  float sand_amount = 1.0f;
  std::optional<float> thickness, glow, persistence;
  std::vector<Partial> partials;
};

bool apply_lab(Inputs& in, std::string_view pair) {
  const std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view key = pair.substr(0, eq);
  float v = 0.0f;
  if (!parse_float(pair.substr(eq + 1), v)) return false;
  LiquidLabSettings& s = in.lab;
  const auto whole = [&] { return v > 0.0f ? static_cast<std::uint32_t>(v) : 0u; };
  if (key == "legacy") s.legacy = v != 0.0f;
  else if (key == "figura") in.medium.figura = v != 0.0f ? 1 : 0;
  else if (key == "pattern") s.pattern = whole();
  else if (key == "optics") s.optics = whole();
  else if (key == "quality") s.quality = whole();
  else if (key == "dispersion") s.dispersion = v;
  else if (key == "persistence") s.persistence = v;
  else if (key == "strobe_hz") s.strobe_hz = v;
  else if (key == "suspension") s.suspension_concentration = v;
  else if (key == "topology") s.topology = v;
  else if (key == "nonlinearity") s.nonlinearity = v;
  else if (key == "streaming") s.streaming = v;
  else if (key == "light_size") s.light_size = v;
  else if (key == "bloom") s.bloom = v;
  else if (key == "spectral") s.spectral = v;
  else if (key == "source_blur") s.source_blur = v;
  else return false;
  return true;
}

bool apply_look(Inputs& in, std::string_view pair) {
  const std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view key = pair.substr(0, eq);
  float v = 0.0f;
  if (!parse_float(pair.substr(eq + 1), v)) return false;
  if (key == "sand_amount") in.sand_amount = v;
  else if (key == "exposure") in.look.exposure = v;
  else if (key == "plate_brightness") in.look.plate_brightness = v;
  else if (key == "caustics") in.look.caustics = v;
  else if (key == "specular") in.look.specular_gain = v;
  else if (key == "light_x") in.look.key_light_x = v;
  else if (key == "light_y") in.look.key_light_y = v;
  else if (key == "morph") in.look.morph = v != 0.0f ? 1 : 0;
  else if (key == "micro_detail") in.look.micro_detail = v;
  else if (key == "rotation") in.medium.rotation = v;
  else if (key == "excite_x") in.medium.excite_x = v;
  else if (key == "excite_y") in.medium.excite_y = v;
  else if (key == "excite_focus") in.medium.excite_focus = v;
  else if (key == "size") in.medium.plate_size = v;
  else if (key == "density") in.medium.liquid_density = v;
  else if (key == "depth") in.medium.liquid_depth = v;
  else if (key == "photo") in.look.photo_look = v != 0.0f ? 1 : 0;
  else if (key == "thickness") in.thickness = v;
  else if (key == "glow") in.glow = v;
  else if (key == "persistence") in.persistence = v;
  else return false;
  return true;
}

int shape_code(std::string_view name) {
  const char* names[] = {"circle", "square", "rectangle", "hexagon", "triangle"};
  for (int i = 0; i < 5; ++i) {
    if (name == names[i]) return i;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t size = 0, frames = 0;
  std::optional<std::uint64_t> seed;
  const char* record_path = nullptr;
  const char* png_path = nullptr;
  const char* raw_path = nullptr;
  const char* points_path = nullptr;
  bool scope = false;
  std::uint32_t point_count = SCOPE_POINTS;
  Inputs in;
  in.medium = steel_plate_medium(SHAPE_CIRCLE);
  const qlr::VisualSettings defaults;
  in.look = field_look_of(defaults);
  in.sand_amount = defaults.sand_amount;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--size" && has_value) {
      if (!parse_int(argv[++i], size) || size == 0) return usage("bad --size");
    } else if (arg == "--frames" && has_value) {
      if (!parse_int(argv[++i], frames) || frames == 0) return usage("bad --frames");
    } else if (arg == "--seed" && has_value) {
      std::uint64_t s = 0;
      if (!parse_int(argv[++i], s)) return usage("bad --seed");
      seed = s;
    } else if (arg == "--record" && has_value) {
      record_path = argv[++i];
    } else if (arg == "--substance" && has_value) {
      const std::string_view s = argv[++i];
      if (s != "sand" && s != "liquid") return usage("--substance is sand or liquid");
      in.medium.liquid = s == "liquid" ? 1 : 0;
    } else if (arg == "--shape" && has_value) {
      const int code = shape_code(argv[++i]);
      if (code < 0) return usage("unknown --shape");
      in.medium.plate_shape = in.medium.vessel_shape = static_cast<std::uint8_t>(code);
    } else if (arg == "--partial" && has_value) {
      const std::string_view p = argv[++i];
      const std::size_t colon = p.find(':');
      Partial partial;
      if (colon == std::string_view::npos || !parse_float(p.substr(0, colon), partial.frequency) ||
          !parse_float(p.substr(colon + 1), partial.amplitude)) {
        return usage("--partial is HZ:AMP");
      }
      in.partials.push_back(partial);
    } else if (arg == "--look" && has_value) {
      if (!apply_look(in, argv[++i])) return usage("bad --look key=value");
    } else if (arg == "--lab" && has_value) {
      if (!apply_lab(in, argv[++i])) return usage("bad --lab key=value");
    } else if (arg == "--scope") {
      scope = true;
    } else if (arg == "--points" && has_value) {
      points_path = argv[++i];
    } else if (arg == "--point-count" && has_value) {
      if (!parse_int(argv[++i], point_count)) return usage("bad --point-count");
    } else if (arg == "--png" && has_value) {
      png_path = argv[++i];
    } else if (arg == "--raw" && has_value) {
      raw_path = argv[++i];
    } else {
      return usage("unknown argument");
    }
  }
  if (size == 0 || frames == 0 || !png_path) return usage("--size, --frames and --png are needed");

  FieldUniforms record;
  if (record_path) {
    std::ifstream file(record_path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() != sizeof(FieldUniforms)) return usage("the record file must hold 4304 bytes");
    std::memcpy(&record, bytes.data(), sizeof record);
  } else {
    synthesize_field_uniforms(record, in.partials, in.medium, in.look, 0.0f, 0);
    if (in.medium.liquid) pack_liquid_field_uniforms(record, in.medium.figura, in.lab, in.medium);
  }

  GpuRendererSlot slot;
  slot.sand_seed = seed;
  slot.sync_readback = true;
  ensure_gpu_renderer(slot, size);
  // Point blocks of 4096 (x, y, z) little-endian f32, oldest first; frame k shows block k mod count.
  std::vector<ScopePoints> blocks(1, ScopePoints{});
  if (points_path) {
    std::ifstream file(points_path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    constexpr std::size_t BLOCK = sizeof(ScopePoints);
    if (bytes.empty() || bytes.size() % BLOCK != 0) return usage("--points needs whole blocks of 49152 bytes");
    blocks.assign(bytes.size() / BLOCK, ScopePoints{});
    for (std::size_t b = 0; b < blocks.size(); ++b) std::memcpy(blocks[b].data(), bytes.data() + b * BLOCK, BLOCK);
  }
  const ViewProjection camera = scope_view_projection(ScopeView{});
  qlr::VisualSettings look;
  look.sand_amount = in.sand_amount;
  if (in.thickness) look.lissajous_thickness = *in.thickness;
  if (in.glow) look.lissajous_glow = *in.glow;
  if (in.persistence) look.lissajous_persistence = *in.persistence;
  std::optional<ReadbackPixels> image;
  const float start = record.time;
  for (std::uint32_t k = 0; k < frames; ++k) {
    record.time = start + static_cast<float>(k) / 60.0f;
    image = render_frame_guarded(slot, blocks[k % blocks.size()], camera, scope, point_count, record, look);
  }
  if (!image) {
    std::puts("no image");
    return 1;
  }
  if (!write_png(png_path, *image, size)) {
    std::fprintf(stderr, "qlr_render_preview: cannot write %s\n", png_path);
    return 1;
  }
  if (raw_path) {
    std::ofstream raw(raw_path, std::ios::binary);
    raw.write(reinterpret_cast<const char*>(image->bytes.data()), static_cast<std::streamsize>(image->bytes.size()));
  }
  std::printf("image %ux%u bytes_per_row %u bytes %zu\n", size, size, image->bytes_per_row, image->bytes.size());
  return 0;
}
