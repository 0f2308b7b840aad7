#include "framework/editor/gui_context.hpp"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace qlr {

namespace {

// Sizes (points) at which each family is rasterised: the widgets' small sizes from 6 to 14 points as
// they are drawn, and the larger sizes of titles. Text at other sizes scales the nearest one.
constexpr float kProportionalSizes[] = {6,     6.5f, 7,  7.5f, 8,  8.5f, 9,  9.5f, 10,
                                        10.5f, 11,   12, 13,   14, 15,   18, 22};
constexpr float kNamedSizes[] = {7.5f, 8, 9, 9.5f, 10, 10.5f, 11, 12, 13, 14, 18, 22};
constexpr float kMonospaceSizes[] = {9.5f, 13};
constexpr float kDefaultFontSize = 13;

// Latin, Greek and Cyrillic, and the punctuation, arrows, operators, technical and geometric symbols
// that labels and hover texts use (⌘ ⇧ ⌥ ⌃ ▶ ● among them), superscripts and subscripts included, and the
// grip ⠿.
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x045F, 0x2000, 0x20BF, 0x2100,
                                    0x214F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x2300, 0x23FF, 0x25A0, 0x25FF,
                                    0x2600, 0x26FF, 0x2700, 0x27FF, 0x283F, 0x283F, 0};

std::span<const float> sizes_of(const FontFamily& family) {
  switch (family.kind) {
    case FontFamily::Kind::Proportional:
      return kProportionalSizes;
    case FontFamily::Kind::Monospace:
      return kMonospaceSizes;
    default:
      return kNamedSizes;
  }
}

// The toolkit writes through whatever its allocator returns, a null pointer included (its font atlas
// build clears the texture it asked for): an allocation that fails throws instead, and the pass that
// asked for it ends. FreeType, whose C code an exception would leave half-way, keeps the C library's
// allocator, whose null it takes as an error.
void* toolkit_allocate(size_t size, void*) {
  void* p = std::malloc(size);
  if (!p && size != 0) throw std::bad_alloc();
  return p;
}
void toolkit_free(void* p, void*) { std::free(p); }
void* freetype_allocate(size_t size, void*) { return std::malloc(size); }

void use_throwing_allocator() {
  static const bool installed = [] {
    ImGui::SetAllocatorFunctions(toolkit_allocate, toolkit_free);
    ImGuiFreeType::SetAllocatorFunctions(freetype_allocate, toolkit_free);
    return true;
  }();
  (void)installed;
}

}  // namespace

std::string id_key(std::string_view name, int number) {
  std::string key(name);
  key.push_back('\x1f');
  key += std::to_string(number);
  return key;
}

FontDefinitions FontDefinitions::toolkit_default() {
  FontDefinitions d;
  d.font_data[std::string(kToolkitFont)] = FontData{};
  d.families[{FontFamily::Kind::Proportional, {}}] = {std::string(kToolkitFont)};
  d.families[{FontFamily::Kind::Monospace, {}}] = {std::string(kToolkitFont)};
  return d;
}

GuiContext::GuiContext(GlPainter* painter, float pixels_per_point)
    : painter_(painter), pixels_per_point_(pixels_per_point), fonts_(FontDefinitions::toolkit_default()) {
  use_throwing_allocator();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  // A context that paints takes the process's shared atlas at its first pass; until then it points at
  // an empty one that no context owns. One without a painter keeps an atlas of its own.
  static ImFontAtlas* const unbuilt = new ImFontAtlas();
  imgui_ = ImGui::CreateContext(painter_ ? unbuilt : nullptr);
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the editor keeps no toolkit settings file
  io.LogFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset | ImGuiBackendFlags_HasMouseCursors;
  io.BackendRendererName = "qlr_gl33_premultiplied";
  io.BackendPlatformName = "qlr_x11";
  io.UserData = this;
  ImGui::StyleColorsDark();
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_NewFramePre;
  hook.Callback = &GuiContext::before_frame;
  hook.UserData = this;
  ImGui::AddContextHook(imgui_, &hook);
  hook.Type = ImGuiContextHookType_NewFramePost;
  hook.Callback = &GuiContext::after_new_frame;
  ImGui::AddContextHook(imgui_, &hook);
  if (previous) ImGui::SetCurrentContext(previous);
}

