// Opens the editor window on its own (top-level, or inside a given parent window) and runs it until it
// is closed, or draws a number of passes and writes the last one to a PNG file.
//
//   qlr_editor_preview [--size WxH] [--navy] [--parent WINDOW_ID] [--scale S] [--meta]
//                      [--passes N --png FILE] [--samples] [--plugin] [--note KEY] [--param ID=N ...]
//                      [--gallery [--quick] [--vector-knobs] [--knob-value F]]
//
// With --plugin the panels are the chrome's, as in both deliverables.
// --samples puts sample contents into the empty panels: the Codex tab strip and the canvas's screwed
// plate, so that their look can be checked before the panels themselves exist. --plugin opens the
// plug-in object's own editor and renders a block of audio before every pass; --note KEY also plays
// that key from the first block on; --param sets a host parameter of the plug-in object, by id, to a
// normalized value before the first block (e.g. substance-type=1 for the liquid).
// --gallery shows the shared widgets on one page instead of the editor, and prints what they report
// (see gallery.hpp) on standard output: META editing on unless --quick; --vector-knobs leaves the knob
// strips out so that the knobs draw their vector face; --knob-value sets the sample knobs (0..1).

#include <png.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/denormals.hpp"
#include "core/synth_plugin.hpp"

#include "gallery.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/shell/tab_bar.hpp"
#include "gui/widgets/screwed_panel.hpp"
#include "params/synth_params.hpp"

