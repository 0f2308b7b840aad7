// The chrome's rules without a window: meter scale and colour, the margin inscription, the tour card's
// strip, the die's candidates, the drawers' collapse/expand-all, name cleaning, the options pages and
// the full-screen steps.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/standalone_mode.hpp"
#include "files/presets/library_listing.hpp"
#include "gui/shell/chrome_rules.hpp"

namespace qlr {
namespace {

// The bar spans -60 dB to +6 dB, so a linear level maps to (20 * log10(level) + 60) / 66, held
// within 0 and 1: 0.1 is -20 dB and fills 40 / 66, about 0.61.
TEST(Meter, LevelToFractionAndColour) {
  struct Case {
    float level;
    float fraction;
    int slot;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Zero, negative, NaN and infinite levels must all give an empty bar; +inf does not read as a
  // full one.
  const Case cases[] = {
      {0.0f, 0.0f, 7},
      {0.001f, 0.0f, 7},  // -60 dB
      {-1.0f, 0.0f, 7},
      {std::nanf(""), 0.0f, 7},
      {inf, 0.0f, 7},
      {-inf, 0.0f, 7},
      {1.0f, 60.0f / 66.0f, 11},  // 0 dBFS is above 0.85 of the scale: red
      {1.2f, (20.0f * std::log10(1.2f) + 60.0f) / 66.0f, 11},
      {2.0f, 1.0f, 11},  // +6 dB fills the bar
      {10.0f, 1.0f, 11},
      {0.1f, 40.0f / 66.0f, 7},
  };
  for (const Case& c : cases) {
    const float k = meter_fraction(c.level);
    EXPECT_NEAR(k, c.fraction, 1e-3f) << c.level;
    EXPECT_EQ(meter_slot(k, false), c.slot) << c.level;
    EXPECT_EQ(meter_slot(k, true), 14) << c.level;
  }
  // The limit is exclusive: 0.85 itself keeps the normal colour, and the next float above it turns
  // red.
  EXPECT_EQ(meter_slot(0.85f, false), 7);
  EXPECT_EQ(meter_slot(std::nextafter(0.85f, 1.0f), false), 11);
}

TEST(MarginInscription, DeterministicSeededAndCutShort) {
  const ImRect margin(ImVec2(0, 0), ImVec2(22, 700));
  const auto a = inscription_marks(margin, 11);
  ASSERT_FALSE(a.empty());
  const auto same = inscription_marks(margin, 11);
  // Fatal because the loop below indexes both lists by the size of the first.
  ASSERT_EQ(a.size(), same.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].a.x, same[i].a.x);
    EXPECT_EQ(a[i].b.y, same[i].b.y);
  }
  // Both margins open with a seal centred 8 below the writing's start on the centre line.
  for (uint32_t seed : {kLeftMarginSeed, kRightMarginSeed}) {
    const auto marks = inscription_marks(margin, seed);
    ASSERT_FALSE(marks.empty());
    EXPECT_TRUE(marks[0].seal) << seed;
    // 11 is half the 22 px width; 34 is the writing's start at 26 plus the 8.
    EXPECT_FLOAT_EQ(marks[0].a.x, 11.0f);
    EXPECT_FLOAT_EQ(marks[0].a.y, 34.0f);
  }
  EXPECT_NE(inscription_marks(margin, 11).size(), inscription_marks(margin, 97).size());
  // Seed 0 is seed 1.
  const auto zero = inscription_marks(margin, 0), one = inscription_marks(margin, 1);
  ASSERT_EQ(zero.size(), one.size());
  for (size_t i = 0; i < zero.size(); ++i) EXPECT_EQ(zero[i].a.y, one[i].a.y);
  // Too short for any writing: 56 px shows nothing, 57 px starts.
  EXPECT_TRUE(inscription_marks(ImRect(ImVec2(0, 0), ImVec2(22, 56)), 11).empty());
  EXPECT_FALSE(inscription_marks(ImRect(ImVec2(0, 0), ImVec2(22, 57)), 11).empty());
  // Strokes stay between the margin's insets and within the row strengths.
  for (const auto& m : a) {
    // Seals are skipped; the bounds below are for strokes, which keep 5 px from each edge: 5 to 22
    // - 5 = 17.
    if (m.seal) continue;
    EXPECT_GE(m.a.x, 5.0f);
    EXPECT_LE(m.b.x, 17.0f);
    EXPECT_GE(m.strength, 0.16f);
    EXPECT_LE(m.strength, 0.34f);
  }
}

TEST(TourCard, StripPulseDotsAndLabels) {
  // A step lasts 12 s, so 6 s is half; times outside the step are held to 0 and 1.
  EXPECT_FLOAT_EQ(tour_progress(0.0), 0.0f);
  EXPECT_FLOAT_EQ(tour_progress(6.0), 0.5f);
  EXPECT_FLOAT_EQ(tour_progress(30.0), 1.0f);
  EXPECT_FLOAT_EQ(tour_progress(-1.0), 0.0f);
  EXPECT_FLOAT_EQ(tour_pulse(true, 1.234), 0.25f);
  for (double now : {0.0, 0.7, 1.4, 100.0}) {
    const float u = tour_pulse(false, now);
    EXPECT_GE(u, 0.25f);
    EXPECT_LE(u, 0.60f + 1e-6f);
  }
  // At time 0 the pulse is in the middle of its range: (0.25 + 0.60) / 2 = 0.425.
  EXPECT_FLOAT_EQ(tour_pulse(false, 0.0), 0.425f);
  // The dot comes first, the current step second: current, passed and coming dots each get their
  // own look.
  EXPECT_EQ(tour_dot_colour(2, 2).slot, 4);
  EXPECT_FLOAT_EQ(tour_dot_colour(1, 2).factor, 0.45f);
  EXPECT_EQ(tour_dot_colour(3, 2).slot, 14);
  // The label names what a press will do, not the present state.
  EXPECT_EQ(tour_pause_label(false), "\u23f8 PAUSE");
  EXPECT_EQ(tour_pause_label(true), "\u25b6 RESUME");
  EXPECT_EQ(tour_next_label(3), "NEXT");
  EXPECT_EQ(tour_next_label(4), "FINISH");
}

// Each node sits directly under /P whatever its parent, so paths do not mirror the nesting; the
// test compares file names only.
files::PresetFolderNode folder(std::string name, std::vector<std::string> files,
                               std::vector<files::PresetFolderNode> children = {}) {
  files::PresetFolderNode n;
  // Must come before the move below, which leaves name unspecified; the preset paths build on this
  // one.
  n.path = "/P/" + name;
  n.name = std::move(name);
  for (std::string& f : files) n.presets.push_back({f, n.path / f});
  n.children = std::move(children);
  return n;
}

TEST(DiePick, SignedFoldersFirstElseTheWholeTree) {
  files::PresetFolderNode root = folder("", {"root.qlr2"});
  root.children = {folder("Mine", {"a.qlr2"}),
                   folder("talven", {"t1.qlr2"}, {folder("deep", {"t2.QLJ"})}),
                   folder("\u2605 Stars", {"s.qlr2"}),
                   folder("TALVENX", {"x.qlr2"})};
  // Folder names match whole and without regard to case, or by a leading star: talven counts,
  // TALVENX does not. Once a folder matches, its subfolders come along, while the root's own file
  // and Mine drop out.
  const auto picks = die_pick_candidates(root);
  ASSERT_EQ(picks.size(), 3u);
  EXPECT_EQ(picks[0].first.filename(), "t1.qlr2");
  EXPECT_EQ(picks[1].first.filename(), "t2.QLJ");
  EXPECT_EQ(picks[1].second, 1);  // previous-version, capital extension
  EXPECT_EQ(picks[2].first.filename(), "s.qlr2");

  // Removes children 1 and 2, talven and the star folder, as the range's end is exclusive. No
  // signed folder is left, so the pick falls back to the whole tree.
  root.children.erase(root.children.begin() + 1, root.children.begin() + 3);
  const auto any = die_pick_candidates(root);
  ASSERT_EQ(any.size(), 3u);  // root's own file first, then the folders
  EXPECT_EQ(any[0].first.filename(), "root.qlr2");
  EXPECT_TRUE(die_pick_candidates(files::PresetFolderNode{}).empty());

  for (std::string_view name : {"BASKOLE", "Solvanthe", "\u2605"}) EXPECT_TRUE(signed_collection_folder(name));
  // Rejected are an empty name, the first two of the star's three UTF-8 bytes, a name one letter
  // short, and a star that does not lead.
  for (std::string_view name : {"", "\xe2\x98", "SOLVANTH", "x\u2605"}) EXPECT_FALSE(signed_collection_folder(name));
}

// Arguments are the group's bits, the pinned bits, the saved flags and whether to expand. The
// group's unpinned bits are set or cleared; the rest of the saved flags pass through.
TEST(Drawers, CollapseAndExpandAllLeavePinnedAndOtherGroupAlone) {
  const DrawerFlags reverb = 1024;
  // Pinned REVERB, saved closed: collapse all keeps it closed in the file, expand leaves it as saved.
  EXPECT_EQ(drawer_all_after(kFxRackMask, reverb, 256 | 512 | 1 | 2, false), 1u | 2u);
  EXPECT_EQ(drawer_all_after(kFxRackMask, reverb, 0, true), kFxRackMask & ~reverb);
  // Pinned and saved open: collapse keeps the saved bit.
  EXPECT_EQ(drawer_all_after(kFxRackMask, reverb, reverb | 256, false), reverb);
  // The oscillator buttons never touch effect bits and back.
  EXPECT_EQ(drawer_all_after(kOscDrawerMask, 0, 0x3F00, true), 0x3F00u | 127u);
  EXPECT_EQ(drawer_all_after(kOscDrawerMask, 0, 0x3F7F, false), 0x3F00u);
  // Expand on an open group is no change (nothing to save).
  EXPECT_EQ(drawer_all_after(kOscDrawerMask, 0, 127, true), 127u);

  // A pinned section shows open although its saved bit is clear, so the screen and the saved flags
  // can differ.
  EXPECT_TRUE(section_shown_open(reverb, reverb, 0));
  EXPECT_EQ(section_after_frame(reverb, reverb, 0, false), 0u);
  EXPECT_EQ(section_after_frame(4, 0, 0, true), 4u);
  // Closing clears bit 4 alone: 6 is 4 + 2, so 2 remains.
  EXPECT_EQ(section_after_frame(4, 0, 6, false), 2u);
}

TEST(Names, ReplaceCharsKeepsCharacterCount) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"a/b\\c:d", "a-b-c-d"},
      {"", ""},
      {"\u00e9t\u00e9/\u2605", "\u00e9t\u00e9-\u2605"},
      {"//", "--"},
      {"plain name", "plain name"},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_chars(c.in, kFileNameChars), c.out) << c.in;
  // The star is three bytes in UTF-8 yet becomes one dash, so replacement goes by code point, not
  // by byte.
  EXPECT_EQ(replace_chars("x\u2605y", {U'\u2605', U'/', U':'}), "x-y");
}