GuiContext* GuiContext::current() {
  if (!ImGui::GetCurrentContext()) return nullptr;
  return static_cast<GuiContext*>(ImGui::GetIO().UserData);
}

GuiContext::~GuiContext() {
  ImGui::DestroyContext(imgui_);
  atlas_.reset();
}

void GuiContext::make_current() const { ImGui::SetCurrentContext(imgui_); }

FieldPaste fit_paste(std::string_view clipboard, size_t room_characters, size_t room_bytes) {
  FieldPaste paste;
  const char* at = clipboard.data();
  const char* const end = at + clipboard.size();
  size_t characters = 0;
  while (at < end && *at != 0) {
    unsigned c = 0;
    const int length = ImTextCharFromUtf8(&c, at, end);
    if (length <= 0) break;
    // The toolkit keeps 16-bit characters and would store U+FFFD in place of these.
    const bool wide = static_cast<unsigned char>(*at) >= 0xF0;
    if (wide) {
      paste.left_out_wide = true;
    } else if (characters == room_characters || paste.text.size() + length > room_bytes) {
      paste.cut = true;
      break;
    } else {
      paste.text.append(at, length);
      ++characters;
    }
    at += length;
  }
  return paste;
}

void GuiContext::set_field_capacity(size_t characters) { field_capacity_[ImGui::GetItemID()] = characters; }

// The toolkit reads the clipboard inside the text field that pastes, so the field is the active item.
const char* GuiContext::text_to_paste(std::string_view clipboard) {
  const ImGuiContext& g = *imgui_;
  const ImGuiInputTextState* field = ImGui::GetInputTextState(g.ActiveId);
  // A field of several lines keeps all the clipboard gives (its read is bounded).
  size_t capacity = field && (field->Flags & ImGuiInputTextFlags_Multiline) ? SIZE_MAX : kPastedCharacters;
  if (const auto it = field_capacity_.find(g.ActiveId); it != field_capacity_.end()) capacity = it->second;
  size_t room_characters = capacity, room_bytes = SIZE_MAX;
  if (field) {
    const int lo = std::min(field->Stb.select_start, field->Stb.select_end);
    const int hi = std::max(field->Stb.select_start, field->Stb.select_end);
    const size_t kept = static_cast<size_t>(field->CurLenW - (hi - lo));
    if (capacity != SIZE_MAX) room_characters = kept >= capacity ? 0 : capacity - kept;
    if (!(field->Flags & ImGuiInputTextFlags_CallbackResize)) {
      // A field over a buffer of fixed size: the toolkit takes nothing of a paste that overflows it.
      const int selected = ImTextCountUtf8BytesFromStr(field->TextW.Data + lo, field->TextW.Data + hi);
      const int room = field->BufCapacityA - 1 - field->CurLenA + selected;
      room_bytes = static_cast<size_t>(std::max(room, 0));
    }
  }
  FieldPaste paste = fit_paste(clipboard, room_characters, room_bytes);
  field_note_.clear();
  if (paste.cut) {
    field_note_ = paste.text.empty() ? "The field is full: nothing was pasted."
                                     : "Pasted the first " + std::to_string(room_characters) +
                                           " characters: the field holds " + std::to_string(capacity) + ".";
  }
  if (paste.left_out_wide) {
    if (!field_note_.empty()) field_note_ += ' ';
    field_note_ += "Emoji and other characters beyond U+FFFF cannot be typed here and were left out.";
  }
  if (!field_note_.empty()) {
    note_x_ = g.LastItemData.Rect.Min.x;
    note_y_ = g.LastItemData.Rect.Max.y + 2;
    note_width_ = g.LastItemData.Rect.GetWidth();
    note_until_ = time_ + 4.0;
    request_repaint_after(4.0);
  }
  pasted_ = std::move(paste.text);
  return pasted_.c_str();
}

