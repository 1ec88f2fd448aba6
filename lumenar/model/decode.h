#pragma once
// Template function arguments back into records. A value the encoders made
// always decodes to an equal record; hand-written values are read by the
// rules below, and a bad one fails the call with a decoding message.
//
// TypeRef: a map (keys "name", "uid", "url", "type_args" or the indexes 0
// to 3; other keys skipped; name required, type_args may be missing) or a
// sequence of at least three elements (name, uid, url[, type_args]).
// LinkTarget: tagged on "type" ("href", "cref", "xref", "langword" or 0 to
// 3): a map with the tag and the variant's fields, or a sequence of the tag
// and the fields in order.

#include <cstddef>
#include <optional>
#include <string_view>

#include "lumenar/model/content.h"
#include "lumenar/model/type_ref.h"
#include "support/error/error.h"
#include "support/jinja/value.h"

namespace lumenar::model {

support::Result<TypeRef> decode_type_ref(const support::jinja::Value& v);
support::Result<LinkTarget> decode_link_target(const support::jinja::Value& v);

// A link target of the encoder's shape (a map of the tag and the variant's
// texts, by name) read where it is: the alternative of LinkTarget it is
// (`kind`), its first field and the resolved id of a cref, viewing the
// value's texts. Nothing for any other value: decode_link_target reads it
// (the same target, or the error).
struct LinkTargetView {
  std::size_t kind = 0;
  std::string_view first;
  std::optional<std::string_view> resolved;
};
std::optional<LinkTargetView> view_link_target(const support::jinja::Value& v);

}  // namespace lumenar::model
