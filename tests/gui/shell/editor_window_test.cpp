// The editor window on a real (virtual) X display: panel geometry by sampled pixels in both palettes and
// at the window's sizes, reopening with fresh fonts and textures, embedding in a parent window, and an
// idle editor that draws nothing, and the margins' seals.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/temp_env.hpp"
#include "framework/log/log.hpp"
#include "gui/capture_checks.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/chrome_rules.hpp"
#include "gui/shell/editor_fonts.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/shell/root_frame.hpp"
#include "gui/shell/tour.hpp"
#include "gui/slow_frames.hpp"
#include "gui/state/floating_frames.hpp"
#include "gui/state/undo_history.hpp"
#include "gui/state/update_helpers.hpp"
#include "gui/widgets/images.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "params/synth_params.hpp"
#include "platform/x11/x_display.hpp"
// clang-format off
#include "gui/x_input.hpp"
#include "gui/xdnd_source.hpp"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace qlr {
namespace {

constexpr size_t kEditorImages = 12;  // strips, metal, two frames, four screws, three brand images

std::unique_ptr<Editor> make_test_editor(uint32_t w, uint32_t h, bool navy, ShellPanels panels = {}) {
  EditorHandles handles;
  handles.editor_state = std::make_shared<framework::EditorWindowState>(framework::WindowSize{w, h});
  handles.panels = std::move(panels);
  GuiState state;
  state.prefs.theme_navy = navy ? 1 : 0;
  // Not a first run: no tour over the panels, no notice.
  state.prefs.first_run_done = true;
  state.prefs.update_notice_shown = true;
  return create_editor(std::move(handles), std::move(state));
}

using testing::save_if_asked;
using testing_capture::near;
using testing_capture::over;
using testing_capture::pixel;

// The pixel the X server shows for a window, as 0xRRGGBB.
unsigned long shown_pixel(uint64_t window, int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return ~0ul;
  XImage* image = XGetImage(d, static_cast<Window>(window), x, y, 1, 1, AllPlanes, ZPixmap);
  unsigned long value = ~0ul;
  if (image) {
    value = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return value;
}

unsigned long rgb_of(Rgba8 c) { return static_cast<unsigned long>(c.r) << 16 | c.g << 8 | c.b; }

TEST(EditorWindow, PanelsPlatesAndMarginsSitWhereTheLayoutPutsThem) {
  QLR_REQUIRE_X_DISPLAY();
  const struct {
    bool navy;
    int w, h;
  } cases[] = {{false, 1180, 760}, {true, 1180, 760}, {false, 1080, 700}, {false, 2400, 1600}};
  // One window serves every case: the theme comes from the state each pass, the size through the
  // editor state's requested size, as the resize corner asks for it.
  bool navy = false;
  ShellPanels panels;
  panels.top_bar = [&](GuiContext&, GuiState& state, const PanelContext&, ImRect) { state.prefs.theme_navy = navy ? 1 : 0; };
  auto editor = make_test_editor(1180, 760, false, panels);
  framework::DirectParamGestures host;
  ASSERT_TRUE(editor->open(0, host).ok());
  EditorWindow& window = *editor->window();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.navy ? " NAVY" : " AUREO"));
    navy = c.navy;
    editor->editor_state()->request_size({static_cast<uint32_t>(c.w), static_cast<uint32_t>(c.h)});
    window.run_pass();
    for (int i = 0; i < 200 && (window.native().width() != c.w || window.native().height() != c.h); ++i) {
      editor->tick();
      usleep(5000);
    }
    RgbaImage shot;
    for (int i = 0; i < 2; ++i) shot = window.run_pass_and_capture();
    ASSERT_EQ(shot.width, static_cast<uint32_t>(c.w));
    ASSERT_EQ(shot.height, static_cast<uint32_t>(c.h));
    save_if_asked(shot, std::string(c.navy ? "navy_" : "aureo_") + std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(window.take_gl_error(), 0u);
    for (int i = 0; i < 5; ++i) editor->tick();
    EXPECT_EQ(shown_pixel(window.native().native_id(), c.w / 2, 20), rgb_of((c.navy ? NAVY : AUREO).slots[1]))
        << "the window shows what was drawn";

    const ThemePalette& pal = c.navy ? NAVY : AUREO;
    const Rgba8 grey60{60, 60, 60, 255};
    const Rgba8 slot0 = pal.slots[0], slot1 = pal.slots[1];
    // The margin's line lies over the panel's own separator on the same inner-edge pixel.
    const Rgba8 margin_line = over(linear_multiply(pal.slots[4], 0.18f), grey60);
    // The outline lies over the plate and its faint metal, as the pixel next to it shows.
    const Rgba8 outline = linear_multiply(pal.slots[4], 0.3f);
    const int w = c.w, h = c.h, mid = h / 2;
    const int codex_left = w - 22 - 300;
    EXPECT_TRUE(near(pixel(shot, 8, mid), slot0, "left margin"));
    EXPECT_TRUE(near(pixel(shot, 21, mid), margin_line, "left margin line"));
    EXPECT_TRUE(near(pixel(shot, w - 22, mid), margin_line, "right margin line"));
    EXPECT_TRUE(near(pixel(shot, w / 2, 20), slot1, "top bar"));
    EXPECT_TRUE(near(pixel(shot, w / 2, 39), grey60, "top bar edge"));
    EXPECT_TRUE(near(pixel(shot, w / 2, h - 88), grey60, "key panel edge"));
    EXPECT_TRUE(near(pixel(shot, w / 2, h - 40), slot0, "key panel"));
    EXPECT_TRUE(near(pixel(shot, 23, mid), slot0, "side strip outside its plate"));
    EXPECT_TRUE(near(pixel(shot, 25, mid), over(outline, pixel(shot, 26, mid)), "side strip plate outline"));
    EXPECT_TRUE(near(pixel(shot, 100, mid), slot1, "side strip plate with its faint metal", 5));
    EXPECT_TRUE(near(pixel(shot, 281, mid), grey60, "side strip edge"));
    EXPECT_TRUE(near(pixel(shot, 282 + (w - 604) / 2, mid), slot0, "centre"));
    EXPECT_TRUE(near(pixel(shot, codex_left, mid), grey60, "Codex edge"));
    EXPECT_TRUE(near(pixel(shot, codex_left + 3, mid), over(outline, pixel(shot, codex_left + 4, mid)),
                     "Codex plate outline"));
    EXPECT_TRUE(near(pixel(shot, w - 26, mid), over(outline, pixel(shot, w - 27, mid)), "Codex plate right outline"));
  }
}