// Whoever sets the toolkit's clipboard reader, a paste goes through text_to_paste.
void GuiContext::before_frame(ImGuiContext*, ImGuiContextHook* hook) {
  auto* self = static_cast<GuiContext*>(hook->UserData);
  ImGuiIO& io = self->imgui_->IO;
  self->leave_out_wide_typing(io);
  if (self->read_primary_) {
    self->offer_selected_text();
    self->run_middle_paste(io);
  }
  const auto through_fields = [](void* user) -> const char* {
    auto* me = static_cast<GuiContext*>(user);
    if (me->paste_primary_) return me->text_to_paste(me->read_primary_());
    const char* text = me->read_clipboard_ ? me->read_clipboard_(me->read_clipboard_data_) : nullptr;
    return me->text_to_paste(text ? text : "");
  };
  if (io.GetClipboardTextFn == +through_fields) return;
  self->read_clipboard_ = io.GetClipboardTextFn;
  self->read_clipboard_data_ = io.ClipboardUserData;
  io.GetClipboardTextFn = through_fields;
  // The toolkit hands the same pointer to its writer: that one is wrapped to get its own back.
  io.ClipboardUserData = self;
  self->write_clipboard_ = io.SetClipboardTextFn;
  if (io.SetClipboardTextFn) {
    io.SetClipboardTextFn = [](void* user, const char* text) {
      auto* me = static_cast<GuiContext*>(user);
      me->write_clipboard_(me->read_clipboard_data_, text);
    };
  }
}

// The toolkit turns a typed character beyond U+FFFF into U+FFFD as it queues it; a field would store
// that in its place.
void GuiContext::leave_out_wide_typing(ImGuiIO& io) {
  ImVector<ImWchar>& typed = io.InputQueueCharacters;
  const ImWchar* kept_end = std::remove(typed.begin(), typed.end(), ImWchar(IM_UNICODE_CODEPOINT_INVALID));
  if (kept_end == typed.end()) return;
  typed.resize(static_cast<int>(kept_end - typed.begin()));
  if (!ImGui::GetInputTextState(imgui_->ActiveId)) return;
  field_note_ = "Emoji and other characters beyond U+FFFF cannot be typed here.";
  // Under the caret's line, as the last pass placed it.
  note_x_ = imgui_->PlatformImePos.x;
  note_y_ = imgui_->PlatformImePos.y + 2 * imgui_->FontSize + 4;
  note_width_ = 0;
  note_until_ = time_ + 4.0;
  request_repaint_after(4.0);
}

// The field's selection as the last pass left it.
void GuiContext::offer_selected_text() {
  const ImGuiInputTextState* field = ImGui::GetInputTextState(imgui_->ActiveId);
  if (!field || !field->HasSelection() || (field->Flags & ImGuiInputTextFlags_Password)) return;
  const int lo = std::min(field->Stb.select_start, field->Stb.select_end);
  const int hi = std::min(std::max(field->Stb.select_start, field->Stb.select_end), field->CurLenW);
  std::string selected(
      static_cast<size_t>(ImTextCountUtf8BytesFromStr(field->TextW.Data + lo, field->TextW.Data + hi)) + 1,
      '\0');
  ImTextStrToUtf8(selected.data(), static_cast<int>(selected.size()), field->TextW.Data + lo,
                  field->TextW.Data + hi);
  selected.pop_back();
  if (selected == offered_primary_) return;
  offered_primary_ = selected;
  offer_primary_(std::move(selected));
}