namespace {

bool write_png(const char* path, const qlr::RgbaImage& image) {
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
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, &image.pixels[static_cast<size_t>(y) * image.width * 4]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

template <typename T>
bool parse(std::string_view text, T& out) {
  return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc();
}

std::unique_ptr<qlr::Editor> standard_editor(uint32_t width, uint32_t height, bool navy, bool meta, bool samples) {
  qlr::EditorHandles handles;
  handles.editor_state =
      std::make_shared<qlr::framework::EditorWindowState>(qlr::framework::WindowSize{width, height});
  handles.meta_mode = [meta] { return meta; };
  if (samples) {
    auto open_tab = std::make_shared<int>(0);
    handles.panels.codex_panel = [open_tab](qlr::GuiContext& gui, qlr::GuiState&, const qlr::PanelContext&, ImRect) {
      const char* tabs[] = {"Razov", "Bibliotheca", "Mod", "Fx", "Tabul\u00e6"};
      for (int i = 0; i < 5; ++i) {
        if (i > 0) ImGui::SameLine(0, 0);
        if (qlr::paint_tab_bar(gui, tabs[i], *open_tab == i).clicked) *open_tab = i;
      }
    };
    handles.panels.visual_core_panel = [](qlr::GuiContext& gui, qlr::GuiState&, const qlr::PanelContext&, ImRect region, bool) {
      const ImRect canvas(region.Min.x + 40, region.Min.y + 40, region.Max.x - 40, region.Max.y - 40);
      qlr::screwed_panel(gui, *ImGui::GetWindowDrawList(), canvas, 0.5f);
    };
  }
  qlr::GuiState state;
  state.prefs.theme_navy = navy ? 1 : 0;
  return qlr::create_editor(std::move(handles), std::move(state));
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t width = 1180, height = 760;
  bool navy = false, meta = false, samples = false, gallery = false, size_given = false;
  qlr::GalleryOptions gallery_options;
  uint64_t parent = 0;
  double scale = 1.0;
  int passes = 0;
  const char* png_path = nullptr;
  bool with_plugin = false;
  int note = -1;
  std::vector<std::pair<std::string, float>> param_values;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--size" && has_value) {
      const std::string_view v = argv[++i];
      const size_t x = v.find('x');
      if (x == std::string_view::npos || !parse(v.substr(0, x), width) || !parse(v.substr(x + 1), height)) {
        std::fprintf(stderr, "bad --size %s (want WIDTHxHEIGHT)\n", argv[i]);
        return 2;
      }
      size_given = true;
    } else if (arg == "--navy") {
      navy = true;
    } else if (arg == "--samples") {
      samples = true;
    } else if (arg == "--gallery") {
      gallery = true;
    } else if (arg == "--quick") {
      gallery_options.quick = true;
    } else if (arg == "--vector-knobs") {
      gallery_options.vector_knobs = true;
    } else if (arg == "--knob-value" && has_value) {
      gallery_options.knob_value = std::strtof(argv[++i], nullptr);
    } else if (arg == "--meta") {
      meta = true;
    } else if (arg == "--parent" && has_value) {
      if (!parse(std::string_view(argv[++i]), parent)) return 2;
    } else if (arg == "--scale" && has_value) {
      scale = std::strtod(argv[++i], nullptr);
    } else if (arg == "--passes" && has_value) {
      if (!parse(std::string_view(argv[++i]), passes)) return 2;
    } else if (arg == "--param" && has_value) {
      with_plugin = true;
      const std::string_view pair = argv[++i];
      const std::size_t eq = pair.find('=');
      float v = 0.0f;
      if (eq == std::string_view::npos || !parse(pair.substr(eq + 1), v)) return 2;
      param_values.emplace_back(std::string(pair.substr(0, eq)), v);
    } else if (arg == "--plugin") {
      with_plugin = true;
    } else if (arg == "--note" && has_value) {
      with_plugin = true;
      if (!parse(std::string_view(argv[++i]), note) || note < 0 || note > 127) return 2;
    } else if (arg == "--png" && has_value) {
      png_path = argv[++i];
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }

  // With --plugin the editor is the plug-in object's own, and every pass first renders a block of
  // audio, so that a note sent with --note sounds and its partials reach the canvas.
  std::unique_ptr<qlr::core::SynthPlugin> plugin;
  std::vector<float> left(1024), right(1024);
  std::vector<qlr::fw::NoteEvent> events;
  if (with_plugin) {
    plugin = qlr::core::plugin_default();
    qlr::core::InitContext init;
    plugin->plugin_initialize(qlr::core::AudioLayout{}, qlr::core::BufferConfig{48000.0f, false}, init);
    for (const auto& [id, value] : param_values) {
      bool found = false;
      for (auto& entry : plugin->params().set->parameter_id_table()) {
        if (entry.id != id) continue;
        entry.param->set_normalized(value);
        found = true;
      }
      if (!found) {
        std::fprintf(stderr, "qlr_editor_preview: no parameter %s\n", id.c_str());
        return 2;
      }
    }
    if (note >= 0) events.push_back({qlr::fw::NoteEventKind::NoteOn, 0, static_cast<uint8_t>(note), 0, -1, 0.9f});
  }
  const auto play_block = [&] {
    if (!plugin) return;
    float* channels[2] = {left.data(), right.data()};
    qlr::ScopedFlushToZero ftz;
    plugin->plugin_process(qlr::core::ProcessBuffer{channels, 1024}, qlr::core::ProcessContext{events, std::nullopt});
    events.clear();
  };
  std::unique_ptr<qlr::Editor> editor;
  if (gallery) {
    gallery_options.navy = navy;
    editor = qlr::gallery_editor({width, height}, gallery_options, [](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    });
  } else if (plugin) {
    if (size_given) plugin->params().editor_state->set_size({width, height});
    editor = qlr::plugin_editor(*plugin, qlr::chrome_shell_panels());
  } else {
    editor = standard_editor(width, height, navy, meta, samples);
  }
  editor->set_scale(scale);
  qlr::framework::DirectParamGestures host;
  if (auto opened = editor->open(parent, host); !opened) {
    std::fprintf(stderr, "cannot open the editor: %s\n", opened.error().c_str());
    return 1;
  }
  if (passes > 0) {
    qlr::RgbaImage image;
    for (int i = 0; i < passes; ++i) {
      play_block();
      image = editor->window()->run_pass_and_capture();
    }
    if (png_path && !write_png(png_path, image)) {
      std::fprintf(stderr, "cannot write %s\n", png_path);
      return 1;
    }
    return 0;
  }
  while (editor->tick()) {
    play_block();
    std::this_thread::sleep_for(qlr::FrameTimer::kTick);
  }
  return 0;
}