TEST(EditorWindow, ReopeningKeepsTheStateAndRebuildsFontsAndTextures) {
  QLR_REQUIRE_X_DISPLAY();
  int frames_seen = 0;
  uint8_t tab_seen = 0, tour_seen = 0;
  ShellPanels panels;
  panels.top_bar = [&](GuiContext&, GuiState& state, const PanelContext&, ImRect) {
    if (frames_seen++ == 0) {
      state.options_tab = 2;
      state.tour_state = TOUR_RUNNING;
    }
    tab_seen = state.options_tab;
    tour_seen = state.tour_state;
  };
  auto editor = make_test_editor(1180, 760, false, panels);
  framework::DirectParamGestures host;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first open" : "reopened");
    ASSERT_TRUE(editor->open(0, host).ok());
    EditorWindow& window = *editor->window();
    EXPECT_TRUE(window.gui().get_temp<bool>("qlr_fonts_registered").value_or(false));
    window.run_pass();
    window.run_pass();
    EXPECT_EQ(window.painter().live_textures(), kEditorImages);
    // Symbols the text faces lack come from the fallback faces, in both families: ⌘ ⇧ from the
    // first, ⏸ ⛶ from the symbol face.
    for (const FontFamily& family : {FontFamily{}, kLapidary}) {
      ImFont* font = window.gui().font(family, 13);
      ASSERT_TRUE(font);
      for (ImWchar c : {ImWchar(0x2318), ImWchar(0x21E7), ImWchar(0x23F8), ImWchar(0x26F6), ImWchar('Q')}) {
        EXPECT_TRUE(font->FindGlyphNoFallback(c)) << c;
      }
    }
    // The brand word has a face of its own, rasterised at the lettering's largest size.
    ImFont* script = window.gui().font(FontFamily::named("script"), 38);
    ASSERT_TRUE(script);
    EXPECT_NE(script, ImGui::GetIO().FontDefault);
    EXPECT_TRUE(script->FindGlyphNoFallback('Q'));
    EXPECT_FLOAT_EQ(script->FontSize * ImGui::GetIO().FontGlobalScale, 38.0f);
    EXPECT_TRUE(window.gui().get_temp<void*>("metal_tex"));
    EXPECT_TRUE(window.gui().get_temp<void*>("knob_strip_tex"));
    EXPECT_EQ(window.take_gl_error(), 0u);
    EXPECT_TRUE(editor->editor_state()->is_open());
    EXPECT_FALSE(editor->set_scale(2.0)) << "refused while open";
    if (round == 0) {
      editor->close();
      EXPECT_FALSE(editor->editor_state()->is_open());
      EXPECT_TRUE(editor->set_scale(1.0));
    }
  }
  EXPECT_EQ(tab_seen, 2) << "the state outlives the window";
  EXPECT_EQ(tour_seen, TOUR_OFF) << "a tour that was showing ends with its window";
  // The instance goes away with its window still open.
  editor.reset();
}

