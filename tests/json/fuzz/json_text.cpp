// Feeds arbitrary bytes to the JSON text reader and checks what must hold: the tree parse and a plain
// skip over the text accept the same texts; every refusal says where it happened; an accepted tree
// written in either form parses back to itself, and its compact form is stable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support/fuzz_check.hpp"
#include "json/json.hpp"

using qlr::fuzz::check;

namespace {

bool ends_with_position(const std::string& message) {
  const std::size_t at = message.rfind(" at line ");
  return at != std::string::npos && message.find(" column ", at) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qlr::fuzz::as_text(data, size);
  const qlr::Result<qlr::json::Value> tree = qlr::json::parse_json_value_text(text);

  qlr::json::TextReader skipper(text);
  const bool skipped = skipper.skip_value() && skipper.finish();
  check(skipped == tree.ok(), "skipping and parsing accept the same texts");
  if (!tree.ok()) {
    check(ends_with_position(tree.error()), "a refusal names its line and column");
    check(ends_with_position(skipper.error()), "a refused skip names its line and column");
    return 0;
  }

  const std::string compact = qlr::json::write_value(*tree, qlr::json::Style::Compact);
  const std::string indented = qlr::json::write_value(*tree, qlr::json::Style::Indented);
  const qlr::Result<qlr::json::Value> from_compact = qlr::json::parse_json_value_text(compact);
  const qlr::Result<qlr::json::Value> from_indented = qlr::json::parse_json_value_text(indented);
  check(from_compact.ok() && *from_compact == *tree, "the compact form parses back to the tree");
  check(from_indented.ok() && *from_indented == *tree, "the indented form parses back to the tree");
  check(qlr::json::write_value(*from_compact, qlr::json::Style::Compact) == compact,
        "the compact form is stable");
  return 0;
}
