// The editor frame's own rules, without a window: the status line and bounce texts,
// the tour, the demonstration switches, the preset listing helpers, the letter piano and the undo
// history.

#include <gtest/gtest.h>

#include <map>

#include "gui/shell/demo_switches.hpp"
#include "gui/shell/preset_listing.hpp"
#include "gui/shell/qwerty_piano.hpp"
#include "gui/shell/tour.hpp"
#include "gui/state/floating_frames.hpp"
#include "gui/state/status_line.hpp"
#include "gui/state/undo_history.hpp"

namespace qlr {
namespace {

using std::filesystem::path;

TEST(StatusLine, TextsLastSixSecondsAndANewOneRestartsTheTime) {
  std::optional<StatusLine> line;
  // The pending text works as an inbox: the frame moves it into the line and empties it, so a text
  // is taken up once and its time runs from that frame.
  std::optional<std::string> pending = "first";
  EXPECT_TRUE(status_line_frame(line, pending, 0.0));
  EXPECT_FALSE(pending);
  EXPECT_TRUE(status_line_frame(line, pending, 6.0)) << "still shown at 6.0 s";
  EXPECT_FALSE(status_line_frame(line, pending, 6.01));
  EXPECT_FALSE(line);

  pending = "a";
  status_line_frame(line, pending, 0.0);
  pending = "b";
  // "b" replaces "a" at 5.0, so its six seconds end at 11.0, still included. Had the time of "a"
  // been kept, the line would have gone after 6.0.
  status_line_frame(line, pending, 5.0);
  EXPECT_TRUE(status_line_frame(line, pending, 11.0));
  EXPECT_EQ(line->text, "b");
  EXPECT_FALSE(status_line_frame(line, pending, 11.05));
}

TEST(StatusLine, BounceTexts) {
  using K = BounceOutcome::Kind;
  // The two sizes are the one written and the one asked for; the encoder remark appears only when
  // they differ. A path without a file name, or with a name that is not valid UTF-8 such as the
  // byte ff, falls back to "saved".
  const std::pair<BounceOutcome, std::string> cases[] = {
      {{K::Done, "/t/take.mp4", 2048, 2048}, "BOUNCE complete ✓  ·  take.mp4"},
      {{K::Done, "/t/take.mp4", 1024, 2048},
       "BOUNCE complete ✓  ·  take.mp4  ·  1024²: this computer's video encoder refused 2048²"},
      {{K::Done, "/", 1024, 1024}, "BOUNCE complete ✓  ·  saved"},
      {{K::Done, "/t/\xff.mp4", 1024, 1024}, "BOUNCE complete ✓  ·  saved"},
      {{.kind = K::Failed, .error = "disk full"}, "BOUNCE failed — disk full"},
      {{.kind = K::Cancelled}, "BOUNCE cancelled"},
  };
  for (const auto& [outcome, text] : cases) EXPECT_EQ(bounce_message(outcome), text);
}

// The clock works on these fields directly, so what one frame changes is there for the next. Time
// is added before the clicks and goals are judged, so a step whose twelfth second falls in this
// frame ends in this frame. The result is the lever position the tour asks for, or nothing when it
// asks for none.
struct TourFixture {
  uint8_t state = TOUR_RUNNING, step = 0;
  double elapsed = 0.0, last = 0.0;
  TourClock clock() { return {state, step, elapsed, last}; }
  std::optional<bool> frame(double now, bool fixed, TourClicks clicks = {}) {
    tour_tick(clock(), now);
    return tour_advance(clock(), clicks, fixed);
  }
};

TEST(Tour, StepsWaitForTheLeverOrTwelveSecondsOfRunningTime) {
  TourFixture t;
  for (double now = 0; now < 30; now += 1) t.frame(now, false);
  EXPECT_EQ(t.step, 0) << "step I waits while the lever is on KEYS";
  t.frame(30, true);
  EXPECT_EQ(t.step, 1);
  // Step II: 8 s, pause, a long wait, resume: done 4 s later.
  t.frame(38, true);
  t.frame(38, true, {.pause = true});
  EXPECT_EQ(t.state, TOUR_PAUSED);
  // The 62 seconds between pause and resume count for nothing: 8 s before the pause and 3.9 s
  // after the resume make 11.9 at 103.9, and the twelfth second is complete at 104.
  t.frame(100, true);
  t.frame(100, true, {.pause = true});
  EXPECT_EQ(t.step, 1);
  t.frame(103.9, true);
  EXPECT_EQ(t.step, 1);
  t.frame(104, true);
  EXPECT_EQ(t.step, 2);
  // NEXT on step III with the lever on FIXED asks for KEYS and advances.
  EXPECT_EQ(t.frame(104.1, true, {.next = true}), false);
  EXPECT_EQ(t.step, 3);
  EXPECT_EQ(t.frame(104.2, false, {.next = true}), std::nullopt) << "a step that waits for nothing";
  EXPECT_EQ(t.step, 4);
  // Step V began at 104.2, so its twelve seconds are over at 116.2. As no step follows, finishing
  // it turns the tour off.
  t.frame(116.2, false);
  EXPECT_EQ(t.state, TOUR_OFF) << "step V ends after 12 s";

  TourFixture e;
  e.step = 2;
  e.frame(1, true, {.escape = true});
  EXPECT_EQ(e.state, TOUR_OFF);
  TourFixture c;
  c.frame(1, false, {.next = true, .close = true});
  EXPECT_EQ(c.state, TOUR_OFF);
  EXPECT_EQ(c.step, 0) << "close wins over next";
  // There are five steps, so index 9 is past the end and gives the last one's data.
  EXPECT_EQ(tour_step_data(9).title, "V · THE LIBRARY");
}

TEST(Tour, APauseOrResumeClickedAsTheGoalIsMetActsOnTheRunStateTheFrameBeganWith) {
  // PAUSE in the frame step I's lever goal is met: the step still moves on, and rests on step II.
  TourFixture p;
  p.frame(1, false);
  // Both things happen in one frame: the goal is judged by the running state the frame began with,
  // and the pause is then kept for the new step, whose time starts at zero.
  p.frame(2, true, {.pause = true});
  EXPECT_EQ(p.step, 1);
  EXPECT_EQ(p.state, TOUR_PAUSED);
  EXPECT_EQ(p.elapsed, 0.0);
  p.frame(40, true);
  EXPECT_EQ(p.step, 1) << "paused on step II: its twelve seconds do not run";
  EXPECT_EQ(p.elapsed, 0.0);

  // The lever flipped while paused meets the goal; RESUME does not jump in its own frame, the next does.
  TourFixture r;
  r.frame(1, false, {.pause = true});
  r.frame(2, true);
  EXPECT_EQ(r.step, 0) << "a met goal does not advance a paused tour";
  // The frame began paused, so the click only changes the state back to running. The goal is still
  // met one frame later, and that frame, which begins running, moves on.
  r.frame(3, true, {.pause = true});
  EXPECT_EQ(r.state, TOUR_RUNNING);
  EXPECT_EQ(r.step, 0) << "RESUME on a met goal moved on in the same frame";
  r.frame(4, true);
  EXPECT_EQ(r.step, 1);
}

TEST(Tour, CardSitsBesideTheSpotlightAndInsideTheWindow) {
  const ImRect w(0, 0, 1200, 800);
  struct Case {
    ImRect window;
    std::optional<ImRect> spot;
    ImVec2 at;
  };
  // The spotlight is first grown by 6 on each side. In the first row its bottom edge becomes 46,
  // plus 16 gives y 62, and its centre 600 minus 160 gives x 440. In the last row the right side
  // has 324 free against 284 on the left; 856 plus 16 would be 872, but the framed card must end
  // 12 before 1180, so x is held at 824.
  const Case cases[] = {
      {w, ImRect(500, 10, 700, 40), ImVec2(440, 62)},       // upper half: 16 below the grown spot
      {w, ImRect(500, 700, 700, 740), ImVec2(440, 504)},    // lower half: 190 above it
      {w, ImRect(0, 10, 40, 40), ImVec2(12, 62)},           // clamped to the left margin
      {w, ImRect(1150, 760, 1190, 790), ImVec2(844, 564)},  // the framed card (344) 12 from the right; above
      {w, std::nullopt, ImVec2(440, 310)},
      // Too small for the card: the upper (top-left) margin holds, whatever the spotlight.
      {ImRect(0, 0, 300, 150), ImRect(200, 100, 260, 140), ImVec2(12, 12)},
      {ImRect(0, 0, 300, 150), ImRect(0, 0, 10, 10), ImVec2(12, 12)},
      // A spotlight too tall for the card above or below it (the canvas): beside it, on the side with
      // more room, centred on it; partly over it when neither side holds the whole card.
      {w, ImRect(560, 150, 1000, 660), ImVec2(194, 310)},
      {w, ImRect(200, 150, 640, 660), ImVec2(662, 310)},
      {ImRect(0, 0, 1180, 760), ImRect(290, 150, 850, 660), ImVec2(824, 310)},
  };
  for (const Case& c : cases) {
    const ImVec2 p = tour_card_position(c.window, c.spot);
    EXPECT_FLOAT_EQ(p.x, c.at.x);
    EXPECT_FLOAT_EQ(p.y, c.at.y);
  }
  // The parts come as above, below, left and right of the grown spotlight, which here spans -26 to
  // 56 across and 94 to 206 down. A spotlight partly outside the window must leave an empty part,
  // not one of negative width.
  const auto parts = tour_dim_parts(w, tour_spot_frame(ImRect(-20, 100, 50, 200)));
  EXPECT_EQ(parts[0].Max.y, 94);
  EXPECT_EQ(parts[1].Min.y, 206);
  EXPECT_EQ(parts[2].GetWidth(), 0) << "the left part is clipped away";
  EXPECT_EQ(parts[3].Min.x, 56);
}

TEST(DemoSwitches, ForgeMetaShapeAndRotation) {
  using S = std::optional<std::string>;
  const StartDemo cure = start_demo_for(S("cure"), true);
  EXPECT_EQ(cure.forge_mode, 2);
  EXPECT_FALSE(cure.meta_demo);
  // An unknown word selects no forge mode, but it still counts as a set switch and so holds back
  // the META demonstration.
  const StartDemo storm = start_demo_for(S("storm"), true);
  EXPECT_EQ(storm.forge_mode, std::nullopt);
  EXPECT_FALSE(storm.meta_demo) << "the forge switch is set, so the META demonstration never runs";
  EXPECT_TRUE(start_demo_for(std::nullopt, true).meta_demo);
  EXPECT_EQ(start_demo_for(S("weave"), false).forge_mode, 0);
  EXPECT_EQ(start_demo_for(S("figure"), false).forge_mode, 1);

  // The match is case-sensitive: "Hex" is not "hex", and an unknown word still starts the
  // demonstration, with shape 0.
  EXPECT_EQ(shape_demo_for(S("Hex"), std::nullopt)->shape, 0);
  EXPECT_EQ(shape_demo_for(S("hex"), std::nullopt)->shape, 3);
  EXPECT_FALSE(shape_demo_for(std::nullopt, S("12.5"))) << "QLR2_ROT alone does nothing";
  const auto tri = shape_demo_for(S("tri"), S("12.5"));
  EXPECT_EQ(tri->shape, 4);
  EXPECT_EQ(tri->rotation, 12.5f);
  // A sign, a missing digit on one side of the point and a signed exponent are accepted. Spaces, a
  // decimal comma, and an exponent lacking its digits or the number before it refuse the whole
  // text, so no partly read value gets through.
  const std::pair<std::string, std::optional<float>> rot[] = {
      {"12.5", 12.5f}, {"+3", 3.0f}, {"-.5", -0.5f}, {"1e2", 100.0f}, {"7.", 7.0f}, {"1e+2", 100.0f},
      {" 2", std::nullopt}, {"", std::nullopt}, {"1,5", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt},
  };
  for (const auto& [text, value] : rot) EXPECT_EQ(plate_rotation_for(text), value) << text;
  // Not a number compares unequal even to itself, so it could not be checked by equality in the
  // table above.
  EXPECT_TRUE(std::isinf(*plate_rotation_for("-Infinity")));
  EXPECT_TRUE(std::isnan(*plate_rotation_for("NaN")));
}

// The listing helpers accept row and folder types that have these members, so the tests bring
// small ones of their own. The defaults allow a row to be written with just its name.
struct Row {
  std::string name;
  std::filesystem::path path = {};
  uint8_t flag = 0;
};
struct Folder {
  std::vector<Row> presets;
  std::vector<Folder> children;
};

TEST(PresetListing, TreeFilesComeDepthFirst) {
  // A folder's own files come before its children, and each child is finished before the next: c
  // and d precede e. The row with an empty path is listed too, with its flag.
  const Folder tree{{{"a", "a", 0}, {"b", "b", 1}},
                    {Folder{{{"c", "c", 0}}, {Folder{{{"d", "d", 0}}, {}}}}, Folder{{{"e", "", 2}}, {}}}};
  std::vector<TreeFile> out;
  collect_tree_files(Folder{}, out);
  EXPECT_TRUE(out.empty());
  collect_tree_files(tree, out);
  const std::vector<TreeFile> expected = {{"a", 0}, {"b", 1}, {"c", 0}, {"d", 0}, {"", 2}};
  EXPECT_EQ(out, expected);
  collect_tree_files(tree.children[1], out);
  EXPECT_EQ(out.size(), 6u) << "appended, never cleared";
}

TEST(PresetListing, GroupsSortByUpperCaseNameAndTextsSplitClean) {
  std::map<std::string, std::vector<Row>> groups;
  // Names are compared in upper case, and equal ones keep the order they came in: "alpha" stays
  // before "ALPHA", and "straße", which becomes "STRASSE", stays before "STRASSE". "strasse2" is
  // longer and follows both.
  groups["b"] = {{"alpha"}, {"Beta"}, {"ALPHA"}, {"straße"}, {"STRASSE"}, {"strasse2"}};
  groups["a"] = {};
  const auto sorted = sort_library_groups(groups);
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0].first, "a");
  EXPECT_TRUE(sorted[0].second.empty());
  std::vector<std::string> names;
  for (const Row& r : sorted[1].second) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "ALPHA", "Beta", "straße", "STRASSE", "strasse2"}));

  EXPECT_EQ(replace_path_chars("Pads: warm\\soft"), "Pads- warm-soft");
  EXPECT_EQ(collect_split_parts(" a ,, b,", ','), (std::vector<std::string>{"a", "b"}));
  // Split at the slash, each part is trimmed and cleaned. "a:b" becomes "a-b" and a lone backslash
  // becomes "-", while the parts "." and ".." are dropped, so no part can step to another folder.
  EXPECT_EQ(collect_clean_parts(" a:b / \\ /.. / . /c", '/'), (std::vector<std::string>{"a-b", "-", "c"}));
}

