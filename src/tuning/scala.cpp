/*
 * Converts between Scala text and Scale records. Reading runs line by line through one LineReader:
 * description, count, then degrees, each turned into cents or a ratio by the form of its first
 * token. The first failure ends the reading with an error, so a caller gets a complete scale or
 * none. Writing emits the same layout, and the two degree conversions serve code that needs one
 * unit whichever form is stored.
 */
#include "tuning/scala.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/path_text.hpp"
#include "common/utf8.hpp"
#include "tuning/text.hpp"
#include "tuning/tuning_file.hpp"

namespace qlr {
namespace {

using tuning::first_token;
using tuning::parse_unsigned;

// Expects a trimmed line, since only the first character is tested.
bool is_comment(std::string_view line) { return !line.empty() && line.front() == '!'; }

Result<ScaleDegree> parse_degree(std::string_view whole) {
  // A comment may be written straight after the pitch ("1091.!", "2/1!Low_C3=131.4"); anything else
  // glued to it makes the degree unreadable ("5/4abc", "3/2e1"). Errors quote the token as written.
  const std::string_view token = whole.substr(0, whole.find('!'));
  // The point is looked for before the slash, so a token holding both is taken as cents.
  if (token.find('.') != std::string_view::npos) {
    const std::optional<double> cents = tuning::parse_decimal(token);
    if (!cents) return fail("bad cents value: " + std::string(whole));
    return ScaleDegree::cents_of(*cents);
  }
  if (const std::size_t slash = token.find('/'); slash != std::string_view::npos) {
    const auto numerator = parse_unsigned(token.substr(0, slash));
    const auto denominator = parse_unsigned(token.substr(slash + 1));
    if (!numerator || !denominator) return fail("bad ratio: " + std::string(whole));
    return ScaleDegree::ratio_of(*numerator, *denominator);
  }
  const auto integer = parse_unsigned(token);
  if (!integer) return fail("bad value: " + std::string(whole));
  // A bare 2 is therefore the octave 2/1, not 2 cents.
  return ScaleDegree::ratio_of(*integer, 1);
}

}  // namespace

double ScaleDegree::ratio() const {
  if (const auto* r = std::get_if<Ratio>(&value)) {
    return static_cast<double>(r->numerator) /
           static_cast<double>(std::max<std::uint64_t>(r->denominator, 1));
  }
  return std::pow(2.0, std::get<Cents>(value).value / 1200.0);
}

double ScaleDegree::cents() const {
  if (const auto* c = std::get_if<Cents>(&value)) return c->value;
  // For example, 3/2 gives about 701.955 cents.
  return 1200.0 * std::log2(ratio());
}

Result<Scale> parse_scl(std::string_view text, std::string_view fallback_name) {
  tuning::LineReader lines(text);
  // The next line that is not a comment, trimmed; nothing when the text ends first.
  const auto next_non_comment = [&]() -> std::optional<std::string_view> {
    while (const std::optional<std::string_view> line = lines.next()) {
      const std::string_view trimmed = trim_unicode(*line);
      if (!is_comment(trimmed)) return trimmed;
    }
    return std::nullopt;
  };

  // A blank line is not a comment, so it is accepted here as an empty description instead of being
  // skipped.
  const std::optional<std::string_view> description = next_non_comment();
  if (!description) return fail("empty .scl file");

  const std::optional<std::string_view> count_line = next_non_comment();
  if (!count_line) return fail("missing degree count");
  const std::string_view count_token = first_token(*count_line);
  if (count_token.empty()) return fail("missing degree count");
  const std::optional<std::uint64_t> count = parse_unsigned(count_token);
  if (!count) return fail("degree count is not a number");

  Scale scale;
  scale.description = std::string(*description);
  scale.name = description->empty() ? std::string(fallback_name) : scale.description;
  // Never more than the rest of the text could hold (a degree and its line break), whatever the count.
  scale.degrees.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(*count, lines.remaining_bytes() / 2 + 1)));
  // Blank lines and comments do not count towards the total. Reading stops at the declared count,
  // so later lines are ignored and a count of 0 gives a scale without degrees.
  while (scale.degrees.size() < *count) {
    const std::optional<std::string_view> raw = lines.next();
    if (!raw) {
      return fail("expected " + std::to_string(*count) + " degrees, found " +
                  std::to_string(scale.degrees.size()));
    }
    const std::string_view line = trim_unicode(*raw);
    if (line.empty() || is_comment(line)) continue;
    Result<ScaleDegree> degree = parse_degree(first_token(line));
    if (!degree) return std::move(degree).take_error();
    scale.degrees.push_back(*degree);
  }
  return scale;
}

Result<Scale> load_scl_file(const std::filesystem::path& path) {
  Result<std::string> text = tuning::read_tuning_text(path);
  if (!text) return std::move(text).take_error();
  return parse_scl(*text, file_stem_text(path));
}

// The name, not the description, fills the description line, because that is where parse_scl takes
// the name from.
std::string write_scl(const Scale& scale) {
  std::string out = "! Exported by Quillora V2 (Orvendel)\n!\n";
  out += scale.name;
  out += "\n ";
  out += std::to_string(scale.degrees.size());
  out += "\n!\n";
  for (const ScaleDegree& degree : scale.degrees) {
    out += ' ';
    if (const auto* r = std::get_if<ScaleDegree::Ratio>(&degree.value)) {
      out += std::to_string(r->numerator);
      out += '/';
      out += std::to_string(r->denominator);
    } else {
      // The decimals also keep a point in the token, which marks it as cents on reading: 100 cents
      // becomes 100.00000, while a bare 100 would be the ratio 100/1.
      out += tuning::format_fixed(std::get<ScaleDegree::Cents>(degree.value).value, 5);
    }
    out += '\n';
  }
  return out;
}

}  // namespace qlr
