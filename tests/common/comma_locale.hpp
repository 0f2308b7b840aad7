#pragma once
// Test helper: the whole process switched to a locale whose decimal separator is a comma (German, made
// for the test with localedef into a temporary folder, so no system locale needs installing), and back.
// Hosts built on Qt or GTK set the user's locale like this before they load a plug-in.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "files/temp_env.hpp"

namespace qlr::testing {

class CommaLocale {
 public:
  CommaLocale() {
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (dir_.path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    env_.set("LOCPATH", dir_.path().string());
    before_ = std::setlocale(LC_ALL, nullptr);
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~CommaLocale() {
    if (active_) std::setlocale(LC_ALL, before_.c_str());
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  /// True when the comma locale is in force (the `locales` package gives localedef its sources).
  bool active() const { return active_; }

 private:
  TempDir dir_;
  ScopedEnv env_;
  std::string before_;
  bool active_ = false;
};

}  // namespace qlr::testing

/// Switches the test to the comma locale for its scope; fails the test when it cannot be made.
#define QLR_UNDER_COMMA_LOCALE(name)   \
  ::qlr::testing::CommaLocale name;    \
  ASSERT_TRUE(name.active()) << "localedef could not make de_DE.UTF-8 (package `locales`)"