KeyEvent key(Key k, bool pressed, Modifiers m = {}, bool repeat = false) {
  return KeyEvent{.logical = k, .physical = k, .pressed = pressed, .repeat = repeat, .modifiers = m};
}

TEST(Shortcuts, AShortcutWithoutShiftAlsoTakesTheShiftedKey) {
  const Modifiers command_shift{.ctrl = true, .shift = true, .command = true};
  std::vector<KeyEvent> events = {key(Key::Z, true, command_shift)};
  EXPECT_FALSE(consume_key_press(events, Modifiers{.ctrl = true}, Key::Z)) << "ctrl alone is not command";
  // A successful match removes the event from the list, so this attempt works on a copy and leaves
  // the original for the next check.
  std::vector<KeyEvent> copy = events;
  EXPECT_TRUE(consume_key_press(copy, kCommand, Key::Z)) << "so the shifted form must go first";
  EXPECT_TRUE(consume_key_press(events, command_shift, Key::Z));
  EXPECT_FALSE(consume_key_press(events, kCommand, Key::Z)) << "consumed once";
  // The leniency goes one way: a shortcut that asks for Shift does not take the plain key, and the
  // failed attempt leaves the event in place for the plain shortcut.
  events = {key(Key::Z, true, kCommand)};
  EXPECT_FALSE(consume_key_press(events, command_shift, Key::Z));
  EXPECT_TRUE(consume_key_press(events, kCommand, Key::Z));
}