TEST(EditorWindow, TextAtEverySizeKeepsItsWordSpaces) {
  QLR_REQUIRE_X_DISPLAY();
  auto editor = make_test_editor(1180, 760, false);
  framework::DirectParamGestures host;
  ASSERT_TRUE(editor->open(0, host).ok());
  EditorWindow& window = *editor->window();
  window.run_pass();
  // A word space is wider than the gap the letters leave between themselves: at least two pixels.
  for (const FontFamily& family : {FontFamily{}, kLapidary}) {
    for (const float points : {6.0f, 6.5f, 7.0f, 7.5f, 8.0f, 8.5f, 9.0f, 10.0f, 11.0f, 13.0f, 14.0f}) {
      ImFont* font = window.gui().font(family, points);
      ASSERT_TRUE(font);
      const auto width = [font](const char* text) {
        return font->CalcTextSizeA(font->FontSize, 1e9f, 0, text).x;
      };
      SCOPED_TRACE(::testing::Message() << (family == kLapidary ? "lapidary " : "text ") << points << " pt");
      EXPECT_GE(width("do it") - width("doit"), 2.0f);
      EXPECT_GE(width("a\tb") - width("ab"), 8.0f);
    }
  }
  editor.reset();
}

TEST(EditorWindow, TheToursButtonsAreTheEditorsChipsAndNextMovesOn) {
  QLR_REQUIRE_X_DISPLAY();
  uint8_t step = 0;
  bool started = false;
  ShellPanels panels;
  panels.top_bar = [&](GuiContext&, GuiState& state, const PanelContext&, ImRect) {
    if (!started) {
      started = true;
      state.tour_state = TOUR_RUNNING;
      state.tour_step = 1;
    }
    step = state.tour_step;
  };
  auto editor = make_test_editor(1180, 760, false, panels);
  framework::DirectParamGestures host;
  ASSERT_TRUE(editor->open(0, host).ok());
  EditorWindow& window = *editor->window();
  // The step moves on by itself after 12 s of the editor's clock: a tick counts as one timer period
  // however long it takes here, so that only NEXT can move it on within this test.
  testing::TickClock clock;
  clock.drive(window);
  std::map<std::string, ImRect> items;
  testing::record_items(window.gui(), items);
  // The first pass starts the tour; its card shows from the next.
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !items.count("NEXT") && std::chrono::steady_clock::now() < give_up;) {
    window.run_pass();
  }
  for (const char* chip : {"\u23f8 PAUSE", "NEXT", "\u2715 EXIT"}) {
    ASSERT_TRUE(items.count(chip)) << chip << " is drawn as the shared chip";
    EXPECT_FLOAT_EQ(items.at(chip).GetHeight(), items.at("NEXT").GetHeight()) << chip;
  }
  test::FakeInput input(window.native().native_id());
  input.focus();
  // Ticks as the host's timer gives them until `done` holds (half a minute at most).
  const auto ticks_until = [&](const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      clock.tick();
      editor->tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (!done() && std::chrono::steady_clock::now() < give_up);
  };
  const auto taken = [&] { return window.settled() && !window.native().events_after_round_trip(); };
  input.move(items.at("NEXT").GetCenter());
  ticks_until(taken);
  input.button(1, true);
  ticks_until(taken);
  input.button(1, false);
  // The panels read the step at the start of a pass: the one after the pass that took the click shows it.
  ticks_until([&] { return step != 1; });
  EXPECT_EQ(step, 2) << "NEXT moved the tour on, once";
  editor.reset();
}

