#pragma once
// URLs as JSON strings: read by parsing (a failure reads "<reason>: "<text>""),
// written as their serialisation.

#include "support/json/record.h"
#include "support/url/url.h"

namespace support::json {

template <>
struct Decode<support::url::Url> {
  static support::Status read(Reader& r, const Value& v, support::url::Url& out);
};
template <>
struct Encode<support::url::Url> {
  static support::Status write(const support::url::Url& in, Value& out) {
    out = Value(in.str());
    return {};
  }
};

}  // namespace support::json
