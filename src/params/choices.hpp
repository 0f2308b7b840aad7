#pragma once
// The choice lists of the enumeration parameters. A choice is identified by its index; the enumerations'
// values are those indices and the name lists are in the same order.

#include <cstdint>
#include <string>
#include <vector>

namespace qlr {

enum class LfoShape : std::uint8_t { Sine, Triangle, Saw, Square, SampleAndHold };
/// The note kind of tempo-synced LFOs and of the delay.
enum class SyncNoteKind : std::uint8_t { Straight, Triplet, Dotted };
enum class FilterType : std::uint8_t {
  Lp12,
  Hp12,
  Bp12,
  Lp24,
  Hp24,
  Notch,
  Peak12,
  LadderLp24,
  Acid18,
  CombPlus,
  CombMinus,
  Formant
};
/// The shape of the plate and of the liquid's vessel.
enum class PlateShape : std::uint8_t { Circle, Square, Rectangle, Hexagon, Triangle };
enum class Substance : std::uint8_t { Sand, Liquid };
enum class LiquidEngine : std::uint8_t { Natura, Figura };
enum class Rheology : std::uint8_t { Newtonian, Suspension };
enum class PlateRig : std::uint8_t { Perno, Excitator };

std::vector<std::string> lfo_shape_names();
std::vector<std::string> sync_note_kind_names();
/// "Comb −" is written with the minus sign U+2212.
std::vector<std::string> filter_type_names();
std::vector<std::string> plate_shape_names();
std::vector<std::string> substance_names();
std::vector<std::string> liquid_engine_names();
std::vector<std::string> rheology_names();
std::vector<std::string> plate_rig_names();

}  // namespace qlr
