// The HTML save path of the editor service without its database: the
// edited page through HTML Tidy and the XML stylesheet into a comment's
// XML, its summary merged into an existing comment, and the comment lines
// the formatter writes. Each step may refuse its input with an error.
#include <string>

#include "fuzz/fuzz_input.h"
#include "korvex/xmldoc/formatter.h"
#include "korvex/xmldoc/replace_summary.h"
#include "korvex/xmldoc/tag_format.h"
#include "lumenar/transform/editor_context.h"
#include "platform/xslt/engine.h"
#include "platform/xslt/tidy.h"
#include "support/utf8/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  if (size == 0) return 0;
  const bool is_summary = (data[0] & 1) != 0;
  const std::string_view html = fuzz::as_text(data + 1, size - 1);
  if (html.find('\0') != std::string_view::npos) return 0;  // refused before Tidy
  static const bool com = ::platform::xslt::com_initialize().ok();
  (void)com;
  // One context for the run, as the editor service keeps one: building it
  // (the stylesheet compiled, Tidy configured) would cost each input 0.2 s.
  static auto context = lumenar::transform::EditorTransformContext::create("/", "/proc/self/exe");
  if (!context) __builtin_trap();
  const std::string body = is_summary ? "<body summary='true'>" + std::string(html) + "</body>" : std::string(html);
  ::platform::xslt::TidyPassOptions options;
  options.drop_empty_paras = false;
  support::Result<std::string> tidied = ::platform::xslt::tidy_editor_html(context->tidy, body, options);
  if (!tidied) return 0;
  std::string xml;
  if (!::platform::xslt::transform_with_xslt(context->xml, *tidied, xml).ok()) return 0;
  if (!support::utf8::is_valid(xml)) return 0;
  std::string merged;
  std::string_view text = xml;
  if (is_summary) {
    auto m = korvex::xmldoc::replace_summary("<summary>old</summary><remarks>kept</remarks>", xml);
    if (!m) return 0;
    merged = std::move(*m);
    text = merged;
  }
  korvex::xmldoc::FormatterOptions format = korvex::xmldoc::default_formatter_options();
  format.max_line_length = 80;
  (void)korvex::xmldoc::format_xml_doc(text, korvex::xmldoc::DocFormatContext{"  /// ", "C:\\Work"}, format);
  return 0;
}
