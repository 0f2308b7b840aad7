// Every record, written compact and indented, reads back equal through both readers; numbers that are
// not finite are written as null and are found before a record is kept.
#include <cmath>
#include <limits>

#include "json_test_support.hpp"

namespace qlr {
namespace {
using namespace qlr::testing;

// Builds a state in which each value is finite but hard to carry through text: short decimals,
// range ends, escapes, empty lists. The NonFinite cases also depend on its contents, since they
// change key 255 of custom_keys, custom_wavetables[3] and lfo_wavetables[2] in place; dropping one
// of those entries here would leave them nothing to change.
QuilloraState busy_state() {
  QuilloraState s = quillora_state_default();
  s.quick[1].enabled = true;
  // 0.1f has no exact binary form, so it compares equal after reading only if the text carries
  // enough digits to pick out the same float.
  s.quick[1].gain = 0.1f;
  s.quick[1].phase_target = ChannelTarget::kBoth;
  s.quick[2].frequency_override = 432.1234567891;
  s.quick[2].follow = FollowConfig{FollowMode::kBwe, 0, MathOp::kDiv, 1e-7, 3, 2, -4.5f};
  s.quick[3].octave = -4;
  s.quick[3].osc_mod_amount = {-1.0f, 0.25f, 1e-7f, -0.0f};
  s.quick[3].cymatics_source = CymaticsSource::kZ;
  // The largest 32-bit unsigned value; a reader that went through a signed 32-bit integer could
  // not hold it.
  s.quick[3].wavetable_idx = 4294967295u;
  // Taken before pitch_offset is changed, so keys 0 and 255 hold a set that differs from the one
  // at key 60, and entries swapped between keys would be noticed.
  OscSet meta = s.quick;
  meta[0].pitch_offset = -2400.0f;
  custom_keys_insert(s.custom_keys, 0, meta);
  custom_keys_insert(s.custom_keys, 60, s.quick);
  custom_keys_insert(s.custom_keys, 255, meta);
  // Where k is not a multiple of 3 the value has no finite decimal form, for example 440.333... at
  // key 1, so a double needs up to 17 significant digits to come back unchanged.
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) s.tuning[2][k] = 440.0 + double(k) / 3.0;
  s.base_freq = 440.0;
  s.base_note = 57;
  // The ends of the float range: the lowest finite value, and 1e-45f, which rounds to the smallest
  // subnormal. A reader that flushed subnormals to zero would fail here.
  s.custom_wavetables[3] = SampleList{0.0f, -0.0f, 1.5e20f, -3.4028235e38f, 1e-45f};
  // JSON requires the tab, the quotes and the backslash to be escaped, while the slash and the two
  // UTF-8 bytes of the accented letter may stand as they are.
  s.custom_wavetable_names[3] = "tab\there \"quoted\" caf\xc3\xa9 \\ /";
  s.custom_wavetable_paths[0] = "pack:factory/waves/a.wav";
  s.mod_matrix[0] = ModRouting{1, 12, 0.75f, false, 2};
  s.mod_matrix[63] = ModRouting{13, 65535, -1.0f, true, 1};
  s.tuning_label[1] = "";
  s.lfo_mode = {4, 1, 9};
  // The list is present but empty. The lfo_wavetables case below pushes onto it, which needs a
  // list to be there.
  s.lfo_wavetables[2] = SampleList{};
  // The space after \x01 ends the hex escape; a letter such as c directly after it would be read
  // as another hex digit.
  s.lfo_wavetable_names[2] = "\x01 control";
  return s;
}

VisualSettings busy_look() {
  VisualSettings v{};
  v.lissajous_color = {0.1f, 0.0f, 7.5f};
  v.exposure = 3.0f;
  v.light_pos = {1.0f, -1.0f};
  v.photo_mode = false;
  v.show_geometry = true;
  v.conus_directrix = 200;
  v.conus_free_k = 1e13f;
  return v;
}

// Sets motus, reverb, delay and view, so that the full form of the snapshot is written; the round
// trip test then clears two of them to cover their absence.
HostSnapshot busy_host() {
  HostSnapshot h{};
  h.fixed_mode = true;
  h.substance = 1;
  // 18446744073709551615 is far above 2^53, so a reader that passed it through a double would
  // round it.
  h.plate_shape = std::numeric_limits<std::uint64_t>::max();
  h.liquid_depth = -2.5f;
  h.motus = MotusSnapshot{};
  // Zero and, below, negative denominators are kept as given: reading back must neither reject nor
  // correct them.
  h.motus->lfo[1].den = 0;
  h.motus->env[3].curve_r = -0.3f;
  h.motus->filter_kind = 11;
  h.reverb = ReverbSnapshot{true, 0.8f, 0.5f, 1.0f, 0.25f, 20.0f, 0.1f, 120.0f, false};
  h.delay = DelaySnapshot{};
  h.delay->den = -3;
  h.view = ViewSnapshot{true, 12.5f, -3.0f, 1.25f, 0.5f, true};
  return h;
}

template <typename T>
std::string indented(const T& v) {
  json::Writer w(json::Style::Indented);
  json::write_json(w, v);
  return w.take();
}

// The text without the white space between tokens.
std::string without_layout(const std::string& text) {
  std::string out;
  // Both flags carry over from one character to the next: in_string decides whether white space is
  // layout or content, and escaped marks the character that follows a backslash.
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is kept without being looked at. In "a\" b" the middle
      // quote therefore does not end the string, and the space after it survives.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      // Skips the append at the end of the loop, which is the only way a character is dropped.
      continue;
    } else if (c == '"') {
      in_string = true;
    }
    out += c;
  }
  return out;
}