TEST(EditorWindow, AnImageThatCannotBeDecodedIsTriedAgainAtGrowingIntervalsAndLoggedOncePerWindow) {
  QLR_REQUIRE_X_DISPLAY();
  testing::TempDir dir;
  testing::ScopedEnv env;
  const auto log_file = dir / "editor.log";
  env.set(fw::log::LOG_FILE_VARIABLE, log_file.string());
  fw::log::reset_for_tests();
  ASSERT_TRUE(fw::log::init_logger(nullptr));

  static const uint8_t kNotAPng[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> knob_strip_requests;
  int brand_requests = 0;
  size_t screws = 0;
  ShellPanels panels;
  panels.image_bytes = [&](std::string_view name) -> std::span<const uint8_t> {
    if (name == "maker_logotype") ++brand_requests;
    if (name != "knob_strip") return embedded_image(name);
    knob_strip_requests.push_back(Clock::now());
    return kNotAPng;
  };
  panels.top_bar = [&](GuiContext&, GuiState& state, const PanelContext&, ImRect) { screws = state.screw_textures.size(); };
  auto editor = make_test_editor(1180, 760, false, panels);
  framework::DirectParamGestures host;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round == 1 ? "first open" : "reopened");
    knob_strip_requests.clear();
    brand_requests = 0;
    ASSERT_TRUE(editor->open(0, host).ok());
    EditorWindow& window = *editor->window();
    // Passes until the image block has run again (it waits 1 s first), half a minute at most: a busy
    // machine draws slowly, and each attempt decodes every image of the block.
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (knob_strip_requests.size() < 2 && Clock::now() < give_up) {
      window.run_pass();
      ASSERT_EQ(window.painter().live_textures(), kEditorImages - 1);
      ASSERT_EQ(screws, 4u);
    }
    ASSERT_GE(knob_strip_requests.size(), 2u) << "the strip is tried again while it is absent";
    for (size_t k = 1; k < knob_strip_requests.size(); ++k) {
      const double gap =
          std::chrono::duration<double>(knob_strip_requests[k] - knob_strip_requests[k - 1]).count();
      EXPECT_GE(gap, image_retry_delay(static_cast<std::uint32_t>(k)) - 0.05) << "never a decode per frame";
    }
    EXPECT_EQ(brand_requests, 1) << "the brand block runs on its own, once its symbol is there";
    EXPECT_FALSE(window.gui().get_temp<void*>("knob_strip_tex")) << "the knob draws its fallback";
    EXPECT_TRUE(window.gui().get_temp<void*>("knob_strip_tex_mb"));
    EXPECT_EQ(window.take_gl_error(), 0u);
    editor->close();
  }
  fw::log::reset_for_tests();

  std::ifstream in(log_file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  size_t warnings = 0;
  for (size_t at = log.find("\"knob_strip\" cannot be decoded"); at != std::string::npos;
       at = log.find("\"knob_strip\" cannot be decoded", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 2u) << "once per window: " << log;
  EXPECT_NE(log.find("WARN quillora_v2::editor"), std::string::npos) << log;
}

TEST(EditorWindow, OpensInsideAHostWindowIdlesAndTakesFileDrops) {
  QLR_REQUIRE_X_DISPLAY();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1180, 760, 0, 0, 0);
  XMapWindow(d, parent);
  XSync(d, False);

  std::optional<std::filesystem::path> dropped_wav;
  ShellPanels panels;
  panels.key_list_frame = [&](GuiContext& gui, GuiState&, const PanelContext&, ImRect) {
    if (auto wav = first_dropped_wav(gui)) dropped_wav = wav;
  };
  auto editor = make_test_editor(1180, 760, false, panels);
  framework::DirectParamGestures host;
  ASSERT_TRUE(editor->open(parent, host).ok());
  Window root = 0, found_parent = 0, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(d, static_cast<Window>(editor->window()->native().native_id()), &root, &found_parent,
                         &children, &count));
  if (children) XFree(children);
  EXPECT_EQ(found_parent, parent);

  // Once the window has taken every event the server had for it, settled, and nothing asked for a
  // pass (a busy server hands events over late), ticks without input draw nothing.
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !editor->window()->idle() && std::chrono::steady_clock::now() < give_up;) {
    editor->tick();
    usleep(2000);
  }
  ASSERT_TRUE(editor->window()->idle());
  const uint64_t settled = editor->window()->passes();
  EXPECT_GT(settled, 0u);
  for (int i = 0; i < 60; ++i) editor->tick();
  EXPECT_EQ(editor->window()->passes(), settled);
  // What was drawn reached the window itself: the top bar's fill, read back from the server.
  EXPECT_EQ(shown_pixel(editor->window()->native().native_id(), 600, 20), rgb_of(AUREO.slots[1]));

  // A widget asking for a repaint gets one pass: at the next tick, or a few ticks later when the last
  // drawn pass was costly (an animation's frames keep to the drawing budget).
  editor->window()->gui().request_repaint();
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       editor->window()->passes() == settled && std::chrono::steady_clock::now() < give_up;) {
    editor->tick();
    usleep(2000);
  }
  EXPECT_EQ(editor->window()->passes(), settled + 1);

  // A file manager drops a text file and a WAV file: the editor asks for the list, reads it and
  // confirms the drop.
  test::XdndSource source(editor->window()->native().native_id(),
                          "file:///tmp/notes.txt\r\nfile:///tmp/My%20Loop.WAV\r\n");
  ASSERT_TRUE(source.ok());
  source.enter_at(100, 100);
  // The server and the two clients take their turns slowly on a busy machine: each step is awaited.
  const auto ticks_until = [&](const auto& done) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !done() && std::chrono::steady_clock::now() < end;) {
      editor->tick();
      source.serve();
      usleep(2000);
    }
  };
  ticks_until([&] { return !editor->window()->gui().input().hovered_files.empty(); });
  source.drop();
  ticks_until([&] { return source.serve(); });
  for (int i = 0; i < 5; ++i) editor->tick();
  EXPECT_TRUE(source.serve());
  EXPECT_TRUE(source.accepted());
  EXPECT_EQ(dropped_wav, std::filesystem::path("/tmp/My Loop.WAV"));

  editor.reset();
  XDestroyWindow(d, parent);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace qlr

