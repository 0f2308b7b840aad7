/*
 * Holds the scale library and turns its entries into key tables, labels and search results. An
 * entry's source is an index into the built-in Scala texts, a Scala text of its own, or a list of
 * frequencies. The first two are parsed by parse_scl at each use and laid out from the caller's
 * root, while a list fixes its own pitches and repeats by octaves. Searching yields positions in
 * the one shared database. Identification works the other way, building each built-in scale as a
 * table and comparing it with a given one.
 */
#include "tuning/scale_db.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/lower_case.hpp"
#include "common/numeric.hpp"
#include "common/utf8.hpp"
#include "tuning/key_tables.hpp"
#include "tuning/text.hpp"

namespace qlr {
namespace {

// Each row holds a display name, a description and a Scala text. Database rows refer to these by
// position, so reordering them changes what builtin(n) means, and identify_builtin_table tries
// them in this order. In each text the count must agree with the degree lines: too few make the
// parse fail, and extra ones are ignored, which would lose the period on the last line. Cents need
// their point, since 100 without it reads as the ratio 100/1.
constexpr std::array<BuiltinScale, kBuiltinScaleCount> kBuiltinScales{{
    {"12-TET (the common ground)",
     "Equal temperament \u2014 every fifth slightly tamed so every key is equally usable. The piano's "
     "compromise, "
     "here breathing from A=432.",
     "12-TET\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n"},
    {"Pythagorean",
     "The chain of pure fifths (3/2) \u2014 antiquity's tuning. Fifths ring perfectly; thirds carry the "
     "famous "
     "ditone tension.",
     "Pythagorean "
     "12\n12\n256/243\n9/8\n32/27\n81/64\n4/3\n729/512\n3/2\n128/81\n27/16\n16/9\n243/128\n2/1\n"},
    {"Just Intonation (5-limit)",
     "Thirds and fifths as pure ratios \u2014 chords lock into stillness. The RAZOV made into a keyboard.",
     "Just 5-limit major\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n16/9\n15/8\n2/1\n"},
    {"Meantone (quarter-comma)",
     "The Renaissance keyboard: major thirds pure at 5/4, fifths gently narrowed. Sweet in near keys, wild "
     "at "
     "the wolf.",
     "Quarter-comma "
     "meantone\n12\n76.04900\n193.15686\n310.26471\n386.31371\n503.42157\n579.47057\n696.57843\n"
     "772.62743\n889.73529\n1006.84314\n1082.89214\n2/1\n"},
    {"Werckmeister III",
     "A circulating well temperament \u2014 every key playable, each with its own colour: near keys sweet, "
     "far "
     "keys keen.",
     "Werckmeister III\n12\n90.22500\n192.18000\n294.13500\n390.22500\n498.04500\n588.27000\n696.09000\n"
     "792.18000\n888.27000\n996.09000\n1092.18000\n2/1\n"},
    {"19-EDO", "Nineteen equal steps \u2014 thirds nearly just, a gentle first step beyond twelve.",
     "19-EDO\n19\n63.15789\n126.31579\n189.47368\n252.63158\n315.78947\n378.94737\n442.10526\n505.26316\n"
     "568.42105\n631.57895\n694.73684\n757.89474\n821.05263\n884.21053\n947.36842\n1010.52632\n1073.68421\n"
     "1136.84211\n2/1\n"},
    {"24-EDO (quarter tones)",
     "The twelve notes split in half \u2014 the gateway to Arabic maqam practice and 20th-century "
     "microtonality.",
     "24-EDO\n24\n50.0\n100.0\n150.0\n200.0\n250.0\n300.0\n350.0\n400.0\n450.0\n500.0\n550.0\n600.0\n650.0\n"
     "700.0\n750.0\n800.0\n850.0\n900.0\n950.0\n1000.0\n1050.0\n1100.0\n1150.0\n2/1\n"},
    {"31-EDO",
     "Thirty-one equal steps \u2014 thirds almost pure and a close natural seventh: meantone closed into a "
     "circle.",
     "31-EDO\n31\n38.70968\n77.41935\n116.12903\n154.83871\n193.54839\n232.25806\n270.96774\n309.67742\n"
     "348.38710\n387.09677\n425.80645\n464.51613\n503.22581\n541.93548\n580.64516\n619.35484\n658.06452\n"
     "696.77419\n735.48387\n774.19355\n812.90323\n851.61290\n890.32258\n929.03226\n967.74194\n1006.45161\n"
     "1045.16129\n1083.87097\n1122.58065\n1161.29032\n2/1\n"},
    {"Maqam Rast (24-EDO frame)",
     "The mother maqam \u2014 its third and seventh live between the piano's keys (quarter tones). Seven "
     "degrees "
     "of the Arabic tradition.",
     "Maqam Rast\n7\n200.0\n350.0\n500.0\n700.0\n900.0\n1050.0\n2/1\n"},
    {"Slendro (idealized)",
     "Java's five near-equal steps \u2014 the gamelan's floating pentatonic, no leading tones, pure "
     "suspension.",
     "Slendro (5-EDO idealized)\n5\n240.0\n480.0\n720.0\n960.0\n2/1\n"},
    {"Pelog (average)",
     "The gamelan's seven-tone shadow scale \u2014 uneven, mysterious, each village with its own shading. "
     "These "
     "are typical averages.",
     "Pelog average\n7\n120.0\n270.0\n540.0\n670.0\n785.0\n950.0\n2/1\n"},
    {"Bohlen\u2013Pierce (equal)",
     "Thirteen steps to a TWELFTH (3/1) \u2014 an octave-less world built on odd harmonics. Alien and "
     "consonant "
     "at once.",
     "Bohlen-Pierce equal\n13\n146.30423\n292.60846\n438.91269\n585.21692\n731.52115\n877.82538\n1024.12961\n"
     "1170.43384\n1316.73807\n1463.04230\n1609.34653\n1755.65076\n3/1\n"},
    {"Harmonic series 8\u201316",
     "The overtone segment itself as a scale \u2014 nature's own intervals, ringing like brass partials.",
     "Harmonics 8-16\n8\n9/8\n5/4\n11/8\n3/2\n13/8\n7/4\n15/8\n2/1\n"},
}};

// Stores just the position, so the Scala text stays in kBuiltinScales and several entries can
// share it.
TuningSource builtin(std::size_t index) { return {TuningSource::Builtin{index}}; }
// Carries its own Scala text, for scales that are in the database but not among those
// identify_builtin_table compares.
TuningSource scala(std::string text) { return {TuningSource::ScalaText{std::move(text)}}; }
// The list order is the key order from the root upwards; nothing sorts it later.
TuningSource hz(std::vector<double> list) { return {TuningSource::Frequencies{std::move(list)}}; }

// The values are passed on by position, so their order here must match the field order of
// ScaleEntry. Name, subtitle and description are all strings, and swapping two of them would still
// compile.
ScaleEntry row(TuningSource source, std::string name, std::vector<std::string> sectors,
               std::vector<std::string> tags, std::string subtitle, std::string description,
               std::uint8_t category) {
  return {std::move(source),      std::move(name), std::move(sectors), std::move(tags), std::move(subtitle),
          std::move(description), category};
}

// Row order is visible outside: search_scale_database returns positions in this vector, so
// inserting a row in the middle shifts the number of every later one. Sectors must be written in
// lower case, because the text search compares them without lowering them.
std::vector<ScaleEntry> make_scale_database() {
  std::vector<ScaleEntry> rows;
  rows.reserve(kScaleDatabaseSize);
  rows.push_back(
      row(builtin(0), "12-TET (the common ground)", {"mathematical", "historical"},
          {"edo", "12", "equal", "piano"}, "12 equal steps: 2^(n/12)",
          "Equal temperament \u2014 every key equally usable, breathing from A=432 by house default.", 2));
  rows.push_back(
      row(builtin(1), "Pythagorean", {"historical"}, {"ji", "3-limit", "fifths", "antiquity"},
          "chain of pure 3/2 fifths \u2014 Greek tradition",
          "The chain of pure fifths \u2014 antiquity's tuning. Fifths ring perfectly; thirds carry "
          "the ditone tension.",
          1));
  rows.push_back(
      row(builtin(2), "Just Intonation (5-limit)", {"historical", "mathematical"},
          {"ji", "5-limit", "pure", "consonance"}, "whole-number ratios \u2264 5-limit",
          "Thirds and fifths as pure ratios \u2014 chords lock into stillness. The RAZOV made into "
          "a keyboard.",
          2));
  rows.push_back(
      row(builtin(3), "Meantone (quarter-comma)", {"historical"}, {"renaissance", "thirds", "wolf"},
          "meantone temperament, 16th century",
          "The Renaissance keyboard: major thirds pure at 5/4. Sweet in near keys, wild at the wolf.", 1));
  rows.push_back(
      row(builtin(4), "Werckmeister III", {"historical"}, {"well-tempered", "baroque", "circulating"},
          "well temperament, late 17th century",
          "A circulating temperament for the organ and harpsichord \u2014 every key playable, each "
          "with its own colour.",
          1));
  rows.push_back(
      row(builtin(5), "19-EDO", {"mathematical"}, {"edo", "19", "microtonal"}, "19 equal steps: 2^(n/19)",
          "Nineteen equal steps \u2014 thirds nearly just, a gentle first step beyond twelve.", 2));
  rows.push_back(row(builtin(6), "24-EDO (quarter tones)", {"mathematical", "world"},
                     {"edo", "24", "quarter tones", "maqam"}, "24 equal steps: 2^(n/24)",
                     "The twelve notes split in half \u2014 the gateway to maqam practice and 20th-century "
                     "microtonality.",
                     2));
  rows.push_back(row(builtin(7), "31-EDO", {"mathematical"},
                     {"edo", "31", "harmonic seventh", "extended meantone"}, "31 equal steps: 2^(n/31)",
                     "Thirty-one equal steps \u2014 thirds almost pure and a close natural seventh, meantone "
                     "closed into a circle.",
                     2));
  // The entry's name may differ from the built-in row's name and from the first line of its Scala
  // text. Searching looks at the entry's name, while identification reports the name parsed from
  // the text.
  rows.push_back(row(builtin(8), "Maqam Rast", {"world"}, {"maqam", "arabic", "quarter tones"},
                     "Arabic tradition (24-EDO frame)",
                     "The mother maqam \u2014 its third and seventh live between the piano's keys.", 1));
  rows.push_back(
      row(builtin(9), "Slendro", {"world"}, {"gamelan", "java", "pentatonic"},
          "Javanese gamelan (idealized 5-EDO)",
          "Java's five near-equal steps \u2014 the gamelan's floating pentatonic, pure suspension.", 1));
  rows.push_back(row(builtin(10), "Pelog", {"world"}, {"gamelan", "java", "heptatonic"},
                     "Javanese gamelan (typical averages)",
                     "The gamelan's seven-tone shadow scale \u2014 uneven, mysterious, each village with its "
                     "own shading.",
                     1));
  // The last degree of this scale is 3/1, so the pattern repeats at three times the frequency
  // every 13 keys. With key 69 at 432 Hz, key 82 plays 1296 Hz.
  rows.push_back(row(builtin(11), "Bohlen\u2013Pierce", {"mathematical"},
                     {"tritave", "3/1", "no octave", "alien"}, "13 equal steps over the TWELFTH (3/1)",
                     "Thirteen steps to a twelfth \u2014 an octave-less world built on odd harmonics.", 2));
  rows.push_back(
      row(builtin(12), "Harmonics 8\u201316", {"mathematical"}, {"harmonics", "overtone", "nature"},
          "harmonic series, segment 8\u201316",
          "The overtone segment itself as a scale \u2014 nature's own intervals, ringing like brass "
          "partials.",
          2));
  // Degree n is (16 + n)/16 in lowest terms, so the second, 18/16, is written 9/8. Sixteen degrees
  // make each octave span 16 keys.
  rows.push_back(
      row(scala("Harmonics 16-32\n16\n17/16\n9/8\n19/16\n5/4\n21/16\n11/8\n23/16\n3/2\n25/16\n13/8\n"
                "27/16\n7/4\n29/16\n15/8\n31/16\n2/1\n"),
          "Harmonics 16\u201332", {"mathematical"}, {"harmonics", "overtone", "dense"},
          "harmonic series, segment 16\u201332",
          "The next octave of the overtone ladder \u2014 sixteen steps, almost a scale-continuum of "
          "pure ratios.",
          2));
  // Degree n is 16/(16 − n) in lowest terms: the second is 16/14, written 8/7, and the eighth is
  // 16/8, written 2/1.
  rows.push_back(row(scala("Subharmonics 16-8\n8\n16/15\n8/7\n16/13\n4/3\n16/11\n8/5\n16/9\n2/1\n"),
                     "Subharmonics 16\u20138", {"mathematical"}, {"subharmonics", "undertone", "utonale"},
                     "subharmonic series 16\u21928 (mirror of the overtones)",
                     "The undertone mirror \u2014 the harmonic series reflected downward, minor where the "
                     "overtones are major.",
                     2));
  // Eleven ascending values within one octave, so pitch keeps rising where the list wraps: after
  // 221.23 comes 2 × 126.22 = 252.44 Hz.
  rows.push_back(
      row(hz({126.22, 136.1, 140.25, 141.27, 144.72, 147.85, 183.58, 207.36, 210.42, 211.44, 221.23}),
          "Orrery \u00B7 all planets", {"planets", "sound healing"},
          {"cousto", "cosmic octave", "orbits", "solar system"},
          "Cousto: f = 1/T \u00D7 2\u207F (the Sun tone is the derived limit tone, not an orbit) "
          "\u2014 a declared transposition, not physical equivalence",
          "Sun, Moon, Earth-year and the planets as one keyboard \u2014 each period folded up into "
          "hearing by declared octaves (Mercury 141.27 \u2026 Venus 221.23).",
          2));
  rows.push_back(row(hz({136.1, 172.06, 194.18}), "Earth triad (day \u00B7 year \u00B7 precession)",
                     {"planets"}, {"earth", "cousto", "om", "platonic"},
                     "Cousto: day 194.18 \u00B7 year 136.10 \u00B7 Platonic year 172.06 Hz",
                     "Three clocks of the same planet \u2014 the day, the year, and the 25,920-year wobble "
                     "\u2014 folded into one chord.",
                     2));
  rows.push_back(
      row(hz({136.1, 221.23}), "Earth & Venus (8:13)", {"planets"},
          {"venus", "earth", "8:13", "rosetta", "preset: earth and venus"},
          "orbital resonance \u22488:13 (Cousto: 136.10 \u00B7 221.23 Hz)",
          "The pair that draws the famous five-petal rose \u2014 Earth and Venus in their near-8:13 "
          "dance. The 'earth and venus' preset, as a keyboard.",
          2));
  // With a single value each key is a whole octave from its neighbour: the key above the root
  // plays 272.2 Hz. Keys far from the root therefore end up at the list limits.
  rows.push_back(
      row(hz({136.1}), "Om \u00B7 the year in octaves", {"planets", "sound healing", "obe"},
          {"om", "136.1", "sadja", "earth year"},
          "1/Earth year \u00D7 2\u00B3\u00B2 = 136.10 Hz (Cousto); meets the Indian sadja by tradition",
          "One frequency, all octaves \u2014 the Earth-year tone that Indian tradition meets at the "
          "sadja. A drone keyboard.",
          2));
  // The order is the pairing and not ascending, so pitch falls from the second key to the third,
  // 210.42 to 126.22 Hz. Sorting the list would put the tones on other keys.
  rows.push_back(
      row(hz({194.18, 210.42, 126.22, 136.1, 141.27, 221.23, 172.06}), "Chakra \u00B7 Cousto mapping",
          {"chakra", "planets"}, {"seven", "root-crown", "cousto"},
          "chakra\u2194planetary-tone pairing (Cousto) \u2014 modern tradition, not a measurement",
          "Root to crown as seven planetary tones \u2014 the modern pairing of the cosmic octave with "
          "the subtle body.",
          1));
  // The list spans more than an octave, so the next round starts below the end of this one: 963 is
  // followed by 2 × 396 = 792 Hz.
  rows.push_back(
      row(hz({396.0, 417.0, 528.0, 639.0, 741.0, 852.0, 963.0}), "Chakra \u00B7 solfeggio mapping",
          {"chakra", "solfeggio"}, {"seven", "396-963"},
          "chakra\u2194solfeggio-tone pairing \u2014 modern numerology, neither historical nor measured",
          "The seven solfeggio tones laid on the seven centres \u2014 a modern tradition, declared as "
          "such.",
          1));
  rows.push_back(row(hz({174.0, 285.0, 396.0, 417.0, 528.0, 639.0, 741.0, 852.0, 963.0}),
                     "Solfeggio \u00B7 nine tones", {"solfeggio", "sound healing"},
                     {"174", "285", "396", "417", "528", "639", "741", "852", "963"},
                     "the nine-tone modern set, 174 to 963 \u2014 numerology, not history",
                     "The nine tones of the modern 'ancient solfeggio' \u2014 a 1990s numerology, honestly "
                     "labeled, endlessly asked for.",
                     1));
  rows.push_back(
      row(hz({396.0, 417.0, 528.0, 639.0, 741.0, 852.0}), "Solfeggio \u00B7 core six",
          {"solfeggio", "sound healing"}, {"396", "528", "mi", "ut"},
          "UT \u00B7 RE \u00B7 MI \u00B7 FA \u00B7 SOL \u00B7 LA of the modern set",
          "UT\u2013RE\u2013MI\u2013FA\u2013SOL\u2013LA of the modern set: 396 to 852, with the famous "
          "528 at its centre.",
          1));
  rows.push_back(
      row(hz({391.1, 436.6, 472.9, 513.9, 545.7, 591.2, 654.8}), "Spectrum \u00B7 40 octaves below light",
          {"colours"}, {"light", "rainbow", "red-violet", "sinestesia"},
          "f_colour(THz) \u00F7 2\u2074\u2070 \u2014 a declared transposition: sound is NOT light",
          "Red through violet, each hue's terahertz divided down forty octaves into hearing \u2014 a "
          "declared synesthetic bridge, not physics.",
          2));
  // The values are already octaves apart, so rounds overlap: the key seven above the root plays 2
  // × 73 = 146 Hz, the same as the key one above it.
  rows.push_back(
      row(hz({73.0, 146.0, 292.0, 584.0, 1168.0, 2336.0, 4672.0}), "Nogier \u00B7 seven frequencies",
          {"organs", "sound healing"}, {"nogier", "auriculotherapy", "73", "292"},
          "seven doublings from 73 \u2014 clinical tradition, not a measurement",
          "The auriculotherapy ladder \u2014 each doubling assigned to a tissue family by Nogier's "
          "clinical tradition.",
          1));
  // The list covers two octaves and the next round starts at 2 × 108 = 216 Hz, which repeats the
  // third value.
  rows.push_back(
      row(hz({108.0, 162.0, 216.0, 324.0, 432.0}), "BWE \u00B7 theta carriers", {"bwe"},
          {"theta", "\u0394 4\u20138 Hz", "carriers", "razov bwe"},
          "carriers for a theta beat, rooted in the house A=432",
          "Recommended carriers for theta work \u2014 play them, then let RAZOV\u00B7BWE split L/R by "
          "your target delta (4\u20138 Hz).",
          2));
  rows.push_back(
      row(hz({144.0, 216.0, 288.0, 432.0}), "BWE \u00B7 alpha carriers", {"bwe"},
          {"alpha", "\u0394 8\u201313 Hz", "carriers", "razov bwe"},
          "carriers for an alpha beat, rooted in the house A=432",
          "Carriers suited to alpha entrainment \u2014 relaxed wakefulness; set \u0394 around 10 Hz.", 2));
  rows.push_back(
      row(hz({100.0, 200.0, 300.0, 400.0}), "OBE \u00B7 deep focus carriers", {"obe", "bwe"},
          {"theta-delta", "\u0394 4 Hz", "deep focus"}, "plain low carriers for a slow theta-delta beat",
          "Four plain harmonic carriers for long, slow sessions \u2014 split them by about 4 Hz and let "
          "the beat settle.",
          1));
  // The first value is 7.83 × 8 = 62.64, three octaves up, and each further one doubles it.
  rows.push_back(
      row(hz({62.64, 125.28, 250.56, 501.12, 1002.24}), "Schumann \u00B7 octaves", {"sound healing", "bwe"},
          {"schumann", "7.83", "earth", "measured"},
          "Schumann resonance: ~7.83 Hz MEASURED (varies \u00B10.5) \u2014 octaves = declared "
          "calculation",
          "The planet's own cavity hum \u2014 genuinely measured \u2014 folded up by octaves until the "
          "ear can hold it.",
          0));
  // Shares the text of the Pythagorean row. The 432 is part of the labels only: the entry stores
  // no root, so the pitch still comes from the root_key and root_hz given to tuning_to_key_table.
  rows.push_back(row(builtin(1), "Pythagorean @ 432", {"sound healing", "historical"},
                     {"432", "fifths", "a=432"}, "pure 3/2 fifths; A 432 is Quillora's home root",
                     "The chain of fifths rooted at the house A=432 \u2014 the sound-healing favourite, "
                     "honestly framed as a tuning choice.",
                     1));
  return rows;
}

// The house root: key 69 at 432 Hz.
constexpr std::uint8_t kHouseRootKey = 69;
// Also the pitch that an empty frequency list gives its root key.
constexpr double kHouseRootHz = 432.0;

// The scale of a Scala-text or built-in source; nothing for a frequency list, a bad index or a
// text that does not parse.
std::optional<Scale> source_scale(const ScaleEntry& entry) {
  if (const auto* text = std::get_if<TuningSource::ScalaText>(&entry.source.value)) {
    // The entry's name is used just when the text's description line is blank.
    Result<Scale> scale = parse_scl(text->text, entry.name);
    if (!scale) return std::nullopt;
    return std::move(scale).value();
  }
  if (const auto* builtin = std::get_if<TuningSource::Builtin>(&entry.source.value)) {
    // The index must be checked before the array access below, which does no checking of its own.
    if (builtin->index >= kBuiltinScaleCount) return std::nullopt;
    const BuiltinScale& row = kBuiltinScales[builtin->index];
    Result<Scale> scale = parse_scl(row.scala, row.name);
    if (!scale) return std::nullopt;
    return std::move(scale).value();
  }
  return std::nullopt;
}

KeyTable frequency_list_table(const std::vector<double>& list, std::uint8_t root_key) {
  // At least 1, so that an empty list does not lead to a remainder by zero.
  const auto n = static_cast<long long>(std::max<std::size_t>(list.size(), 1));
  KeyTable table{};
  for (std::size_t k = 0; k < table.size(); ++k) {
    const long long s = static_cast<long long>(k) - root_key;
    long long j = s % n;
    // The remainder takes the sign of s in C++, so keys below the root give a negative j, which
    // could not index the list.
    if (j < 0) j += n;
    // Taking j off first makes the division exact, so it rounds down below the root as well: for s
    // = −1 and n = 3, (−1 − 2)/3 is −1, whereas −1/3 would be 0.
    const long long octave = (s - j) / n;
    const double base = list.empty() ? kHouseRootHz : list[static_cast<std::size_t>(j)];
    // Scales by a power of two, then limits the result, because short lists reach extreme octaves:
    // one value with root 0 is raised by 127 octaves at key 127.
    table[k] = safe_clamp(std::ldexp(base, static_cast<int>(octave)), kMinListHz, kMaxListHz);
  }
  return table;
}

// Key by key within the table tolerance; zero and negative values only match each other.
bool tables_match(const KeyTable& built, const KeyTable& table) {
  for (std::size_t k = 0; k < built.size(); ++k) {
    const double b = built[k];
    const double t = table[k];
    // The tolerance is relative to the built value, about 0.044 Hz at 440 Hz. The test asks for a
    // match rather than a difference, so a NaN on either side fails both halves and counts as a
    // mismatch.
    const bool same = (b <= 0.0 && t <= 0.0) || (b > 0.0 && std::fabs(t - b) <= b * kTableTolerance);
    if (!same) return false;
  }
  return true;
}

// Lowers just the field, so the query must already be in lower case; a capital in it may never
// match.
bool contains_lowered(std::string_view field, std::string_view lowered_query) {
  return to_lower(field).find(lowered_query) != std::string::npos;
}

}  // namespace

// The span refers to a constant array with static lifetime, so it stays valid for the whole run.
std::span<const BuiltinScale, kBuiltinScaleCount> builtin_scala_texts() { return kBuiltinScales; }

// The rows are built on the first call, and the language guarantees that concurrent first calls
// build them once. The reference stays valid until the program ends its static objects, so
// positions from a search can be looked up here later.
const std::vector<ScaleEntry>& scale_database() {
  static const std::vector<ScaleEntry> rows = make_scale_database();
  return rows;
}

std::optional<KeyTable> tuning_to_key_table(const ScaleEntry& entry, std::uint8_t root_key, double root_hz) {
  if (const auto* list = std::get_if<TuningSource::Frequencies>(&entry.source.value)) {
    // root_hz has no effect on a list, whose values are absolute; root_key still decides which key
    // plays the first one.
    return frequency_list_table(list->hz, root_key);
  }
  const std::optional<Scale> scale = source_scale(entry);
  // A bad built-in index or a text that does not parse ends up here, so callers must handle an
  // empty result.
  if (!scale) return std::nullopt;
  return scale_to_key_table(*scale, root_key, root_hz);
}

// Lists show their frequencies, as in 136.10 Hz, and scales their degrees in cents, as in 111.7¢
// for 16/15. The implicit 1/1 gets no label but the period does, so a twelve-note scale has
// twelve. A source without a readable scale gives an empty list.
std::vector<std::string> tuning_degree_labels(const ScaleEntry& entry) {
  std::vector<std::string> labels;
  if (const auto* list = std::get_if<TuningSource::Frequencies>(&entry.source.value)) {
    for (const double hz : list->hz) labels.push_back(tuning::format_fixed(hz, 2) + " Hz");
    return labels;
  }
  const std::optional<Scale> scale = source_scale(entry);
  if (!scale) return labels;
  for (const ScaleDegree& degree : scale->degrees) {
    labels.push_back(tuning::format_fixed(degree.cents(), 1) + "\u00A2");
  }
  return labels;
}

// Gives whole cents for at most n degrees, and fewer when the scale is shorter: 386.31371 becomes
// 386. Ratios are converted to cents on the way.
std::vector<std::string> degrees_to_cents_rows(std::span<const ScaleDegree> degrees, std::size_t n) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < std::min(n, degrees.size()); ++i) {
    rows.push_back(tuning::format_fixed(degrees[i].cents(), 0));
  }
  return rows;
}

