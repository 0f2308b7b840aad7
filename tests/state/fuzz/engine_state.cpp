// Feeds arbitrary bytes to both readers of the engine state and checks what must hold between them:
// a record the text reader accepts, the value-tree reader accepts as the same record; and a record
// that reads and holds only finite numbers writes back to a text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support/fuzz_check.hpp"
#include "json/json.hpp"
#include "state/records_json.hpp"

namespace {

using qlr::fuzz::check;

std::string compact(const qlr::QuilloraState& s) {
  std::string out;
  qlr::write_engine_state_compact(s, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qlr::fuzz::as_text(data, size);

  const qlr::Result<qlr::QuilloraState> from_text = qlr::read_engine_state_text(text);
  qlr::Result<qlr::json::Value> tree = qlr::json::parse_json_value_text(text);
  const bool tree_read = tree.ok() && qlr::read_engine_state_value(*tree).ok();
  if (tree.ok()) {
    // Writing the tree again and parsing that gives the same tree.
    const qlr::Result<qlr::json::Value> again =
        qlr::json::parse_json_value_text(qlr::json::write_value(*tree, qlr::json::Style::Indented));
    check(again.ok() && *again == *tree, "a written value tree parses back to itself");
  }
  if (!from_text.ok()) return 0;

  // The text reader refuses duplicate keys the tree would drop; otherwise the two agree. NaN can come
  // out of key table completion, so records are compared by their written form.
  check(tree_read, "the value-tree reader accepts what the text reader accepts");
  const std::string written = compact(*from_text);
  check(written == compact(*qlr::read_engine_state_value(*tree)), "both readers read the same record");

  if (!qlr::first_non_finite_field(*from_text)) {
    const qlr::Result<qlr::QuilloraState> back = qlr::read_engine_state_text(written);
    check(back.ok() && *back == *from_text, "a finite record reads back from its compact form");
    qlr::json::Writer w(qlr::json::Style::Indented);
    qlr::write_engine_state_pretty(*from_text, w);
    const qlr::Result<qlr::json::Value> pretty = qlr::json::parse_json_value_text(w.text());
    check(pretty.ok(), "the indented form parses");
    const qlr::Result<qlr::QuilloraState> back_tree = qlr::read_engine_state_value(*pretty);
    check(back_tree.ok() && *back_tree == *from_text, "a finite record reads back from its indented form");
  }
  return 0;
}
