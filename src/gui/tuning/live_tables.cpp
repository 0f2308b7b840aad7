/*
 * Turns the oscillators' key tables into a short list of distinct sounding tables and keeps that
 * list until its inputs change. live_tables hashes the inputs on each call and runs
 * build_live_tables just when the hash differs or no list is held. The builder lays META and QUICK
 * frequencies over the bare tables, merges near-equal results, then names and analyses the
 * records. Two more functions turn a record into a composer draft; they also write the reference
 * frequency, which is part of the hash, so a changed value makes the next call rebuild.
 */
#include "gui/tuning/live_tables.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "tuning/live_table.hpp"
#include "tuning/scale_db.hpp"

namespace qlr {

namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

/// The fingerprint's input, as bytes in a fixed order.
class FingerprintBytes {
 public:
  void byte(std::uint8_t b) { bytes_.push_back(b); }
  void flag(bool b) { byte(b ? 1 : 0); }
  // Least significant byte first, so the hashed bytes don't depend on the host's byte order.
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Hashes the bit pattern, not the value: an unchanged NaN gives the same bytes again, where
  // comparing doubles would report a change on every call.
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
  void optional_f64(const std::optional<double>& v) {
    flag(v.has_value());
    if (v) f64(*v);
  }
  // The presence flag and the length come before the characters, so an absent label differs from
  // an empty one and text can't run into the next field.
  void optional_text(const std::optional<std::string>& t) {
    flag(t.has_value());
    if (!t) return;
    u64(t->size());
    bytes_.insert(bytes_.end(), t->begin(), t->end());
  }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

bool tables_equal(const KeyTable& a, const KeyTable& b) {
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) {
    if (a[k] == b[k]) continue;
    // NaN never compares equal; infinities only to themselves (above).
    if (!(std::fabs(a[k] - b[k]) <= 1e-9 * std::max(std::fabs(a[k]), std::fabs(b[k])))) return false;
  }
  return true;
}

bool quick_fixed(const OscConfig& osc) { return osc.fixed && osc.frequency_override.has_value(); }

std::optional<std::uint64_t> meta_part(const GuiState& state, const LiveTableInfo& table) {
  if (!state.tuning_with_meta) return std::nullopt;
  return table.meta_count;
}

}  // namespace

std::uint64_t siphash(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds,
                      int d_rounds) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  const std::size_t n = bytes.size();
  // Whole 8-byte words go through the loop and the rest into the last word. With 10 bytes, whole
  // is 8, bytes 8 and 9 fill the low 16 bits of last, and the length 10 sits in its top byte.
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= static_cast<std::uint64_t>(bytes[i + b]) << (8 * b);
    s.v3 ^= m;
    for (int r = 0; r < c_rounds; ++r) s.round();
    s.v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (std::size_t i = whole; i < n; ++i) last |= static_cast<std::uint64_t>(bytes[i]) << (8 * (i - whole));
  s.v3 ^= last;
  for (int r = 0; r < c_rounds; ++r) s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  for (int r = 0; r < d_rounds; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

bool has_meta_frequency_overrides(const CustomKeys& keys) {
  for (const auto& [key, set] : keys) {
    for (const OscConfig& osc : set) {
      if (osc.frequency_override) return true;
    }
  }
  return false;
}

std::uint64_t meta_frequency_count(const CustomKeys& keys, std::size_t osc) {
  std::uint64_t n = 0;
  for (const auto& [key, set] : keys) {
    if (key < KEY_TABLE_SIZE && set[osc].frequency_override) ++n;
  }
  return n;
}

KeyTable sounding_key_table(const GuiState& state, std::size_t osc) {
  const KeyTable& bare = state.patch.tuning[osc];
  if (!state.tuning_with_meta) return bare;
  KeyTable out = bare;
  const OscConfig& quick = state.patch.quick[osc];
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) {
    // A META entry shields its key from the QUICK fixed frequency even when it sets no frequency
    // itself. With QUICK fixed at 100 Hz, a key with such an entry keeps its bare value, and a key
    // without an entry gets 100.
    if (const OscSet* entry = custom_key_lookup(state.patch.custom_keys, static_cast<std::uint8_t>(k))) {
      if ((*entry)[osc].frequency_override) out[k] = *(*entry)[osc].frequency_override;
    } else if (quick_fixed(quick)) {
      out[k] = *quick.frequency_override;
    }
  }
  return out;
}