namespace qlr {
namespace {

// The frame's overlays over the panels: the drop veil, the fading options window and its backdrop, the
// save window's backdrop and frame, and the tour's dim with its spotlight. Each is compared with the
// same pixels without it.
TEST(EditorWindow, OverlaysDimThePanelsAndFrameTheirWindows) {
  QLR_REQUIRE_X_DISPLAY();
  GuiState* live = nullptr;
  ShellPanels panels;
  panels.top_bar = [&](GuiContext&, GuiState& state, const PanelContext&, ImRect) { live = &state; };
  auto editor = make_test_editor(1180, 760, false, panels);
  framework::DirectParamGestures host;
  ASSERT_TRUE(editor->open(0, host).ok());
  EditorWindow& window = *editor->window();
  window.run_pass();
  ASSERT_TRUE(live);
  const RgbaImage plain = window.run_pass_and_capture();
  auto dimmed = [](Rgba8 under, uint8_t alpha) { return over(Rgba8{0, 0, 0, alpha}, under); };
  const int cx = 1180 / 2, cy = 760 / 2;
  const Rgba8 frame_fill{24, 19, 12, 255};

  // Files hovering: black at 120 over the whole window, the text in slot 4 at its centre.
  window.gui().input().hovered_files = {DroppedFile{std::filesystem::path("/t/a.wav"), "a.wav"}};
  RgbaImage shot = window.run_pass_and_capture();
  save_if_asked(shot, "overlay_drop_veil");
  EXPECT_TRUE(near(pixel(shot, 5, 5), dimmed(pixel(plain, 5, 5), 120), "veil corner"));
  EXPECT_TRUE(near(pixel(shot, 100, 700), dimmed(pixel(plain, 100, 700), 120), "veil lower left"));
  window.gui().input().hovered_files.clear();

  // The options window fading in: the backdrop darkens with it; once open its frame is filled.
  live->options_open = true;
  shot = window.run_pass_and_capture();
  const RgbaImage early = window.run_pass_and_capture();
  save_if_asked(early, "overlay_options_fading");
  for (int i = 0; i < 40; ++i) {
    usleep(10000);
    shot = window.run_pass_and_capture();
  }
  save_if_asked(shot, "overlay_options_open");
  EXPECT_TRUE(near(pixel(shot, 5, 5), dimmed(pixel(plain, 5, 5), 165), "options backdrop, fully in"));
  const int early_red = pixel(early, 5, 5).r, plain_red = pixel(plain, 5, 5).r, full_red = pixel(shot, 5, 5).r;
  EXPECT_LE(full_red, early_red);
  EXPECT_LE(early_red, plain_red);
  EXPECT_TRUE(near(pixel(shot, cx, cy + 60), frame_fill, "options frame"));
  const ImRect r = options_window_rect(ImRect(0, 0, 1180, 760));
  EXPECT_TRUE(near(pixel(shot, static_cast<int>(r.Min.x) - 3, cy), dimmed(pixel(plain, static_cast<int>(r.Min.x) - 3, cy), 165),
                   "just outside the options window"));
  live->options_open = false;
  for (int i = 0; i < 40; ++i) {
    usleep(10000);
    shot = window.run_pass_and_capture();
  }
  EXPECT_TRUE(near(pixel(shot, 5, 5), pixel(plain, 5, 5), "faded out"));

  // The save window: black at 150 behind it, its frame at the centre, 24 px above the middle.
  live->save_window_open = true;
  window.run_pass();
  shot = window.run_pass_and_capture();
  save_if_asked(shot, "overlay_save_window");
  EXPECT_TRUE(near(pixel(shot, 5, 5), dimmed(pixel(plain, 5, 5), 150), "save backdrop"));
  EXPECT_TRUE(near(pixel(shot, cx, cy - 24), frame_fill, "save frame"));
  live->save_window_open = false;

  // The tour on step I with the lever's rectangle: dim around it, the spot clear, a slot 4 outline.
  live->tour_targets[0] = ImRect(300, 200, 400, 230);
  live->tour_state = 0;
  live->tour_step = 0;
  window.run_pass();
  shot = window.run_pass_and_capture();
  save_if_asked(shot, "overlay_tour_spotlight");
  EXPECT_TRUE(near(pixel(shot, 5, 700), dimmed(pixel(plain, 5, 700), 150), "dim below the spot"));
  EXPECT_TRUE(near(pixel(shot, 350, 215), pixel(plain, 350, 215), "the spot itself"));
  EXPECT_TRUE(near(pixel(shot, 350, 194), AUREO.slots[4], "the spot's outline, 6 px out", 40));
  // The card 16 px under the hole, its left edge 160 left of the hole's centre: its 12-px margin holds
  // the fill (slot 2 at 0.97 as stored) over the dim; its left edge the border (slot 4 at 0.55 linear).
  const Rgba8 card_fill = over(byte_multiply(AUREO.slots[2], 0.97f), dimmed(pixel(plain, 196, 262), 150));
  EXPECT_TRUE(near(pixel(shot, 196, 262), card_fill, "the card's fill in its margin"));
  EXPECT_TRUE(near(pixel(shot, 190, 320), linear_multiply(AUREO.slots[4], 0.55f), "the card's border", 12));
  EXPECT_TRUE(near(pixel(shot, 188, 320), dimmed(pixel(plain, 188, 320), 150), "left of the card", 3));
  live->tour_state = 2;
  EXPECT_EQ(window.take_gl_error(), 0u);
}

// The bar of the meter in [x0, x1): its rows painted in `colour`, counted down the column at x.
int bar_rows(const RgbaImage& shot, int x, int y0, int y1, Rgba8 colour) {
  int rows = 0;
  for (int y = y0; y < y1; ++y) {
    if (near(pixel(shot, x, y), colour, "", 3)) ++rows;
  }
  return rows;
}

TEST(EditorWindow, MasterMetersFillByLevelAndTurnRedAndGrey) {
  QLR_REQUIRE_X_DISPLAY();
  EditorHandles handles;
  handles.editor_state = std::make_shared<framework::EditorWindowState>(framework::WindowSize{1180, 760});
  const std::shared_ptr<SynthParams> params = params_default();
  handles.params = params;
  handles.peak_left = std::make_shared<std::atomic<float>>(1.0f);    // 0 dBFS: 60/66 of the bar, red
  handles.peak_right = std::make_shared<std::atomic<float>>(0.1f);   // -20 dB: 40/66, teal
  handles.panels = chrome_shell_panels();
  GuiState state;
  state.prefs.first_run_done = true;
  state.prefs.update_notice_shown = true;
  auto editor = create_editor(std::move(handles), std::move(state));
  framework::DirectParamGestures host;
  ASSERT_TRUE(editor->open(0, host).ok());
  EditorWindow& window = *editor->window();
  RgbaImage shot;
  for (int i = 0; i < 3; ++i) shot = window.run_pass_and_capture();
  save_if_asked(shot, "chrome_meters");
  // The meters stand at the left of the MASTER section: L 12 px wide, R 3 px to its right. Find L's
  // column by its red bar in the strip's lower part.
  const int y0 = 760 - 88 - 110, y1 = 760 - 88;
  const Rgba8 red = AUREO.slots[11], teal = AUREO.slots[7];
  int left_x = -1;
  for (int x = 22; x < 120 && left_x < 0; ++x) {
    if (bar_rows(shot, x, y0, y1, red) > 10) left_x = x;
  }
  ASSERT_GE(left_x, 0) << "no red bar";
  const int usable = 71 - 3;
  EXPECT_NEAR(bar_rows(shot, left_x + 4, y0, y1, red), usable * 60.0 / 66.0, 2.0);
  int red_top = y1, red_bottom = y0;
  for (int y = y0; y < y1; ++y) {
    if (near(pixel(shot, left_x + 4, y), red, "", 3)) {
      red_top = std::min(red_top, y);
      red_bottom = std::max(red_bottom, y);
    }
  }
  EXPECT_NEAR(bar_rows(shot, left_x + 4 + 15, y0, y1, teal), usable * 40.0 / 66.0, 2.0);
  EXPECT_EQ(bar_rows(shot, left_x + 4 + 15, y0, y1, red), 0);

  // Muted: both bars keep their heights, in grey (neither red nor teal, and not the meter's ground).
  params->audio_mute.set_value(true);
  for (int i = 0; i < 2; ++i) shot = window.run_pass_and_capture();
  save_if_asked(shot, "chrome_meters_muted");
  EXPECT_EQ(bar_rows(shot, left_x + 4, y0, y1, red), 0);
  EXPECT_EQ(bar_rows(shot, left_x + 4 + 15, y0, y1, teal), 0);
  // Same rows as the red bar had, now neither red nor the meter's ground.
  int grey_rows = 0;
  for (int y = red_top; y <= red_bottom; ++y) {
    if (!near(pixel(shot, left_x + 4, y), AUREO.slots[0], "", 6)) ++grey_rows;
  }
  EXPECT_EQ(grey_rows, red_bottom - red_top + 1);
  EXPECT_TRUE(near(pixel(shot, left_x + 4, red_top - 3), AUREO.slots[0], "above the bar", 6));
}

TEST(EditorWindow, EachMarginOpensWithItsSealOnTheCentreLine) {
  QLR_REQUIRE_X_DISPLAY();
  ShellPanels panels;
  panels.corner_ornament = chrome_shell_panels().corner_ornament;
  auto editor = make_test_editor(1180, 760, false, panels);
  framework::DirectParamGestures host;
  ASSERT_TRUE(editor->open(0, host).ok());
  RgbaImage shot;
  for (int i = 0; i < 2; ++i) shot = editor->window()->run_pass_and_capture();
  save_if_asked(shot, "margin_seals");
  const Rgba8 ground = AUREO.slots[0];
  // How far a pixel stands out of the margin's ground.
  auto lift = [&](int x, int y) {
    const Rgba8 p = pixel(shot, x, y);
    return (p.r + p.g + p.b) - (ground.r + ground.g + ground.b);
  };
  const struct {
    float x0;
    uint32_t seed;
  } margins[] = {{0, 11}, {1158, 97}};
  for (const auto& m : margins) {
    SCOPED_TRACE("seed " + std::to_string(m.seed));
    const std::vector<InscriptionMark> marks = inscription_marks(ImRect(ImVec2(m.x0, 0), ImVec2(m.x0 + 22, 760)), m.seed);
    ASSERT_FALSE(marks.empty());
    ASSERT_TRUE(marks[0].seal);
    const int cx = static_cast<int>(marks[0].a.x), cy = static_cast<int>(marks[0].a.y);
    EXPECT_EQ(cx, static_cast<int>(m.x0) + 11);
    EXPECT_EQ(cy, 34) << "26 below the top, then 8 down to the seal's centre";
    // The star's middle is empty, its two upright edges stand 4 px either side of the centre line, the
    // ring's top and bottom are 8 px above and below, and nothing lies just outside the ring.
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) EXPECT_TRUE(near(pixel(shot, cx + dx, cy + dy), ground, "star's middle"));
    }
    for (int dy = -5; dy <= 5; ++dy) {
      EXPECT_GT(lift(cx - 4, cy + dy), 60) << "left edge of the star, row " << dy;
      EXPECT_GT(lift(cx + 4, cy + dy), 60) << "right edge of the star, row " << dy;
    }
    EXPECT_GT(lift(cx, cy - 8), 60) << "the ring's top";
    EXPECT_GT(lift(cx, cy + 7), 60) << "the ring's bottom";
    for (int y : {cy - 10, cy + 9}) EXPECT_TRUE(near(pixel(shot, cx, y), ground, "outside the ring"));
    for (int x : {cx - 10, cx + 9}) EXPECT_TRUE(near(pixel(shot, x, cy), ground, "outside the ring"));
  }
}

