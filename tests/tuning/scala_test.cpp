#include "tuning/scala.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "files/temp_env.hpp"
#include "tuning/tuning_file.hpp"

namespace qlr {
namespace {

using Cents = ScaleDegree::Cents;
using Ratio = ScaleDegree::Ratio;

std::string scl_error_of(std::string_view text) {
  Result<Scale> r = parse_scl(text, "fallback");
  return r ? std::string("(parsed)") : r.error();
}

TEST(ParseScl, ReportsTheFirstErrorMet) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "empty .scl file"},
      {"! only\n! comments\n", "empty .scl file"},
      {"desc\n", "missing degree count"},
      {"desc\n! comment\n", "missing degree count"},
      {"desc\n\n1\n2/1\n", "missing degree count"},
      {"desc\n-3\n", "degree count is not a number"},
      {"desc\n+\n", "degree count is not a number"},
      {"desc\n12.0\n", "degree count is not a number"},
      {"desc\ntwelve\n", "degree count is not a number"},
      {"desc\n99999999999999999999\n", "degree count is not a number"},
      // A blank line before the description is the description; the real one is then the count.
      {"\nMy scale\n1\n2/1\n", "degree count is not a number"},
      {"desc\n3\n100.0\n2/1\n", "expected 3 degrees, found 2"},
      {"desc\n18446744073709551615\n2/1\n", "expected 18446744073709551615 degrees, found 1"},
      {"desc\n1\n1.0/2\n", "bad cents value: 1.0/2"},
      {"desc\n1\n.\n", "bad cents value: ."},
      {"desc\n1\n1.5e\n", "bad cents value: 1.5e"},
      {"desc\n1\n-3/2\n", "bad ratio: -3/2"},
      {"desc\n1\n3/2/1\n", "bad ratio: 3/2/1"},
      {"desc\n1\n3/\n", "bad ratio: 3/"},
      {"desc\n1\n1e3\n", "bad value: 1e3"},
      {"desc\n1\n-2\n", "bad value: -2"},
      {"desc\n1\nabc\n", "bad value: abc"},
      // The kind comes from the whole token, not from the number at its front.
      {"desc\n1\nx.5\n", "bad cents value: x.5"},
      {"desc\n1\na/b\n", "bad ratio: a/b"},
      {"desc\n1\n3x/2\n", "bad ratio: 3x/2"},
      // Text glued to a pitch is part of the token, so the token does not read.
      {"desc\n1\n5/4abc\n", "bad ratio: 5/4abc"},
      {"desc\n1\n3/2e1\n", "bad ratio: 3/2e1"},
      {"desc\n1\n3/2east ! a comment\n", "bad ratio: 3/2east"},
      {"desc\n1\n2abc\n", "bad value: 2abc"},
      {"desc\n1\n7x!\n", "bad value: 7x!"},
      {"desc\n1\n.5x\n", "bad cents value: .5x"},
      {"desc\n1\n701.955cents\n", "bad cents value: 701.955cents"},
      // Degrees are read in order; the first bad one ends the read.
      {"desc\n3\n100.0\nx\n1.2.3\n", "bad value: x"},
  };
  for (const Case& c : cases) EXPECT_EQ(scl_error_of(c.text), c.error) << c.text;
}

TEST(ParseScl, ReadsDegreesLeniently) {
  struct Case {
    const char* token_line;
    ScaleDegree want;
  };
  const Case cases[] = {
      {"5/4 a comment after the ratio", Ratio{5, 4}},
      {"3 / 2", Ratio{3, 1}},
      {"2", Ratio{2, 1}},
      {"+3/+2", Ratio{3, 2}},
      {"-100.0", Cents{-100.0}},
      {"0/1", Ratio{0, 1}},
      {"0", Ratio{0, 1}},
      {"3/0", Ratio{3, 0}},
      {".5", Cents{0.5}},
      {"7.", Cents{7.0}},
      {"1.5e2", Cents{150.0}},
      {"\t 701.955 \t! trailing", Cents{701.955}},
      // A comment written straight after the number is no part of the pitch.
      {"1091.!", Cents{1091.0}},
      {"2/1!Low_C3=131.4", Ratio{2, 1}},
      {"7!", Ratio{7, 1}},
  };
  for (const Case& c : cases) {
    Result<Scale> r = parse_scl(std::string("d\n1\n") + c.token_line + "\n", "f");
    ASSERT_TRUE(r) << c.token_line << ": " << r.error();
    ASSERT_EQ(r->degrees.size(), 1u);
    EXPECT_EQ(r->degrees[0], c.want) << c.token_line;
  }
}