void GuiContext::run_middle_paste(ImGuiIO& io) {
  const int v = io.KeyMap[ImGuiKey_V];
  const bool middle_pressed = io.MouseDown[2] && !middle_was_down_;
  switch (middle_paste_) {
    case MiddlePaste::Idle:
      // The toolkit shows the text cursor over a field, as the last pass left it.
      if (!middle_pressed || imgui_->MouseCursor != ImGuiMouseCursor_TextInput || io.MouseDown[0]) break;
      middle_paste_ = MiddlePaste::Pressing;
      [[fallthrough]];
    case MiddlePaste::Pressing:
      io.MouseDown[0] = io.MouseDown[2];
      if (!io.MouseDown[2]) middle_paste_ = MiddlePaste::Paste;
      request_repaint();
      break;
    case MiddlePaste::Paste:
      if (v < 0) {
        middle_paste_ = MiddlePaste::Idle;
        break;
      }
      held_keys_ = {io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper, io.KeysDown[v]};
      io.KeyCtrl = true;
      io.KeyShift = io.KeyAlt = io.KeySuper = false;
      io.KeysDown[v] = true;
      paste_primary_ = true;
      middle_paste_ = MiddlePaste::Restore;
      request_repaint();
      break;
    case MiddlePaste::Restore:
      io.KeyCtrl = held_keys_.ctrl;
      io.KeyShift = held_keys_.shift;
      io.KeyAlt = held_keys_.alt;
      io.KeySuper = held_keys_.super;
      io.KeysDown[v] = held_keys_.v;
      paste_primary_ = false;
      middle_paste_ = MiddlePaste::Idle;
      break;
  }
  middle_was_down_ = io.MouseDown[2];
}

void GuiContext::after_new_frame(ImGuiContext*, ImGuiContextHook* hook) {
  auto* self = static_cast<GuiContext*>(hook->UserData);
  if (self->field_note_.empty()) return;
  if (self->time_ >= self->note_until_) {
    self->field_note_.clear();
    return;
  }
  // On a plate of its own, wrapped to the field's width, over whatever lies below the field.
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const float wrap = std::max(self->note_width_, 160.0f);
  const ImVec2 at(self->note_x_, self->note_y_);
  const ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, wrap, self->field_note_.c_str());
  ImDrawList& dl = *ImGui::GetForegroundDrawList();
  dl.AddRectFilled(ImVec2(at.x - 4, at.y - 2), ImVec2(at.x + text.x + 4, at.y + text.y + 2),
                   IM_COL32(24, 19, 12, 240), 3.0f);
  dl.AddText(font, size, at, IM_COL32(236, 196, 120, 255), self->field_note_.c_str(), nullptr, wrap);
}

void GuiContext::set_fonts(FontDefinitions definitions) {
  fonts_ = std::move(definitions);
  fonts_dirty_ = true;
}

// The toolkit's font atlas built from one set of definitions at one pixel scale, shared by every
// context of the process that asks for the same: the faces are rasterised once, and each new window's
// GL context uploads only the atlas pixels. The TrueType bytes stay ours and are never copied.
struct SharedFontAtlas {
  ImFontAtlas atlas;
  FontDefinitions definitions;
  float pixels_per_point = 1.0f;
  /// The pixels per point the glyphs were rasterised at: the scale's, or less where they would not fit.
  float raster_scale = 1.0f;
  std::map<FontFamily, std::vector<std::pair<float, ImFont*>>> fonts;
  ImFont* default_font = nullptr;
  const uint8_t* pixels = nullptr;
  int width = 0, height = 0;
};