std::vector<LiveTableInfo> build_live_tables(const GuiState& state) {
  std::vector<LiveTableInfo> list;
  // Oscillators are taken in ascending order, which orders the records by their lowest oscillator.
  // If 0, 2 and 3 match and 1 differs, the list holds the masks 13 and 2. Later members are
  // compared with the first one's table, which the record keeps.
  for (std::size_t o = 0; o < OSC_COUNT; ++o) {
    const KeyTable table = sounding_key_table(state, o);
    bool merged = false;
    for (LiveTableInfo& record : list) {
      if (tables_equal(record.table, table)) {
        record.source_oscs = static_cast<std::uint8_t>(record.source_oscs | (1u << o));
        merged = true;
        break;
      }
    }
    if (!merged) {
      LiveTableInfo record;
      record.table = table;
      record.source_oscs = static_cast<std::uint8_t>(1u << o);
      list.push_back(std::move(record));
    }
  }
  const std::uint8_t root = state.tuning_reference_key;
  for (LiveTableInfo& record : list) {
    const std::vector<std::size_t> oscs = set_bits_to_indices(record.source_oscs, 0, OSC_COUNT);
    std::vector<std::string> labels;
    for (std::size_t o : oscs) {
      if (state.patch.tuning_label[o]) labels.push_back(*state.patch.tuning_label[o]);
    }
    if (!labels.empty()) {
      record.label = labels.front();
    } else {
      // An unlabelled table is matched at the frequency it plays on the root key itself, so the
      // typed root frequency has no say here. root indexes the table directly and must be a valid
      // key.
      record.label = identify_builtin_table(record.table, root, record.table[root]).value_or("Custom");
    }
    for (std::size_t i = 1; i < labels.size(); ++i) {
      if (labels[i] == record.label) continue;
      if (std::find(record.aliases.begin(), record.aliases.end(), labels[i]) != record.aliases.end()) continue;
      record.aliases.push_back(labels[i]);
    }
    for (std::size_t o : oscs) {
      // The largest count among the sharing oscillators, not their sum: counts of 3 and 5 give 5.
      // It is filled in with META off too.
      record.meta_count = std::max(record.meta_count, meta_frequency_count(state.patch.custom_keys, o));
    }
    for (std::size_t o : oscs) {
      if (quick_fixed(state.patch.quick[o])) {
        record.fixed = true;
        record.fixed_hz = *state.patch.quick[o].frequency_override;
        break;
      }
    }
    record.shape = analyse_key_table(record.table);
    // The sounding table doesn't repeat; if a bare table under it does, the overlay is what broke
    // the period.
    if (state.tuning_with_meta && std::holds_alternative<KeyTableShape::Aperiodic>(record.shape.value)) {
      for (std::size_t o : oscs) {
        if (std::holds_alternative<KeyTableShape::Periodic>(analyse_key_table(state.patch.tuning[o]).value)) {
          record.periodic_without_meta = true;
          break;
        }
      }
    }
  }
  return list;
}

// Whatever build_live_tables reads from the state must be fed in here too, or the cached list goes
// stale when only that input changes.
std::uint64_t live_tables_fingerprint(const GuiState& state) {
  FingerprintBytes in;
  in.flag(state.tuning_with_meta);
  in.byte(state.tuning_reference_key);
  in.f64(state.tuning_reference_hz);
  for (std::size_t o = 0; o < OSC_COUNT; ++o) {
    for (double v : state.patch.tuning[o]) in.f64(v);
    in.optional_text(state.patch.tuning_label[o]);
    in.flag(state.patch.quick[o].fixed);
    in.optional_f64(state.patch.quick[o].frequency_override);
  }
  for (const auto& [key, set] : state.patch.custom_keys) {
    in.byte(key);
    for (const OscConfig& osc : set) in.optional_f64(osc.frequency_override);
  }
  return siphash(in.bytes(), 0, 0, 1, 3);
}

const std::vector<LiveTableInfo>& live_tables(GuiState& state) {
  TuningPageState& page = tuning_page_state(state);
  const std::uint64_t fingerprint = live_tables_fingerprint(state);
  if (!page.live_tables || fingerprint != page.live_tables_fingerprint) {
    // Assigning replaces the list, so references to records from an earlier call must not be used
    // after it.
    page.live_tables = build_live_tables(state);
    page.live_tables_fingerprint = fingerprint;
  }
  return *page.live_tables;
}

std::string osc_table_name(const GuiState& state, std::size_t osc) {
  if (state.patch.tuning_label[osc]) return *state.patch.tuning_label[osc];
  // Matched at the typed root frequency, unlike the records above, which use the frequency the
  // table plays at the root.
  return identify_builtin_table(state.patch.tuning[osc], state.tuning_reference_key, state.tuning_reference_hz)
      .value_or("Custom");
}

void open_live_table_in_composer(GuiState& state, const LiveTableInfo& table) {
  const auto* periodic = std::get_if<KeyTableShape::Periodic>(&table.shape.value);
  if (!periodic) return;
  TuningPageState& page = tuning_page_state(state);
  const std::uint32_t p = periodic->period;
  const std::uint8_t r = state.tuning_reference_key;
  const double x = table.table[r];
  state.composer_open = true;
  page.composer_target.reset();
  page.composer_name = table.label + " viva";
  page.composer_story = live_table_description(table.source_oscs, r, x, meta_part(state, table));
  page.composer_degrees.clear();
  if (p > 0 && p < KEY_TABLE_SIZE) {
    const std::uint8_t start = period_start_key(r, p);
    page.composer_degrees = observed_degrees(table.table, start, table.table[start], 1, p);
  }
  state.tuning_reference_hz = x;
}

void partial_octave_draft(GuiState& state, const LiveTableInfo& table) {
  // Twelve keys above the root must still be on the keyboard: 115 + 12 = 127. A root of 120
  // becomes 115, and that key is written back to the state below.
  const std::uint8_t r = std::min<std::uint8_t>(state.tuning_reference_key, 115);
  const double f = table.table[r];
  // Checked before the first write, so a refused table leaves the draft and the root as they were.
  if (!std::isfinite(f) || !(f > 0)) return;
  TuningPageState& page = tuning_page_state(state);
  state.composer_open = true;
  page.composer_target.reset();
  page.composer_name = "~" + table.label + " viva";
  page.composer_story = "PARTIAL: octave from root, remaining keys dropped \u2014 " +
                        live_table_description(table.source_oscs, r, f, meta_part(state, table));
  page.composer_degrees = observed_degrees(table.table, r, f, 1, 12);
  state.tuning_reference_key = r;
  state.tuning_reference_hz = f;
}

}  // namespace qlr