// Checks the layout first and the values second. The compact text must hold no white space between
// tokens, which makes it the reference that the stripped indented text has to match; then each
// text is read by both readers and compared with the record.
template <typename T>
void expect_round_trip(const T& record, const std::string& compact, const std::string& pretty) {
  EXPECT_EQ(without_layout(compact), compact) << "white space between tokens of the compact form";
  EXPECT_EQ(without_layout(pretty), compact) << "the two forms differ by more than white space";
  for (const std::string& text : {compact, pretty}) {
    // Starts anew for each text, so values left from the compact form cannot hide a field that the
    // indented form lost.
    T back{};
    // read_both gives an empty string on success and the error otherwise. A failed ASSERT leaves
    // only this helper, so the calling test goes on to its next record.
    ASSERT_EQ(read_both<T>(text, &back), "") << text.substr(0, 300);
    EXPECT_TRUE(back == record) << text.substr(0, 300);
  }
}

// The blocks mix the writers named after a record with the generic json functions, so both ways of
// writing are held to the same text.
TEST(RoundTrip, EveryRecordInBothFormsThroughBothReaders) {
  {
    const QuilloraState s = busy_state();
    std::string compact;
    write_engine_state_compact(s, compact);
    json::Writer w(json::Style::Indented);
    write_engine_state_pretty(s, w);
    expect_round_trip(s, compact, w.take());
  }
  {
    const VisualSettings v = busy_look();
    std::string compact;
    write_visual_settings_compact(v, compact);
    expect_round_trip(v, compact, indented(v));
    expect_round_trip(VisualSettings{}, json::to_json_compact(VisualSettings{}), indented(VisualSettings{}));
  }
  {
    const HostSnapshot h = busy_host();
    expect_round_trip(h, json::to_json_compact(h), indented(h));
    // Absent parts must come back absent: a reader that filled them with defaults would make the
    // comparison fail.
    HostSnapshot bare = h;
    bare.motus.reset();
    bare.view.reset();
    expect_round_trip(bare, json::to_json_compact(bare), indented(bare));
  }
  {
    const OscConfig o = busy_state().quick[2];
    std::string compact;
    write_osc_config_compact(o, compact);
    expect_round_trip(o, compact, indented(o));
  }
}

// The pretty writers start from the depth the writer is already at: inside one open object the
// fields stand four spaces in and the closing brace two. The text also fixes the defaults of
// FollowConfig and the number forms, where a whole floating value keeps its ".0" and an integer
// has none.
TEST(RoundTrip, IndentedFormAtTheWritersDepth) {
  json::Writer w(json::Style::Indented);
  w.begin_object();
  w.key("route");
  write_mod_routing_pretty(ModRouting{3, 12, 0.5f, true, 0}, w);
  w.key("follow");
  write_follow_config_pretty(FollowConfig{}, w);
  w.end_object();
  EXPECT_EQ(w.take(),
            "{\n"
            "  \"route\": {\n"
            "    \"source\": 3,\n"
            "    \"dest\": 12,\n"
            "    \"depth\": 0.5,\n"
            "    \"enabled\": true,\n"
            "    \"pol\": 0\n"
            "  },\n"
            "  \"follow\": {\n"
            "    \"mode\": \"None\",\n"
            "    \"target\": -1,\n"
            "    \"math_op\": \"Add\",\n"
            "    \"math_constant\": 0.0,\n"
            "    \"ratio_num\": 1,\n"
            "    \"ratio_den\": 1,\n"
            "    \"bwe_delta_hz\": 0.0\n"
            "  }\n"
            "}");
}

