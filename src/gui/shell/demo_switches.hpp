#pragma once
// The demonstration and debug switches the frame acts on: which forge mode QLR2_FORGE names, which
// plate shape QLR2_SHAPE names, the rotation of QLR2_ROT, and the stress values of QLR2_DEBUG_FUZZ.
// A switch is set when its variable exists with valid UTF-8 text; words are compared whole and
// case-sensitive.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qlr {

/// The switch's value when it is set.
std::optional<std::string> read_switch(const char* name);

/// The forge mode a QLR2_FORGE value names (WEAVE 0, FIGURE 1, ENTRAIN 2; "cure" is ENTRAIN too), or
/// nothing: then nothing is rolled.
std::optional<int> forge_mode_for(std::string_view value);

/// The plate shape a QLR2_SHAPE value names: 1 square, 2 rect, 3 hex, 4 tri, 0 for anything else.
int plate_shape_for(std::string_view value);

/// The plate rotation of a QLR2_ROT value: its whole text read as a 32-bit float, else nothing.
std::optional<float> plate_rotation_for(std::string_view value);

/// What QLR2_SHAPE and QLR2_ROT set: the shape for "plate-shape" and "container-shape", then the
/// rotation when QLR2_ROT reads as a number. Nothing without QLR2_SHAPE.
struct ShapeDemo {
  int shape = 0;
  std::optional<float> rotation;
};
std::optional<ShapeDemo> shape_demo_for(const std::optional<std::string>& shape,
                                        const std::optional<std::string>& rotation);

/// What the start-up demonstrations do once the first sound is installed.
struct StartDemo {
  std::optional<int> forge_mode;  // roll the forge in this mode
  bool meta_demo = false;         // prepare key 60's META override
};
/// Given the two switches' values: the forge switch wins when set (even naming nothing), else the META
/// demonstration runs when its switch is set.
StartDemo start_demo_for(const std::optional<std::string>& forge, bool meta_demo_set);

/// A parameter and the plain value the stress setting gives it.
struct FuzzValue {
  std::string_view id;
  float value;
};
/// The stress setting's plain values, in the order they are set (then "filter-kind" goes to index 11).
inline constexpr std::array<FuzzValue, 5> DEBUG_FUZZ_VALUES = {{
    {"chorus_depth", 0.31659353f},
    {"chorus_mix", 0.875707f},
    {"chorus_rate", 3.8767352f},
    {"filter-cutoff", 138.18584f},
    {"filter-res", 9.042611f},
}};
inline constexpr int DEBUG_FUZZ_FILTER_KIND = 11;

}  // namespace qlr
