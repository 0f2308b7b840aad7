#pragma once
// The text a frame drew, read back from its drawing lists: every glyph quad is matched to its glyph
// by its texture coordinates, glyphs in a row of quads form a line. Text drawn under two locales can
// then be compared character by character. Glyphs cut by a clip rectangle are left out.

#include <imgui.h>

#include <map>
#include <string>
#include <utility>

namespace qlr::testing {

inline void append_utf8(std::string& out, unsigned c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

/// The glyphs of the rendered frame (after ImGui::Render), list by list, one line per run of glyphs.
inline std::string drawn_text() {
  std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    for (const ImFontGlyph& g : font->Glyphs) {
      if (g.Visible) glyphs.emplace(std::make_pair(g.U0, g.V0), &g);
    }
  }
  std::string out;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
    bool in_run = false;
    for (int i = 0; i + 3 < v.Size;) {
      const auto it = glyphs.find(std::make_pair(v[i].uv.x, v[i].uv.y));
      if (it != glyphs.end() && v[i + 2].uv.x == it->second->U1 && v[i + 2].uv.y == it->second->V1) {
        append_utf8(out, it->second->Codepoint);
        in_run = true;
        i += 4;
        continue;
      }
      if (in_run) out += '\n';
      in_run = false;
      ++i;
    }
    if (in_run) out += '\n';
  }
  return out;
}

}  // namespace qlr::testing
