#pragma once
// The two small records every other model record refers to.

#include <optional>
#include <string>
#include <vector>

namespace lumenar::model {

// A documentation id ("T:Unit.TFoo") in a type of its own; encoded as its text.
struct Uid {
  std::string value;
  bool operator==(const Uid&) const = default;
};

// A type as written in a declaration.
struct TypeRef {
  std::string name;                // as displayed
  std::optional<std::string> uid;  // the referenced symbol's id, when resolved
  std::optional<std::string> url;  // its page, when it has one
  std::vector<TypeRef> type_args;  // of a generic type
  bool operator==(const TypeRef&) const = default;
};

}  // namespace lumenar::model