namespace {

bool same_data(const FontData& a, const FontData& b) {
  return a.bytes.data() == b.bytes.data() && a.bytes.size() == b.bytes.size() &&
         a.face_index == b.face_index && a.scale == b.scale && a.y_offset == b.y_offset;
}

bool same_definitions(const FontDefinitions& a, const FontDefinitions& b) {
  return a.families == b.families && a.sizes == b.sizes &&
         std::equal(a.font_data.begin(), a.font_data.end(), b.font_data.begin(), b.font_data.end(),
                    [](const auto& x, const auto& y) {
                      return x.first == y.first && same_data(x.second, y.second);
                    });
}

// The atlases alive in the process; an atlas goes with the last context or editor holding it.
std::vector<std::weak_ptr<SharedFontAtlas>>& live_atlases() {
  static std::vector<std::weak_ptr<SharedFontAtlas>> atlases;
  return atlases;
}

// The light hinter rounds a space's advance to whole pixels, and at the small sizes (the faces' spaces
// are 1.1 to 1.5 pixels wide below 9 pixels) it rounds it down to one pixel: no wider than the gap
// the hinted letters leave between themselves, so the words of small text ran together. A word
// space keeps at least two pixels; the tab, four spaces, follows it.
constexpr float kLeastWordSpacePixels = 2.0f;

void keep_word_spaces(ImFont& font) {
  for (const ImWchar c : {ImWchar(' '), ImWchar('\t')}) {
    auto* glyph = const_cast<ImFontGlyph*>(font.FindGlyphNoFallback(c));
    if (!glyph) continue;
    const float least = c == ' ' ? kLeastWordSpacePixels : 4 * kLeastWordSpacePixels;
    if (glyph->AdvanceX >= least) continue;
    glyph->AdvanceX = least;
    if (static_cast<int>(c) < font.IndexAdvanceX.Size) font.IndexAdvanceX[c] = least;
  }
}

// Every face at every size goes into one texture. At large scales the glyphs at full resolution would
// not fit (the packer then writes past the pixels it made): beyond what fits, they are rasterised at a
// lower scale and drawn magnified.
constexpr int kAtlasWidth = 4096;
constexpr int kAtlasHeight = 16384;
// The share of the page the glyphs may cover: the packer leaves gaps, and a guess on the safe side
// keeps the page within its height.
constexpr double kAtlasFill = 0.6;
// A glyph's box grows with the scale but for the antialiased edge and the padding, which stay.
constexpr double kGlyphEdgePixels = 1.5;

/// Adds every font of the definitions at `raster_scale` pixels per point to the shared atlas, unbuilt.
void add_fonts(SharedFontAtlas& shared, const FontDefinitions& definitions, float raster_scale) {
  ImFontAtlas& atlas = shared.atlas;
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  atlas.TexDesiredWidth = kAtlasWidth;

  for (const auto& [family, names] : definitions.families) {
    const auto own_sizes = definitions.sizes.find(family);
    const std::span<const float> sizes =
        own_sizes != definitions.sizes.end() ? std::span<const float>(own_sizes->second) : sizes_of(family);
    for (const float size : sizes) {
      ImFont* font = nullptr;
      bool first = true;
      for (const std::string& name : names) {
        const auto it = definitions.font_data.find(name);
        if (it == definitions.font_data.end()) continue;
        const FontData& data = it->second;
        ImFontConfig config;
        config.MergeMode = !first;
        config.SizePixels = std::max(1.0f, std::round(size * raster_scale));
        config.GlyphRanges = kGlyphRanges;
        config.FontNo = data.face_index;
        config.RasterizerMultiply = 1.0f;
        config.GlyphOffset = ImVec2(0, data.y_offset * raster_scale);
        config.OversampleH = 1;
        config.OversampleV = 1;
        ImFont* added = nullptr;
        if (data.bytes.empty()) {
          added = atlas.AddFontDefault(&config);
        } else {
          // Handed over as the atlas's own so that it is not copied, then marked ours again so that the
          // atlas never frees the static bytes.
          config.FontDataOwnedByAtlas = true;
          added = atlas.AddFontFromMemoryTTF(const_cast<uint8_t*>(data.bytes.data()),
                                             static_cast<int>(data.bytes.size()), config.SizePixels, &config);
          if (added) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
        }
        if (first) font = added;
        first = false;
      }
      if (!font) continue;
      shared.fonts[family].emplace_back(size, font);
      if (family.kind == FontFamily::Kind::Proportional && size == kDefaultFontSize)
        shared.default_font = font;
    }
  }
}

/// The largest scale, up to `wanted`, at which the glyphs of `probe` (built at scale 1) fit the page.
float fitting_raster_scale(const ImFontAtlas& probe, float wanted) {
  const double padding = probe.TexGlyphPadding;
  const auto area_at = [&](double scale) {
    double area = 0;
    for (const ImFont* font : probe.Fonts) {
      for (const ImFontGlyph& g : font->Glyphs) {
        if (!g.Visible) continue;
        const double w = std::max(0.0, g.X1 - g.X0 - kGlyphEdgePixels) * scale + kGlyphEdgePixels + padding;
        const double h = std::max(0.0, g.Y1 - g.Y0 - kGlyphEdgePixels) * scale + kGlyphEdgePixels + padding;
        area += w * h;
      }
    }
    return area;
  };
  const double budget = kAtlasFill * kAtlasWidth * kAtlasHeight;
  if (area_at(wanted) <= budget) return wanted;
  double low = 0.25, high = wanted;
  for (int i = 0; i < 20; ++i) {
    const double mid = (low + high) / 2;
    (area_at(mid) <= budget ? low : high) = mid;
  }
  return static_cast<float>(low);
}

std::shared_ptr<SharedFontAtlas> build_atlas(const FontDefinitions& definitions, float pixels_per_point) {
  auto shared = std::make_shared<SharedFontAtlas>();
  shared->definitions = definitions;
  shared->pixels_per_point = pixels_per_point;
  shared->raster_scale = pixels_per_point;
  if (pixels_per_point > 1.0f) {
    // How much room the glyphs take grows with the square of the scale: they are measured at scale 1.
    SharedFontAtlas probe;
    add_fonts(probe, definitions, 1.0f);
    probe.atlas.Build();
    shared->raster_scale = fitting_raster_scale(probe.atlas, pixels_per_point);
  }
  add_fonts(*shared, definitions, shared->raster_scale);
  ImFontAtlas& atlas = shared->atlas;
  atlas.Build();
  for (ImFont* font : atlas.Fonts) keep_word_spaces(*font);
  unsigned char* pixels = nullptr;
  atlas.GetTexDataAsAlpha8(&pixels, &shared->width, &shared->height);
  shared->pixels = pixels;
  // Every window's painter binds its own upload of these pixels for this id.
  atlas.SetTexID(GlPainter::font_atlas_id());
  return shared;
}

std::shared_ptr<SharedFontAtlas> shared_atlas(const FontDefinitions& definitions, float pixels_per_point) {
  auto& atlases = live_atlases();
  std::erase_if(atlases, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : atlases) {
    auto atlas = weak.lock();
    if (atlas && atlas->pixels_per_point == pixels_per_point &&
        same_definitions(atlas->definitions, definitions))
      return atlas;
  }
  auto atlas = build_atlas(definitions, pixels_per_point);
  atlases.push_back(atlas);
  return atlas;
}

}  // namespace