// Octave, keys down and held notes outlive a single frame, because a release has to find the note
// that an earlier frame started. The two callbacks record the notes sent and the notes begun.
struct Piano {
  int32_t octave = 0;
  std::map<int, uint8_t> down;
  std::array<bool, 128> held{};
  std::vector<std::pair<int, bool>> notes;
  std::vector<int> started;
  void frame(std::vector<KeyEvent> events) {
    qwerty_play_frame(
        events, octave, down, held, [&](uint8_t n, bool on) { notes.emplace_back(n, on); },
        [&](uint8_t n) { started.push_back(n); });
  }
};

TEST(QwertyPiano, OctavesHeldNotesRepeatsAndRelease) {
  Piano p;
  // Five steps up stop at octave 3, where K, note 72 at octave 0, gives 72 + 36 = 108. Seven steps
  // down then stop at -3, where A gives 60 - 36 = 24.
  for (int i = 0; i < 5; ++i) p.frame({key(Key::X, true)});
  EXPECT_EQ(p.octave, 3);
  p.frame({key(Key::K, true)});
  p.frame({key(Key::K, false)});
  for (int i = 0; i < 7; ++i) p.frame({key(Key::Z, true, Modifiers{.shift = true})});
  EXPECT_EQ(p.octave, -3) << "Shift (Caps Lock) still steps";
  p.frame({key(Key::A, true)});
  p.frame({key(Key::A, false)});
  EXPECT_EQ(p.notes, (std::vector<std::pair<int, bool>>{{108, true}, {108, false}, {24, true}, {24, false}}));

  Piano q;
  q.frame({key(Key::A, true)});
  // The octave moves while A is held, so A would now mean 72. The release must still end 60, or
  // that note would hang; the twenty repeats must not begin another.
  q.frame({key(Key::X, true)});
  for (int i = 0; i < 20; ++i) q.frame({key(Key::A, true, {}, true)});
  q.frame({key(Key::A, false)});
  EXPECT_EQ(q.notes, (std::vector<std::pair<int, bool>>{{60, true}, {60, false}})) << "the note it started";
  EXPECT_EQ(q.started, (std::vector<int>{60}));
  EXPECT_EQ(q.held[60], 0);

  Piano r;
  r.frame({key(Key::J, true), key(Key::L, true)});
  EXPECT_EQ(r.held[71], 1);
  EXPECT_EQ(r.held[74], 1);
  r.notes.clear();
  qwerty_release_all(r.down, r.held, [&](uint8_t n, bool on) { r.notes.emplace_back(n, on); });
  EXPECT_TRUE(r.down.empty());
  EXPECT_EQ(r.held[71] + r.held[74], 0);
  EXPECT_EQ(r.notes.size(), 2u);
  for (const auto& [n, on] : r.notes) EXPECT_FALSE(on);
}