TEST(EditorWindow, ResetActsAtOnceAndOneUndoBringsTheSoundBack) {
  QLR_REQUIRE_X_DISPLAY();
  EditorHandles handles;
  handles.editor_state = std::make_shared<framework::EditorWindowState>(framework::WindowSize{1180, 760});
  const std::shared_ptr<SynthParams> params = params_default();
  handles.params = params;
  params->engine_state.write()->quick[0].gain = 0.3f;
  params->state_generation.fetch_add(1);
  params->volume.set_value(params->volume.default_value() * 0.5f);
  const float volume_before = params->volume.unmodulated_normalized();
  // The test's hands: a reset, then an undo, each asked for one frame.
  enum class Ask { Nothing, Reset, Undo } ask = Ask::Nothing;
  handles.panels = chrome_shell_panels();
  handles.panels.top_bar = [&](GuiContext&, GuiState& state, const PanelContext& context, ImRect) {
    if (ask == Ask::Reset) reset_sound(state, context, false);
    if (ask == Ask::Undo) undo_step(state, *context.params);
    ask = Ask::Nothing;
  };
  GuiState state;
  state.prefs.first_run_done = true;
  state.prefs.update_notice_shown = true;
  auto editor = create_editor(std::move(handles), std::move(state));
  framework::DirectParamGestures host;
  ASSERT_TRUE(editor->open(0, host).ok());
  EditorWindow& window = *editor->window();
  for (int i = 0; i < 4; ++i) window.run_pass();
  ask = Ask::Reset;
  for (int i = 0; i < 4; ++i) window.run_pass();
  EXPECT_FLOAT_EQ(params->engine_state.copy().quick[0].gain, 0.5f) << "no confirmation: the reset is done";
  EXPECT_FLOAT_EQ(params->volume.unmodulated_normalized(), params->volume.default_normalized());
  ask = Ask::Undo;
  for (int i = 0; i < 10; ++i) window.run_pass();
  EXPECT_FLOAT_EQ(params->engine_state.copy().quick[0].gain, 0.3f);
  EXPECT_FLOAT_EQ(params->volume.unmodulated_normalized(), volume_before);
}

}  // namespace
}  // namespace qlr
