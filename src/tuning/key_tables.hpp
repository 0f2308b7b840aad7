#pragma once
// Between scales and the 128-key tables the oscillators play.
//
// Laying a scale on the keyboard is plain arithmetic from a root key and a root frequency. The
// opposite direction looks at any table (from a map, edited per key, mixed with META overrides) and
// asks whether it repeats. For each candidate period p the ratios f[k + p] / f[k] are compared with
// their median; a period whose ratios all agree within 1e-4 makes the table periodic. An equal
// division (every neighbouring pair agrees) is reported with the period that spans an octave when
// the table also repeats there. A table that repeats with no period is aperiodic, and its root is
// found where the best candidate breaks on both sides.

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "state/key_table.hpp"
#include "tuning/scala.hpp"

namespace qlr {

/// Relative tolerance of every table comparison (about 0.17 cent).
inline constexpr double kTableTolerance = 1e-4;

/// Longest period the analysis looks for, in keys.
inline constexpr std::uint32_t kMaxAnalysedPeriod = 64;

/// What a key table is, as far as writing it as a scale is concerned.
struct KeyTableShape {
  /// The first key whose frequency is not a finite number above 0.
  struct Invalid {
    std::uint8_t key = 0;
    bool operator==(const Invalid&) const = default;
  };
  /// Every key within the tolerance of key 0.
  struct Flat {
    bool operator==(const Flat&) const = default;
  };
  /// Repeats with no period of 1 to 64 keys; `root` is the key judged to be its root.
  struct Aperiodic {
    std::uint8_t root = 0;
    bool operator==(const Aperiodic&) const = default;
  };
  /// Repeats every `period` keys (1-64).
  struct Periodic {
    std::uint32_t period = 1;
    bool operator==(const Periodic&) const = default;
  };

  std::variant<Invalid, Flat, Aperiodic, Periodic> value;

  bool operator==(const KeyTableShape&) const = default;
};

/// The scale laid linearly from the root key: the root sounds the root frequency and each period
/// of the scale repeats at the scale's last degree (2/1 for a scale without degrees). [thread-safe]
KeyTable scale_to_key_table(const Scale& scale, std::uint8_t root_key, double root_hz);

/// Classifies a table. [thread-safe]
KeyTableShape analyse_key_table(const KeyTable& table);

/// Result of testing one period: the common ratio, or the ascending positions k where
/// f[k + p] / f[k] departs from the median ratio.
struct PeriodCandidate {
  std::variant<double, std::vector<std::size_t>> value;

  bool repeats() const { return value.index() == 0; }
};

/// Tests whether the table repeats with period p (1-64). [thread-safe]
PeriodCandidate periodic_candidate(const KeyTable& table, std::uint32_t period);

/// The indices i in [first, end), ascending, whose bit (i mod 8) is set in the mask. [thread-safe]
std::vector<std::size_t> set_bits_to_indices(std::uint8_t mask, std::size_t first, std::size_t end);

}  // namespace qlr
