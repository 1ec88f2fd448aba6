// The documentation-comment formatter with an idempotence oracle: when a
// comment formats, its formatted lines (read back as the editor reads a
// comment) format to themselves. The rest of the input, past a separator
// line, is the new summary for replace_summary.
#include <cstdio>
#include <string>

#include "fuzz/fuzz_input.h"
#include "korvex/utils/doc_comment.h"
#include "korvex/xmldoc/formatter.h"
#include "korvex/xmldoc/replace_summary.h"

namespace {

using namespace korvex::xmldoc;

support::Result<std::string> format_as_comment(std::string_view text, const FormatterOptions& options) {
  return format_xml_doc(text, DocFormatContext{"/// ", std::nullopt}, options);
}

// Shows what broke the oracle before stopping, so a finding explains itself.
[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b = {}) {
  std::fprintf(stderr, "%s\n--- first\n%.*s\n--- second\n%.*s\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  if (size == 0) return 0;
  static const FormatterOptions defaults = default_formatter_options();
  FormatterOptions options = defaults;
  // The first byte picks the line length (none, or 10 to 137) and the line ending.
  const uint8_t knob = data[0];
  if (knob & 0x7f) options.max_line_length = 10u + (knob & 0x7f);
  options.line_ending = knob & 0x80 ? LineEnding::Lf : LineEnding::CrLf;
  const auto parts = fuzz::split_parts(fuzz::as_text(data + 1, size - 1), 2);

  auto first = format_as_comment(parts[0], options);
  if (first) {
    auto again = korvex::utils::doc_comment_text(*first);
    if (!again) fail("the formatted comment does not read back", *first);
    auto second = format_as_comment(*again, options);
    if (!second) fail(second.error().message().c_str(), *first, *again);
    if (*second != *first) {
      // A non-empty br at a wrap point settles on the second run; after that
      // the output is fixed.
      if (parts[0].find("<br") == std::string_view::npos) fail("a second run changes the result", *first, *second);
      auto again2 = korvex::utils::doc_comment_text(*second);
      if (!again2) fail("the second result does not read back", *second);
      auto third = format_as_comment(*again2, options);
      if (!third || *third != *second) fail("formatting does not settle", *first, *second);
    }
  }
  (void)replace_summary(parts[0], parts[1]);
  (void)replace_summary(std::nullopt, parts[1]);
  return 0;
}
