/*
 * Runs uri_to_path over a table of lines and expected paths, without needing a display.
 */
#include <gtest/gtest.h>

#include "platform/x11/x11_window.hpp"

namespace qlr::platform {
namespace {

// An escape without two hex digits stays as written, so %zz and a final %4 survive, while a host
// name is dropped.
TEST(UriToPath, DecodesLocalFileUrisAndPassesOthersThrough) {
  const struct {
    const char* line;
    std::optional<std::string> expected;
  } cases[] = {
      {"file:///home/me/Loop%20One.wav\r", "/home/me/Loop One.wav"},
      {"file://host/tmp/a%2Fb", "/tmp/a/b"},
      {"file:///bad%zzescape%4", "/bad%zzescape%4"},
      {"https://example.org/x.wav", "https://example.org/x.wav"},
      {"# a comment", std::nullopt},
      {"", std::nullopt},
      {"file://no-path", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(uri_to_path(c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace qlr::platform