TEST(QwertyPiano, LettersWithShortcutModifiersNeitherPlayNorStepTheOctave) {
  const Modifiers cases[] = {kCommand, Modifiers{.alt = true}, Modifiers{.super = true},
                             Modifiers{.ctrl = true, .shift = true, .command = true}};
  for (const Modifiers& m : cases) {
    Piano p;
    p.frame({key(Key::Z, true, m), key(Key::X, true, m), key(Key::S, true, m), key(Key::O, true, m)});
    // Z and X together in the frame above would cancel out even if both stepped the octave, so Z
    // is sent once more alone.
    p.frame({key(Key::Z, true, m)});
    EXPECT_EQ(p.octave, 0) << m.ctrl << m.alt << m.super << m.shift;
    EXPECT_TRUE(p.notes.empty());
  }
  // A note held before the modifier still ends with its release.
  Piano p;
  p.frame({key(Key::A, true)});
  // Modifiers are ignored on a release; otherwise pressing Ctrl while a note sounds would leave it
  // hanging.
  p.frame({key(Key::A, false, kCommand)});
  EXPECT_EQ(p.notes, (std::vector<std::pair<int, bool>>{{60, true}, {60, false}}));
}

TEST(FloatingFrames, OptionsRectSlideAndStillMotes) {
  const ImRect r = options_window_rect(ImRect(0, 0, 1000, 300));
  EXPECT_FLOAT_EQ(r.Min.x, 140);
  EXPECT_FLOAT_EQ(r.Min.y, 44);
  EXPECT_FLOAT_EQ(options_window_slid(r, 0.5f).Min.y, 51);
  const auto& motes = options_mote_fractions();
  // The expected values are recomputed from the seed, one draw for x and the next for y. Dropping
  // 8 bits leaves 24, which a float holds exactly, so dividing by 2 to the 24th never rounds up to
  // 1.
  uint32_t x = xorshift32(24301);
  EXPECT_FLOAT_EQ(motes[0].x, static_cast<float>(x >> 8) / 16777216.0f);
  x = xorshift32(x);
  EXPECT_FLOAT_EQ(motes[0].y, static_cast<float>(x >> 8) / 16777216.0f);
  for (const ImVec2& m : motes) {
    EXPECT_GE(m.x, 0.0f);
    EXPECT_LT(m.x, 1.0f);
    EXPECT_LT(m.y, 1.0f);
  }
  // The same address from two calls means the table is not rebuilt, so the motes keep their places
  // from frame to frame.
  EXPECT_EQ(&motes, &options_mote_fractions());
}

