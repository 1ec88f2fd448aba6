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

#include <optional>
#include <string_view>

#include "lumenar/model/content.h"
#include "lumenar/model/type_ref.h"
#include "support/error/error.h"
#include "support/jinja/value.h"

namespace lumenar::model {

support::Result<TypeRef> decode_type_ref(const support::jinja::Value& v);
support::Result<LinkTarget> decode_link_target(const support::jinja::Value& v);

// A link target of the encoder's shape read in place (its texts are the
// value's): the variant (0 href, 1 cref, 2 xref, 3 langword), its first
// field and a cref's resolved uid when present. Nothing for any other
// shape, which decode_link_target reads (or reports).
struct LinkTargetView {
  int variant = 0;
  std::string_view first;
  std::optional<std::string_view> resolved;
};
std::optional<LinkTargetView> link_target_view(const support::jinja::Value& v);

}  // namespace lumenar::model
