/*
 * Supplies the display names of the choice parameters; each call builds a new list in which a
 * name's position is its enumerator's value, so names and enumerators must be reordered together.
 */
#include "params/choices.hpp"

namespace qlr {

std::vector<std::string> lfo_shape_names() { return {"Sine", "Triangle", "Saw", "Square", "S&H"}; }

std::vector<std::string> sync_note_kind_names() { return {"Straight", "Triplet", "Dotted"}; }

// Twelve names, indices 0 to 11; host_snapshot_from_params repeats that upper bound.
std::vector<std::string> filter_type_names() {
  return {"LP 12",   "HP 12",        "BP 12",   "LP 24",  "HP 24",       "Notch",
          "Peak 12", "Ladder LP 24", "Acid 18", "Comb +", "Comb \u2212", "Formant"};
}

std::vector<std::string> plate_shape_names() {
  return {"Circle", "Square", "Rectangle", "Hexagon", "Triangle"};
}

std::vector<std::string> substance_names() { return {"Sand", "Liquid"}; }

std::vector<std::string> liquid_engine_names() { return {"Natura", "Figura"}; }

std::vector<std::string> rheology_names() { return {"Newtonian", "Suspension"}; }

std::vector<std::string> plate_rig_names() { return {"Perno", "Excitator"}; }

}  // namespace qlr
