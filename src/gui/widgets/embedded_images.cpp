// The editor's images, drawn at build time by tools/artwork and linked into the program as they are.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "gui/widgets/embedded_file.hpp"
#include "gui/widgets/images.hpp"

#ifndef QLR_ARTWORK_DIR
#error "QLR_ARTWORK_DIR must name the folder of the generated images"
#endif

// Each image becomes a read-only byte range between two hidden symbols.
#define QLR_EMBED(symbol, file) QLR_EMBED_FILE(symbol, QLR_ARTWORK_DIR "/" file)

// The symbol must be unique in the program and reappear in kImages below; without an entry there,
// the bytes are linked in but embedded_image can't find them.
QLR_EMBED(qlr_img_knob_strip, "knob_strip.png")
QLR_EMBED(qlr_img_knob_strip_mb, "knob_strip_mb.png")
QLR_EMBED(qlr_img_brushed_metal, "brushed_metal.png")
QLR_EMBED(qlr_img_bordo_sfondo, "bordo_sfondo.png")
QLR_EMBED(qlr_img_bordo_lissajous, "bordo_lissajous.png")
QLR_EMBED(qlr_img_screw_0, "screw_0.png")
QLR_EMBED(qlr_img_screw_1, "screw_1.png")
QLR_EMBED(qlr_img_screw_2, "screw_2.png")
QLR_EMBED(qlr_img_screw_3, "screw_3.png")
QLR_EMBED(qlr_img_maker_symbol, "maker_symbol.png")
QLR_EMBED(qlr_img_maker_logotype, "maker_logotype.png")
QLR_EMBED(qlr_img_service_emblem, "service_emblem.png")

namespace qlr {

namespace {

// Points at linked-in bytes and owns nothing. The end is one past the last byte, so end - begin is
// the file's size.
struct Entry {
  std::string_view name;
  const uint8_t* begin;
  const uint8_t* end;
};

// Pastes the same _begin and _end suffixes that QLR_EMBED_FILE declares, so an entry without its
// QLR_EMBED line doesn't compile.
#define QLR_ENTRY(name, symbol) Entry{name, symbol##_begin, symbol##_end}
// The array's length is deduced from its entries.
const std::array kImages = {
    QLR_ENTRY("knob_strip", qlr_img_knob_strip),
    QLR_ENTRY("knob_strip_mb", qlr_img_knob_strip_mb),
    QLR_ENTRY("brushed_metal", qlr_img_brushed_metal),
    QLR_ENTRY("bordo_sfondo", qlr_img_bordo_sfondo),
    QLR_ENTRY("bordo_lissajous", qlr_img_bordo_lissajous),
    QLR_ENTRY("screw_0", qlr_img_screw_0),
    QLR_ENTRY("screw_1", qlr_img_screw_1),
    QLR_ENTRY("screw_2", qlr_img_screw_2),
    QLR_ENTRY("screw_3", qlr_img_screw_3),
    QLR_ENTRY("maker_symbol", qlr_img_maker_symbol),
    QLR_ENTRY("maker_logotype", qlr_img_maker_logotype),
    QLR_ENTRY("service_emblem", qlr_img_service_emblem),
};
#undef QLR_ENTRY

}  // namespace

// Scans the table for an exact, case-sensitive match on the name without its ".png" ending. The
// span views the program's own read-only data, so it stays valid while the program runs.
std::span<const uint8_t> embedded_image(std::string_view name) {
  for (const Entry& e : kImages) {
    if (e.name == name) return {e.begin, static_cast<size_t>(e.end - e.begin)};
  }
  // An unknown name gives an empty span.
  return {};
}

}  // namespace qlr
