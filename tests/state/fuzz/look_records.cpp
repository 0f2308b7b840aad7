// Feeds arbitrary bytes to the readers of the look records: the visual settings (text, take bytes and
// value tree) and the host snapshot (value tree). Checks that the text reader accepts nothing the tree
// reader refuses and that both read the same record, and that a finite record reads back from the
// forms it is written in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support/fuzz_check.hpp"
#include "json/json.hpp"
#include "state/records_json.hpp"

using qlr::fuzz::check;

namespace {

template <typename Record, typename Write>
std::string indented(const Record& record, Write write) {
  qlr::json::Writer w(qlr::json::Style::Indented);
  write(record, w);
  return w.text();
}

void check_visual(std::string_view text, const qlr::Result<qlr::json::Value>& tree) {
  const qlr::Result<qlr::VisualSettings> from_text = qlr::read_visual_settings_text(text);
  const qlr::Result<qlr::VisualSettings> from_take = qlr::read_visual_settings_take(text);
  check(from_take.ok() == from_text.ok(), "a take's look reads like the persisted one");
  if (!from_text.ok()) return;
  check(tree.ok(), "the tree parse accepts what the text reader accepts");
  const qlr::Result<qlr::VisualSettings> from_tree = qlr::read_visual_settings_value(*tree);
  check(from_tree.ok(), "the tree reader accepts what the text reader accepts");
  std::string a, b;
  qlr::write_visual_settings_compact(*from_text, a);
  qlr::write_visual_settings_compact(*from_tree, b);
  check(a == b, "both readers read the same look");
  if (qlr::first_non_finite_field(*from_text)) return;
  const qlr::Result<qlr::VisualSettings> back = qlr::read_visual_settings_text(a);
  check(back.ok() && *back == *from_text, "a finite look reads back from its compact form");
  const auto pretty = qlr::json::parse_json_value_text(indented(*from_text, qlr::write_visual_settings_pretty));
  check(pretty.ok(), "the indented look parses");
  const qlr::Result<qlr::VisualSettings> back_tree = qlr::read_visual_settings_value(*pretty);
  check(back_tree.ok() && *back_tree == *from_text, "a finite look reads back from its indented form");
}

void check_host(const qlr::json::Value& tree) {
  const qlr::Result<qlr::HostSnapshot> host = qlr::read_host_snapshot_value(tree);
  if (!host.ok() || qlr::first_non_finite_field(*host)) return;
  const auto pretty = qlr::json::parse_json_value_text(indented(*host, qlr::write_host_snapshot_pretty));
  check(pretty.ok(), "the indented host snapshot parses");
  const qlr::Result<qlr::HostSnapshot> back = qlr::read_host_snapshot_value(*pretty);
  check(back.ok() && *back == *host, "a finite host snapshot reads back from its indented form");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qlr::fuzz::as_text(data, size);
  const qlr::Result<qlr::json::Value> tree = qlr::json::parse_json_value_text(text);
  check_visual(text, tree);
  if (tree.ok()) check_host(*tree);
  return 0;
}