size_t live_font_atlases() {
  auto& atlases = live_atlases();
  std::erase_if(atlases, [](const auto& weak) { return weak.expired(); });
  return atlases.size();
}

void GuiContext::rebuild_fonts_if_needed() {
  if (!fonts_dirty_ || !painter_) return;
  make_current();
  std::shared_ptr<SharedFontAtlas> atlas;
  try {
    atlas = shared_atlas(fonts_, pixels_per_point_);
  } catch (const std::bad_alloc&) {
    // The pass ends here, and with it the window: it has no text to draw with.
    throw std::runtime_error("The editor could not open: there was not enough memory for its fonts.");
  }
  fonts_dirty_ = false;
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts = &atlas->atlas;
  atlas_ = std::move(atlas);
  painter_->set_font_atlas(
      std::span<const uint8_t>(atlas_->pixels, static_cast<size_t>(atlas_->width) * atlas_->height),
      atlas_->width, atlas_->height);
  io.FontDefault = atlas_->default_font;
  // Layout is in points and the painter scales points to pixels; the glyphs were rasterised at pixel
  // size for sharpness, so the toolkit shows them scaled back to points.
  io.FontGlobalScale = 1.0f / atlas_->raster_scale;
}

ImFont* GuiContext::font(const FontFamily& family, float size_points) const {
  if (!atlas_) return ImGui::GetIO().FontDefault;
  const auto it = atlas_->fonts.find(family);
  if (it == atlas_->fonts.end() || it->second.empty()) return ImGui::GetIO().FontDefault;
  ImFont* best = it->second.front().second;
  float best_distance = 1e9f;
  for (const auto& [size, font] : it->second) {
    const float distance = std::fabs(size - size_points);
    if (distance < best_distance) {
      best_distance = distance;
      best = font;
    }
  }
  return best;
}

TextureHandle GuiContext::load_texture(const RgbaImage& image, TextureOptions options) {
  return painter_ ? painter_->create_texture(image, options) : nullptr;
}

}  // namespace qlr
