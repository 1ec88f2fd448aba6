#pragma once
// Copies the attributes of a start tag or empty element onto the formatter's
// output, wrapping between attributes and rewriting image paths.

#include <optional>
#include <string_view>

#include "korvex/xmldoc/doc_writer.h"
#include "support/error/error.h"
#include "support/xml/reader.h"

namespace korvex::xmldoc {

// `element` is the reader's current start or empty-element event over
// `input`. With `image_base_dir` (given for img elements only) the src
// value is expanded, made relative to that directory, escaped again and
// written with slashes. Every other value is copied as written, in double
// quotes (a double quote inside an apostrophe-quoted value becomes &quot;).
support::Status write_attributes(DocWriter& writer, const support::xml::Reader& reader, std::string_view input,
                                 const support::xml::Event& element,
                                 std::optional<std::string_view> image_base_dir);

}  // namespace korvex::xmldoc
