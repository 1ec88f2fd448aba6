/*
 * Turns a formatter error into a panic, outside the template header.
 */
#include "wisp-text/to_wisp_text.h"

#include "support/error/panic.h"

namespace wisp::detail {

void formatting_failed() { support::panic("a formatting trait implementation returned an error"); }

}  // namespace wisp::detail