TEST(ParseScl, ReadsStructureAroundTheDegrees) {
  // Comments indented by white space, a count followed by a comment, blank lines between degrees,
  // CRLF line ends, and lines after the last degree that would not parse.
  Result<Scale> r = parse_scl(
      "! file.scl\r\n  ! indented comment\r\n  Name  \r\n 3 ! three\r\n\r\n 100.0\r\n"
      "! mid\r\n\r\n3/2\r\n2/1\r\nnot a degree\r\n",
      "fallback");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "Name");
  EXPECT_EQ(r->description, "Name");
  EXPECT_EQ(r->degrees, (std::vector<ScaleDegree>{Cents{100.0}, Ratio{3, 2}, Ratio{2, 1}}));

  // Count 0 reads no degree lines, whatever follows; a final line without a line break counts.
  Result<Scale> empty = parse_scl("Empty\n0\ngarbage/\n", "f");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->degrees.empty());
  Result<Scale> unterminated = parse_scl("One\n1\n2/1", "f");
  ASSERT_TRUE(unterminated);
  EXPECT_EQ(unterminated->degrees.size(), 1u);

  // A blank description takes the fallback name; the description stays empty.
  Result<Scale> blank = parse_scl("!c\n   \n+1\n2/1\n", "from file");
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(blank->name, "from file");
  EXPECT_EQ(blank->description, "");

  // A byte order mark is not white space: the comment behind it becomes the description.
  Result<Scale> bom = parse_scl("\xEF\xBB\xBF! comment\n1\n2/1\n", "f");
  ASSERT_TRUE(bom) << bom.error();
  EXPECT_EQ(bom->name, "\xEF\xBB\xBF! comment");

  // Unicode white space (no-break and ideographic spaces) trims like ASCII spaces.
  Result<Scale> wide = parse_scl(
      "\xC2\xA0Wide\xE3\x80\x80\n1\n\xC2\xA0"
      "2/1\xE3\x80\x80x\n",
      "f");
  ASSERT_TRUE(wide) << wide.error();
  EXPECT_EQ(wide->name, "Wide");
  EXPECT_EQ(wide->degrees[0], (ScaleDegree{Ratio{2, 1}}));
}

TEST(ParseScl, ExtraLinesAfterTheCountAreIgnored) {
  std::string text = "Thirteen lines\n12\n";
  for (int i = 1; i <= 13; ++i) text += std::to_string(i * 100) + ".0\n";
  Result<Scale> r = parse_scl(text, "f");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->degrees.size(), 12u);
  EXPECT_EQ(r->degrees.back(), (ScaleDegree{Cents{1200.0}}));
}

TEST(ParseScl, ExtremeValuesReadWithoutFailing) {
  Result<Scale> r = parse_scl("x\n3\n1.0e999\n-1.0e999\n18446744073709551615/0\n", "f");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->degrees[0], (ScaleDegree{Cents{std::numeric_limits<double>::infinity()}}));
  EXPECT_EQ(r->degrees[1], (ScaleDegree{Cents{-std::numeric_limits<double>::infinity()}}));
  EXPECT_EQ(r->degrees[2], (ScaleDegree{Ratio{18446744073709551615ull, 0}}));
  EXPECT_EQ(scl_error_of("x\n1\n18446744073709551616/1\n"), "bad ratio: 18446744073709551616/1");
  // A tiny exponent underflows to zero cents rather than failing.
  Result<Scale> tiny = parse_scl("x\n1\n1.0e-999\n", "f");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->degrees[0], (ScaleDegree{Cents{0.0}}));
}