TEST(OptionsPages, AudioPageNeedsTheVariableAndTheStandalone) {
  const EnvLookup set = [](std::string_view n) -> std::optional<std::string> {
    if (n == "QLR2_STANDALONE") return "1";
    return std::nullopt;
  };
  // The variable is set here, but to a byte that is not valid UTF-8; that does not open the page.
  const EnvLookup bad = [](std::string_view) -> std::optional<std::string> { return "\xff"; };
  const EnvLookup none = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  core::set_standalone_mode(false);
  EXPECT_FALSE(audio_page_available(set));  // a host that inherited the variable
  core::set_standalone_mode(true);
  EXPECT_TRUE(audio_page_available(set));
  EXPECT_FALSE(audio_page_available(bad));
  EXPECT_FALSE(audio_page_available(none));
  // The mode outlives this test, so it is put back for whatever runs next in the process. The
  // checks above are EXPECT, so a failure still reaches this line.
  core::set_standalone_mode(false);

  EXPECT_TRUE(options_action_saves(OptionsAction::ChipOrCheckbox));
  EXPECT_TRUE(options_action_saves(OptionsAction::FadeSliderEnd));
  // Steps of the fade slider do not save, its end does, so a drag saves once.
  EXPECT_FALSE(options_action_saves(OptionsAction::FadeSliderStep));
  EXPECT_TRUE(options_action_saves(OptionsAction::DeviceCombo));
  for (OptionsAction a : {OptionsAction::VisualRow, OptionsAction::OpenCloseOrTab, OptionsAction::ReplayTour,
                          OptionsAction::CheckNow}) {
    EXPECT_FALSE(options_action_saves(a));
  }
}

