/*
 * Turns the figures of a build into debug text. BuildStats::fmt passes each output through
 * outcome, which chooses between None, Failed with the error's report, and the debug_string of the
 * stat itself. Both debug_string overloads quote their strings through quoted and print the
 * elapsed time through debug_duration.
 */
#include "lumenar/docgen/build_stats.h"

#include <fmt/format.h>

#include "support/error/decode_messages.h"

namespace lumenar::docgen {

namespace {

std::string quoted(const std::string& s) { return fmt::format("\"{}\"", support::decode::escape_debug(s)); }

template <class T>
std::string outcome(const std::optional<support::Result<T>>& r) {
  if (!r) return "None";
  if (!r->ok()) return fmt::format("Failed({})", quoted(r->error().report()));
  return debug_string(r->value());
}

}  // namespace

std::string debug_duration(Duration d) {
  const int64_t n = d.count();
  // The remainder is scaled to billionths of the unit, so nine padded digits fit each unit. For
  // 1'500'000 ns in ms that is 1 and 500'000 * 1'000, giving "1.500000000" and then "1.5ms".
  const auto scaled = [&](int64_t unit, std::string_view suffix) {
    // Up to nine decimals, trailing zeros dropped.
    std::string digits = fmt::format("{}.{:09}", n / unit, (n % unit) * (1'000'000'000 / unit));
    while (digits.back() == '0') digits.pop_back();
    // The point stops the loop above, so "300.000000000" ends as "300", not "3".
    if (digits.back() == '.') digits.pop_back();
    return digits + std::string(suffix);
  };
  // INT64_MIN has no positive counterpart, so negating it would overflow; its text is written out
  // instead.
  if (n < 0) return n == INT64_MIN ? "-9223372036.854775808s" : fmt::format("-{}", debug_duration(-d));
  if (n >= 1'000'000'000) return scaled(1'000'000'000, "s");
  if (n >= 1'000'000) return scaled(1'000'000, "ms");
  if (n >= 1'000) return scaled(1'000, "\xC2\xB5s");
  return fmt::format("{}ns", n);
}

std::string debug_string(const HtmlStat& s) {
  std::string files;
  for (const std::string& f : s.files) files += (files.empty() ? "" : ", ") + quoted(f);
  return fmt::format("HtmlStat {{ index_path: {}, elapsed: {}, files: [{}] }}", quoted(s.index_path),
                     debug_duration(s.elapsed), files);
}

std::string debug_string(const ChmStat& s) {
  return fmt::format("ChmStat {{ output_file_path: {}, output_file_size: {}, elapsed: {} }}",
                     quoted(s.output_file_path), s.output_file_size, debug_duration(s.elapsed));
}

std::string BuildStats::fmt() const {
  return ::fmt::format("BuildStats {{ html: {}, chm: {} }}", outcome(html), outcome(chm));
}

}  // namespace lumenar::docgen