TEST(ScaleDegree, ConvertsBetweenRatioAndCents) {
  EXPECT_DOUBLE_EQ(ScaleDegree(Ratio{3, 2}).ratio(), 1.5);
  EXPECT_DOUBLE_EQ(ScaleDegree(Ratio{3, 0}).ratio(), 3.0);
  EXPECT_DOUBLE_EQ(ScaleDegree(Cents{1200.0}).ratio(), 2.0);
  EXPECT_NEAR(ScaleDegree(Ratio{3, 2}).cents(), 701.955000865, 1e-9);
  EXPECT_EQ(ScaleDegree(Cents{-5.0}).cents(), -5.0);
  EXPECT_EQ(ScaleDegree(Ratio{0, 1}).ratio(), 0.0);
  EXPECT_EQ(ScaleDegree(Ratio{0, 1}).cents(), -std::numeric_limits<double>::infinity());
}

TEST(WriteScl, WritesTheExactText) {
  const Scale scale{"Test", "not written", {Cents{100.0}, Ratio{2, 1}}};
  EXPECT_EQ(write_scl(scale), "! Exported by Quillora V2 (Orvendel)\n!\nTest\n 2\n!\n 100.00000\n 2/1\n");

  const Scale numbers{
      "N", "", {Cents{701.955}, Cents{-5.0}, Cents{0.015625}, Cents{0.046875}, Ratio{3, 0}, Cents{1e20}}};
  EXPECT_EQ(write_scl(numbers),
            "! Exported by Quillora V2 (Orvendel)\n!\nN\n 6\n!\n 701.95500\n -5.00000\n 0.01562\n 0.04688\n"
            " 3/0\n 100000000000000000000.00000\n");
  EXPECT_EQ(write_scl(Scale{"Empty", "", {}}), "! Exported by Quillora V2 (Orvendel)\n!\nEmpty\n 0\n!\n");
}

TEST(WriteScl, ReadsBackToTheSameScale) {
  const Scale scale{"Round trip", "other", {Cents{63.157894}, Ratio{5, 4}, Cents{-12.5}, Ratio{2, 1}}};
  Result<Scale> back = parse_scl(write_scl(scale), "f");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->name, "Round trip");
  EXPECT_EQ(back->description, "Round trip");
  ASSERT_EQ(back->degrees.size(), 4u);
  EXPECT_NEAR(back->degrees[0].cents(), 63.157894, 5e-6);
  EXPECT_EQ(back->degrees[1], scale.degrees[1]);
  EXPECT_EQ(back->degrees[2], scale.degrees[2]);
}

TEST(LoadSclFile, ReadsFilesAndReportsReadErrors) {
  testing::TempDir dir;
  const auto write = [&](const char* name, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };

  Result<Scale> named = load_scl_file(write("my.scale.scl", "!\n\n1\n2/1\n"));
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->name, "my.scale");

  Result<Scale> dotfile = load_scl_file(write(".hidden", "\n1\n2/1\n"));
  ASSERT_TRUE(dotfile);
  EXPECT_EQ(dotfile->name, ".hidden");

  Result<Scale> bad_name = load_scl_file(write("bad\xFFname.scl", "\n1\n2/1\n"));
  ASSERT_TRUE(bad_name);
  EXPECT_EQ(bad_name->name, "bad\xEF\xBF\xBDname");

  // Bytes that are not UTF-8 are Latin-1, as many archived scales are.
  Result<Scale> latin1 = load_scl_file(write("latin1.scl", "! d\xFCr\nCaf\xE9\n1\n2/1\n"));
  ASSERT_TRUE(latin1) << latin1.error();
  EXPECT_EQ(latin1->name, "Caf\u00e9");

  Result<Scale> missing = load_scl_file(dir / "missing.scl");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  Result<Scale> folder = load_scl_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory");

  Result<Scale> huge = load_scl_file(write("huge.scl", std::string(tuning::kMaxTuningFileBytes + 1, '!')));
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().find("too large"), std::string::npos);
}

}  // namespace
}  // namespace qlr
