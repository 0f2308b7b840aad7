// Numbers keep the C form inside the scope while the process runs in a locale with a decimal comma (one
// made for the test with localedef; skipped where the machine cannot make it).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/c_locale.hpp"
#include "files/temp_env.hpp"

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
  testing::TempDir dir;
  const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir.path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot make de_DE here";
  testing::ScopedEnv env;
  env.set("LOCPATH", dir.path().string());
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE is not loadable";
  EXPECT_EQ(two_decimals(1.5), "1,50");
  {
    const ScopedCNumericLocale c;
    EXPECT_EQ(two_decimals(1.5), "1.50");
    EXPECT_EQ(read_number("386.3137"), 386.3137);
  }
  EXPECT_EQ(two_decimals(1.5), "1,50");
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace qlr
