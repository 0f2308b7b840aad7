/*
 * Collects mode descriptors, folding near-equal ones into a single entry by summing their weights.
 */
#include "visual/core/field_record.hpp"

#include <cmath>

namespace qlr::visual {

namespace {

constexpr float MERGE_TOLERANCE = 1e-4f;

bool near(float a, float b) noexcept { return std::fabs(a - b) <= MERGE_TOLERANCE; }

bool same_mode(const ModeDescriptor& a, const ModeDescriptor& b) noexcept {
  return a.family == b.family && near(a.p0, b.p0) && near(a.p1, b.p1) && near(a.phase, b.phase) &&
         near(a.bz, b.bz) && near(a.bw, b.bw);
}

}  // namespace

void ModeList::add(const ModeDescriptor& d) {
  // The first match wins, and its parameters stay unchanged, so a chain of close descriptors
  // cannot drift away from the first one.
  for (ModeDescriptor& e : entries_) {
    if (same_mode(e, d)) {
      e.weight += d.weight;
      return;
    }
  }
  entries_.push_back(d);
}

void ModeList::clear() noexcept { entries_.clear(); }

}  // namespace qlr::visual
