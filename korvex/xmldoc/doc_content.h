#pragma once
// What a documentation comment says, apart from how it is laid out: two
// comments that differ only in line breaks, indentation, runs of spaces,
// the side of an inline element's tag a space stands on, `<a/>` against
// `<a></a>`, attribute order or quoting, or the form of a character
// reference say the same. Used to leave a comment alone when an edit of it
// brings back what it already says.

#include <string>
#include <string_view>

#include "support/error/error.h"

namespace korvex::xmldoc {

// The content of `xml` (a comment's text) in one canonical form; the reader's
// error when it is not well-formed. Inside `code` the text is kept line by
// line, only trailing blanks and line-end forms aside.
support::Result<std::string> doc_content_key(std::string_view xml);

// Whether both texts read and their content keys are equal.
bool same_doc_content(std::string_view a, std::string_view b);

}  // namespace korvex::xmldoc
