#pragma once
// The HTML result of a transform written by this module: the bytes the
// XSLT library's own writer gives for the output settings of the HTML
// stylesheet (method html, encoding utf-8, no indentation, the
// about:legacy-compat doctype), for the shapes of result known to come out
// the same. Internal to platform/xslt.

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

#include <string>

namespace platform::xslt::detail {

// Whether results of `style` may be written here at all: its output
// settings are the ones this writer follows.
bool html_output_settings(const xsltStylesheet& style);

// Appends `result` to `out` and gives true; false, with `out` as it was,
// when the result holds a shape this writer does not know (a node kind, an
// element, an attribute or a namespace it leaves to the library).
bool write_html_result(const xmlDoc& result, std::string& out);

}  // namespace platform::xslt::detail