// The query counts as one piece of text that must occur within a single field; its words are not
// looked up separately. The caller passes it trimmed and in lower case, as search_scale_database
// does.
bool scale_database_entry_matches(std::string_view lowered_query, const ScaleEntry& entry) {
  if (lowered_query.empty()) return true;
  if (contains_lowered(entry.name, lowered_query)) return true;
  if (contains_lowered(entry.description, lowered_query)) return true;
  if (contains_lowered(entry.subtitle, lowered_query)) return true;
  for (const std::string& tag : entry.tags) {
    // Tags are lowered first because some contain capitals, such as those ending in Hz.
    if (contains_lowered(tag, lowered_query)) return true;
  }
  for (const std::string& sector : entry.sectors) {
    // Compared as stored, which works because the sectors in the database are written in lower
    // case.
    if (sector.find(lowered_query) != std::string::npos) return true;
  }
  return false;
}

// All given filters must hold, and one left out accepts every row. The sector must equal one of
// the entry's sectors exactly, unlike the query, which may match part of a field. Category 0
// alone, for instance, finds just position 28, the Schumann row.
std::vector<std::size_t> search_scale_database(std::string_view query, std::optional<std::string_view> sector,
                                               std::optional<std::uint8_t> category) {
  // Done once before the loop; a query of blanks becomes empty and so matches every row that
  // passes the other filters.
  const std::string lowered = to_lower(trim_unicode(query));
  const std::vector<ScaleEntry>& rows = scale_database();
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ScaleEntry& entry = rows[i];
    if (sector && std::find(entry.sectors.begin(), entry.sectors.end(), *sector) == entry.sectors.end())
      continue;
    if (category && entry.category != *category) continue;
    if (!scale_database_entry_matches(lowered, entry)) continue;
    found.push_back(i);
  }
  return found;
}

// Compares whole tables, so the scale must agree on all 128 keys. Each scale is tried at the given
// root and then at the house root before the next scale is tried, so the earlier row wins when
// several would match. All texts are parsed again on each call until one matches, which matters if
// this is called often.
std::optional<std::string> identify_builtin_table(const KeyTable& table, std::uint8_t root_key,
                                                  double root_hz) {
  // When the given root already is the house root, the second comparison would repeat the first,
  // so it is skipped. The small margin absorbs rounding in root_hz.
  const bool at_house_root = root_key == kHouseRootKey && std::fabs(root_hz - kHouseRootHz) <= 1e-6;
  for (const BuiltinScale& row : kBuiltinScales) {
    Result<Scale> scale = parse_scl(row.scala, row.name);
    if (!scale) continue;
    // The result is the name parsed from the Scala text, not the row's display name: the third row
    // gives "Just 5-limit major".
    if (tables_match(scale_to_key_table(*scale, root_key, root_hz), table)) return scale->name;
    // Finds a table that was built at the house root although the caller now holds another root.
    if (!at_house_root && tables_match(scale_to_key_table(*scale, kHouseRootKey, kHouseRootHz), table)) {
      return scale->name;
    }
  }
  return std::nullopt;
}

}  // namespace qlr