// Stands in for the editor's undo state. A full capture is handed over as a callback and counted,
// which lets a test tell a frame that compared or recorded from one that did nothing.
struct History {
  std::vector<HistoryEntry> entries;
  uint64_t position = 0;
  bool dirty = false;
  uint8_t settle = 0;
  QuilloraState patch;
  HostSnapshot host;
  VisualSettings visual;
  int captures = 0;
  void check(bool pointer_held = false) {
    undo_capture_check(
        {entries, position, dirty, settle}, pointer_held, patch,
        [&] {
          ++captures;
          HistoryEntry e{quillora_state_clone(patch), {}, visual, host};
          // Entries drop the wave samples, so the comparison with the live patch has to disregard
          // them too. If it did not, a patch with waves would differ from its own entry and gain a
          // step at each check.
          strip_wave_samples(e.state);
          return e;
        },
        [&] { return host; }, [&] { return visual; });
  }
};

TEST(UndoHistory, OneStepPerFinishedChangeAndSixteenFramesOfNothing) {
  History h;
  h.patch.custom_wavetables[0] = SampleList(2048, 0.5f);
  h.patch.lfo_wavetables[1] = SampleList(4096, 0.25f);
  h.check();
  ASSERT_EQ(h.entries.size(), 1u);
  EXPECT_FALSE(h.entries[0].state.custom_wavetables[0]) << "entries hold no samples";
  h.dirty = true;
  h.check();
  EXPECT_EQ(h.entries.size(), 1u) << "a patch with waves equals its own entry";
  EXPECT_FALSE(h.dirty);

  h.patch.lfo_mode[2] = 1;  // an LFO mode alone
  h.dirty = true;
  h.check();
  EXPECT_EQ(h.entries.size(), 2u);

  h.host.reverb = ReverbSnapshot{};
  h.host.reverb->mix = 0.4f;
  // The change is held back, not lost: the next check, with the button up, records it as one step,
  // so a whole drag becomes a single undo.
  h.check(true);
  EXPECT_EQ(h.entries.size(), 2u) << "nothing while a button is held";
  h.check();
  EXPECT_EQ(h.entries.size(), 3u) << "host-side changes count without the patch flag";
  EXPECT_EQ(h.position, 2u);

  // After an undo: six frames record nothing; the sixth refreshes the entry in place.
  h.position = 1;
  h.settle = UNDO_SETTLE_FRAMES;
  h.visual.exposure += 1.0f;
  const int before = h.captures;
  for (int i = 0; i < 5; ++i) h.check();
  EXPECT_EQ(h.captures, before);
  // The sixth frame takes one capture and writes it over entry 1. The count stays at three, so the
  // redo step survives.
  h.check();
  EXPECT_EQ(h.captures, before + 1);
  EXPECT_EQ(h.entries.size(), 3u);
  EXPECT_EQ(h.entries[1].visual, h.visual);
  h.check();
  EXPECT_EQ(h.entries.size(), 3u) << "the refreshed entry matches";
}

TEST(UndoHistory, RecordingTrimsRedoStepsAndTheOldest) {
  std::vector<HistoryEntry> entries;
  uint64_t position = 0;
  // Base notes 0 to 69 go in and 64 entries are kept, so 0 to 5 fall off the front and the first
  // entry left is 6. The position follows the newest entry, index 63.
  for (int i = 0; i < 70; ++i) {
    HistoryEntry e;
    e.state.base_note = static_cast<uint8_t>(i);
    record_history_entry(entries, position, std::move(e));
  }
  EXPECT_EQ(entries.size(), 64u);
  EXPECT_EQ(position, 63u);
  EXPECT_EQ(entries.front().state.base_note, 6);
  // At position 61 the entries 62 and 63 are redo steps. Recording removes both and appends the
  // new entry at 62, giving 63 in all, while entry 61 keeps its base note 6 + 61 = 67.
  position -= 2;
  record_history_entry(entries, position, HistoryEntry{});
  EXPECT_EQ(entries.size(), 63u) << "both redo steps are gone";
  EXPECT_EQ(position, 62u);
  EXPECT_EQ(entries[61].state.base_note, 67);
}

}  // namespace
}  // namespace qlr
