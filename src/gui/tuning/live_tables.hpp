#pragma once
// The live tables: the distinct 128-key tables the four oscillators play now, as the tuning page shows
// them, with their names, analysis, META counts and fixed frequencies; the fingerprint of everything
// they are built from (SipHash-1-3), so that the analysis runs only after a change; and the two
// composer drafts made from a live table.
//
// The builders are pure over the editor state; `live_tables` keeps the cache. [main-thread]

#include <cstdint>
#include <span>
#include <vector>

#include "gui/state/gui_state.hpp"
#include "gui/tuning/tuning_state.hpp"

namespace qlr {

/// SipHash with c compression and d finalisation rounds over the bytes, keyed by k0 and k1.
std::uint64_t siphash(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds,
                      int d_rounds);

/// The table oscillator `osc` sounds: its bare table, or with `with_meta` the META frequency
/// overrides and the QUICK fixed frequency laid over it.
KeyTable sounding_key_table(const GuiState& state, std::size_t osc);

/// One to four records, by the lowest oscillator playing each; tables equal within 1e-9 merge.
std::vector<LiveTableInfo> build_live_tables(const GuiState& state);

/// SipHash-1-3 (keys 0, 0) of with_meta, the root, the four tables, labels and fixed frequencies, and
/// the META frequency overrides.
std::uint64_t live_tables_fingerprint(const GuiState& state);

/// The cached list, rebuilt first when its fingerprint changed.
const std::vector<LiveTableInfo>& live_tables(GuiState& state);

/// Whether some META key overrides some oscillator's frequency.
bool has_meta_frequency_overrides(const CustomKeys& keys);

/// The number of META keys overriding oscillator `osc`'s frequency.
std::uint64_t meta_frequency_count(const CustomKeys& keys, std::size_t osc);

/// The name an oscillator's own table goes by: its label, a built-in scale laid from the root, or
/// "Custom".
std::string osc_table_name(const GuiState& state, std::size_t osc);

/// The composer on one period of a repeating live table, measured from the root; nothing otherwise.
void open_live_table_in_composer(GuiState& state, const LiveTableInfo& table);

/// The composer on the twelve keys above the root (moved down to 115 at most) of any live table;
/// nothing when the root key's frequency is not a finite number above 0.
void partial_octave_draft(GuiState& state, const LiveTableInfo& table);

}  // namespace qlr
