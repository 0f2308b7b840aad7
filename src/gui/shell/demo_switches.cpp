/*
 * Translates the text of the demonstration switches into mode numbers and small records for the
 * frame to act on. Apart from the read of the process environment, results depend on the arguments
 * alone.
 */
#include "gui/shell/demo_switches.hpp"

#include "gui/state/gui_state.hpp"

namespace qlr {

std::optional<std::string> read_switch(const char* name) { return process_env(name); }

std::optional<int> forge_mode_for(std::string_view value) {
  if (value == "weave") return 0;
  if (value == "figure") return 1;
  if (value == "entrain" || value == "cure") return 2;
  return std::nullopt;
}

int plate_shape_for(std::string_view value) {
  if (value == "square") return 1;
  if (value == "rect") return 2;
  if (value == "hex") return 3;
  if (value == "tri") return 4;
  return 0;
}

std::optional<float> plate_rotation_for(std::string_view value) { return parse_switch_f32(value); }

std::optional<ShapeDemo> shape_demo_for(const std::optional<std::string>& shape,
                                        const std::optional<std::string>& rotation) {
  if (!shape) return std::nullopt;
  ShapeDemo demo;
  // An unknown word still yields a record, with shape 0.
  demo.shape = plate_shape_for(*shape);
  // Text that does not parse leaves the rotation empty and keeps the shape.
  if (rotation) demo.rotation = plate_rotation_for(*rotation);
  return demo;
}

StartDemo start_demo_for(const std::optional<std::string>& forge, bool meta_demo_set) {
  StartDemo demo;
  if (forge) {
    demo.forge_mode = forge_mode_for(*forge);
    // Returns before the META flag is set, so an unknown forge word starts neither demonstration.
    return demo;
  }
  demo.meta_demo = meta_demo_set;
  return demo;
}

}  // namespace qlr