// JSON has no form for NaN, so the writer puts null, and both readers then refuse the record with
// the same message instead of filling in a number.
TEST(NonFinite, WrittenAsNullThatDoesNotReadBack) {
  OscConfig o{};
  o.gain = NAN;
  std::string text;
  write_osc_config_compact(o, text);
  EXPECT_NE(text.find(R"("gain":null)"), std::string::npos);
  EXPECT_EQ(read_both<OscConfig>(text), "invalid type: null, expected f32");

  // An out-of-range enumeration value has no name; it is written as the first variant so the record
  // stays readable.
  o.gain = 0.5f;
  o.phase_target = static_cast<ChannelTarget>(7);
  // Without this the search below could meet text left from the first record.
  text.clear();
  write_osc_config_compact(o, text);
  EXPECT_NE(text.find(R"("phase_target":"Left")"), std::string::npos);
}

// The unspoiled records must report nothing first; only then does a name found later come from the
// one value that a case changed.
TEST(NonFinite, FirstNonFiniteFieldNamesWhereItHides) {
  EXPECT_EQ(first_non_finite_field(busy_state()), std::nullopt);
  EXPECT_EQ(first_non_finite_field(busy_look()), std::nullopt);
  EXPECT_EQ(first_non_finite_field(busy_host()), std::nullopt);

  const float inf = std::numeric_limits<float>::infinity();
  // A row pairs the expected field name with a change to the state. The lambdas capture nothing,
  // which is what lets them convert to a plain function pointer.
  struct Case {
    const char* want;
    void (*spoil)(QuilloraState&);
  };
  const Case cases[] = {
      {"quick", [](QuilloraState& s) { s.quick[3].frequency_override = NAN; }},
      {"custom_keys",
       [](QuilloraState& s) { custom_key_lookup(s.custom_keys, 255)->at(2).follow.math_constant = NAN; }},
      {"tuning", [](QuilloraState& s) { s.tuning[1][127] = HUGE_VAL; }},
      {"base_freq", [](QuilloraState& s) { s.base_freq = -HUGE_VAL; }},
      {"custom_wavetables", [](QuilloraState& s) { s.custom_wavetables[3]->push_back(NAN); }},
      {"mod_matrix", [](QuilloraState& s) { s.mod_matrix[5].depth = NAN; }},
      {"lfo_wavetables", [](QuilloraState& s) { s.lfo_wavetables[2]->push_back(NAN); }},
  };
  for (const Case& c : cases) {
    // A new state for each row, because an earlier spoiled field left in place could be reported
    // instead of the one under test.
    QuilloraState s = busy_state();
    c.spoil(s);
    EXPECT_EQ(first_non_finite_field(s), c.want);
  }

  VisualSettings v = busy_look();
  v.light_pos[1] = inf;
  EXPECT_EQ(first_non_finite_field(v), "light_pos");
  HostSnapshot h = busy_host();
  h.motus->env[2].sustain = NAN;
  // The outermost field is named, not the path to the value: the NaN sits in env[2].sustain and
  // the answer is "motus".
  EXPECT_EQ(first_non_finite_field(h), "motus");

  // Outside input reaches infinity without any non-finite text: a float beyond the 32-bit range, and a
  // key table whose last step, continued, overflows.
  const Result<VisualSettings> wide =
      read_visual_settings_text(edit(kVisual, {{"lissajous_thickness", "1e39"}}));
  ASSERT_TRUE(wide.ok()) << wide.error();
  // 1e39 is above the largest float, about 3.4e38, so narrowing gives infinity while the read
  // itself succeeds. Code that needs finite values has to ask first_non_finite_field after
  // reading.
  EXPECT_EQ(wide->lissajous_thickness, inf);
  EXPECT_EQ(first_non_finite_field(*wide), "lissajous_thickness");
  // The step between the two given keys is a factor of 1e600, whereas a double ends near 1.8e308.
  const Result<QuilloraState> steep =
      read_engine_state_text(edit(kState, {{"tuning", "[[1e-300,1e300],[],[],[]]"}}));
  ASSERT_TRUE(steep.ok()) << steep.error();
  EXPECT_EQ(first_non_finite_field(*steep), "tuning");
}

}  // namespace
}  // namespace qlr
