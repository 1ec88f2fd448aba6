#pragma once
// Reads a whole project file into its root element. A document type
// declaration is refused; errors name the line and column.

#include <string_view>

#include "korvex/msbuild/xml_element.h"
#include "support/error/error.h"

namespace korvex::msbuild {

support::Result<XmlElement> parse_xml_document(std::string_view text);

}  // namespace korvex::msbuild
