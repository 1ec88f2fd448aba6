#pragma once
// Re-lays out the XML of one documentation comment as comment lines: line
// breaks and indentation by tag format, spaces between words and elements,
// wrapping at the line length. One pass over the pull reader's events, no
// tree.

#include <optional>
#include <string>
#include <string_view>

#include "korvex/xmldoc/tag_format.h"
#include "support/error/error.h"

namespace korvex::xmldoc {

struct DocFormatContext {
  // Written at the start of every output line (e.g. "  /// ").
  std::optional<std::string_view> prefix;
  // The directory of the source file; image paths are made relative to it.
  std::optional<std::string_view> image_base_dir;
};

// `text` is the comment's XML with the `///` markers removed. Returns the
// lines, each ending with the options' line ending, or an error and no
// partial output (malformed XML, text outside elements, CDATA, comments).
support::Result<std::string> format_xml_doc(std::string_view text, const DocFormatContext& context,
                                            const FormatterOptions& options);

}  // namespace korvex::xmldoc
