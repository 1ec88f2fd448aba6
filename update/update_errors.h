#pragma once
// Failure texts of the update client.

#include <string_view>

#include "support/error/error.h"

namespace update {

// "Failed to parse update response: {}" with the JSON reader's error text;
// the reader's error itself is not kept as a cause.
support::Error update_response_parse_error(std::string_view reader_error);
// "Invalid signature format": a release record's signature that cannot be
// decoded (the decoder's own failure is dropped).
support::Error invalid_signature_format_error();

}  // namespace update
