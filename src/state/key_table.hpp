#pragma once
// The frequency of every MIDI key for one oscillator.

#include <array>
#include <cstddef>
#include <span>

namespace qlr {

/// Number of keys in a key table, one per MIDI key.
inline constexpr std::size_t KEY_TABLE_SIZE = 128;

/// 128 frequencies in Hz, indexed by MIDI key.
using KeyTable = std::array<double, KEY_TABLE_SIZE>;

/// Reference pitch and key of the default tuning: A4 = 432 Hz.
inline constexpr double DEFAULT_BASE_FREQ = 432.0;
inline constexpr unsigned char DEFAULT_BASE_NOTE = 69;

/// Equal temperament with key 69 at 432 Hz: 432 * 2^((k - 69) / 12), each key computed on its own.
KeyTable key_table_default();

/// Completes a table from the given entries: missing keys continue the interval between the
/// two keys before them (a semitone when either is not above zero); entries past the 128th are ignored.
/// An empty or one-entry list starts from the default table's keys 0 and 1.
KeyTable key_table_complete(std::span<const double> values);

/// The key that continues `before` and `last`, the two keys before it: `last` times their ratio (at
/// least 1e-9), or times a semitone when either key is not above zero.
double key_table_continue(double before, double last) noexcept;

}  // namespace qlr
