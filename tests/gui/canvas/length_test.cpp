// Typed lengths in centimetres or inches.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/widgets/text.hpp"

namespace qlr::canvas {
namespace {

TEST(LengthInput, NumbersInEitherUnit) {
  struct Case {
    bool imperial;
    const char* text;
    std::optional<double> cm;
  };
  // The odd inch results come from a single-precision factor: 2.54f is 2.5399999618530273 as a
  // double, and 12.5 times that is 31.749999523162842. Surrounding spaces are accepted, but any
  // other leftover text refuses the whole input.
  const Case cases[] = {
      {false, " 12.5 ", 12.5},
      {true, " 12.5 ", 31.749999523162842},
      {true, " 16 ", 40.63999938964844},
      {false, "1e1", 10.0},
      {true, "1e1", 25.399999618530273},
      {false, "-3", -3.0},
      {false, "+4.5", 4.5},
      {false, "12,5", std::nullopt},
      {false, "12 cm", std::nullopt},
      {true, "16 in", std::nullopt},
      {false, "", std::nullopt},
      {false, "   ", std::nullopt},
      {false, "nan", std::nullopt},
      {false, "-NaN", std::nullopt},
      {false, "+-1", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_length_input(c.imperial, c.text);
    ASSERT_EQ(got.has_value(), c.cm.has_value()) << c.text;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.cm) << c.text;
    }
  }
  // Unlike NaN, infinity is returned as a value, so a result being present does not mean it is
  // finite.
  EXPECT_TRUE(std::isinf(*parse_length_input(false, "inf")));
}

}  // namespace
}  // namespace qlr::canvas