TEST(Fullscreen, StepsWithAndWithoutWindowManager) {
  using platform::fullscreen_step, platform::FullscreenStep, platform::WindowBox;
  // The first argument says whether a window manager runs, the second is the box saved before
  // covering the screen; a saved box decides first.
  EXPECT_EQ(fullscreen_step(true, std::nullopt), FullscreenStep::AskWindowManager);
  EXPECT_EQ(fullscreen_step(false, std::nullopt), FullscreenStep::Cover);
  EXPECT_EQ(fullscreen_step(false, WindowBox{1, 2, 3, 4}), FullscreenStep::Restore);
  // A box saved while no manager ran is restored even if one has started since.
  EXPECT_EQ(fullscreen_step(true, WindowBox{1, 2, 3, 4}), FullscreenStep::Restore);
}

TEST(HeaderRules, TempoDragSaveTextAndSymbolTurn) {
  // Each pixel is 0.3 BPM, with up counted as right: 120 + (100 - 0) * 0.3 = 150. The result is
  // held within 20 and 300.
  EXPECT_FLOAT_EQ(tempo_after_drag(120.0f, 100.0f, 0.0f), 150.0f);
  EXPECT_FLOAT_EQ(tempo_after_drag(120.0f, 50.0f, 50.0f), 120.0f);  // right and down cancel
  EXPECT_FLOAT_EQ(tempo_after_drag(120.0f, 0.0f, -10.0f), 123.0f);  // up raises
  EXPECT_FLOAT_EQ(tempo_after_drag(290.0f, 1000.0f, 0.0f), 300.0f);
  EXPECT_FLOAT_EQ(tempo_after_drag(25.0f, -1000.0f, 0.0f), 20.0f);
  EXPECT_EQ(tempo_text(120.0f), "120.00");
  EXPECT_EQ(tempo_text(99.5f), "99.50");
  EXPECT_EQ(tempo_text(20.05f), "20.05");

  EXPECT_EQ(save_hover_text(std::nullopt, ""), "Save as a new preset\u2026 (\u2318S)");
  // A previous-version file is not overwritten, so its hover text is the same as with no file at
  // all.
  EXPECT_EQ(save_hover_text(std::filesystem::path("/p/Old.QLJ"), "Old"), "Save as a new preset\u2026 (\u2318S)");
  EXPECT_EQ(save_hover_text(std::filesystem::path("/p/Mine.qlr2"), "Mine"), "Overwrites \"Mine\" (\u2318S)");

  EXPECT_FLOAT_EQ(symbol_turn(0.0), 0.0f);
  EXPECT_FLOAT_EQ(symbol_turn(60.0), 0.25f);
  // A full turn takes 240 s and whole turns drop out: 840 / 240 = 3.5, which leaves 0.5.
  EXPECT_NEAR(symbol_turn(240.0 * 3 + 120.0), 0.5f, 1e-6f);
}

