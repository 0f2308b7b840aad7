/*
 * Parses one JSON value, failing if finish() rejects what follows it.
 */
#include "json/record.hpp"

namespace qlr::json {

Result<Value> parse_json_value_text(std::string_view text) {
  TextReader r(text);
  Value v;
  if (!r.parse_value(v) || !r.finish()) return fail(r.error());
  return v;
}

}  // namespace qlr::json
