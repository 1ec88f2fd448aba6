/*
 * Serves the engine's two stylesheet texts by passing each call on to its own bytes function.
 */
#include "platform/xslt/engine.h"

namespace platform::xslt {

std::string_view api_html_stylesheet_bytes();
std::string_view doc_xml_stylesheet_bytes();

std::string_view html_stylesheet_text() { return api_html_stylesheet_bytes(); }
std::string_view xml_stylesheet_text() { return doc_xml_stylesheet_bytes(); }

}  // namespace platform::xslt
