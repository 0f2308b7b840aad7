// Numbers keep the C form inside the scope while the process runs in a locale with a decimal comma.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "common/c_locale.hpp"
#include "common/comma_locale.hpp"

namespace qlr {
namespace {

std::string two_decimals(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

double read_number(const char* text) {
  double v = 0;
  return std::sscanf(text, "%lf", &v) == 1 ? v : -1;
}

TEST(CNumericLocale, TypedAndShownNumbersUseThePointUnderACommaLocale) {
  QLR_UNDER_COMMA_LOCALE(comma);
  EXPECT_EQ(two_decimals(1.5), "1,50");
  {
    const ScopedCNumericLocale c;
    EXPECT_EQ(two_decimals(1.5), "1.50");
    EXPECT_EQ(read_number("386.3137"), 386.3137);
  }
  EXPECT_EQ(two_decimals(1.5), "1,50");
}

}  // namespace
}  // namespace qlr