TEST(MasterRules, LimitStatesAndMetaTitle) {
  // Switched off, the look ignores the reduction: 5 dB still gives no fill.
  const LimitLook off = limit_look(false, 5.0f);
  EXPECT_EQ(off.text_slot, 14);
  EXPECT_EQ(off.fill_factor, 0.0f);
  const LimitLook idle = limit_look(true, 0.5f);
  EXPECT_EQ(idle.text_slot, 4);
  EXPECT_FLOAT_EQ(idle.stroke_factor, 0.6f);
  EXPECT_TRUE(idle.hover.starts_with("Output limiter ON: keeps"));
  const LimitLook busy = limit_look(true, 3.0f);
  EXPECT_EQ(busy.text_slot, 8);
  EXPECT_FLOAT_EQ(busy.fill_factor, 0.225f);
  EXPECT_EQ(busy.hover, "Output limiter ON \u2014 reducing peaks by 3.0 dB to keep the output under 0 dBFS.");
  // The fill stops growing at 0.35, however large the reduction.
  EXPECT_FLOAT_EQ(limit_look(true, 60.0f).fill_factor, 0.35f);

  EXPECT_EQ(midi_key_name(0), "C-1");
  EXPECT_EQ(midi_key_name(60), "C4");
  // The octave is key / 12 - 1 and the remainder picks the note: 127 is 10 * 12 + 7, so G in
  // octave 9.
  EXPECT_EQ(midi_key_name(127), "G9");
  EXPECT_EQ(osc_cards_title(true, 61), "Divuver \u00b7 Synthesis  [META: C#4]");
  // With the flag false the key is ignored and the title carries no META tag.
  EXPECT_EQ(osc_cards_title(false, 61), "Divuver \u00b7 Synthesis");
}

}  // namespace
}  // namespace qlr
