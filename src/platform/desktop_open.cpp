/*
 * Checks a path or link, then passes it as the single argument to one shared starter.
 */
#include "platform/desktop_open.hpp"

#include <string>

#include "common/process.hpp"

namespace qlr::platform {

namespace {

constexpr std::string_view kOpener = "xdg-open";
constexpr std::string_view kHttps = "https://";

Result<void> start_opener(std::string argument) {
  // With wait off, success says only that the opener was started, not that it opened anything.
  auto run = spawn_process({std::string(kOpener), std::move(argument)}, SpawnOptions{.wait = false});
  if (!run) return std::move(run).take_error();
  return {};
}

}  // namespace

Result<void> open_in_file_manager(const std::filesystem::path& path) {
  std::string arg = path.string();
  if (arg.empty()) return fail("no path to open");
  // An argument starting with "-" would be read as an option.
  if (arg.front() == '-') arg = "./" + arg;
  return start_opener(std::move(arg));
}

bool is_openable_web_link(std::string_view url) noexcept {
  // The comparison is case-sensitive, and passing it proves the url long enough for the next
  // substr, which could otherwise throw inside a noexcept function.
  if (url.substr(0, kHttps.size()) != kHttps) return false;
  const std::string_view rest = url.substr(kHttps.size());
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return false;
  for (const char ch : url) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the 0x20 test; the cast
    // lets UTF-8 text through.
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

Result<void> open_web_link(std::string_view url) {
  if (!is_openable_web_link(url)) return fail("only https links are opened");
  return start_opener(std::string(url));
}

}  // namespace qlr::platform
