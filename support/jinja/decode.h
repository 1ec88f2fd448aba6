#pragma once
// Reading values back into records: the pieces every decoder of template
// function arguments shares. Messages are those of
// support/error/decode_messages.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error/error.h"
#include "support/jinja/value.h"

namespace support::jinja::decode {

// How a value is shown after "invalid type: " or "invalid value: ".
std::string unexpected(const Value& v);

// A value no decoder takes, whatever it expects: keyword arguments
// ("cannot deserialize from kwargs"), objects that are neither sequences
// nor maps ("cannot deserialize plain objects"), and invalid values (their
// own error). None for every other value.
std::optional<Error> refused(const Value& v);

// A text (safe or not), or bytes that are valid UTF-8.
Result<std::string> text(const Value& v);
// As text(), but none and undefined are absent.
Result<std::optional<std::string>> optional_text(const Value& v);

// The items of a list or of a sequence object, read lazily.
class SeqView {
 public:
  // Null when `v` is neither.
  static std::optional<SeqView> of(const Value& v);
  std::size_t size() const { return size_; }
  Value at(std::size_t i) const;

 private:
  const Value* value_ = nullptr;
  std::size_t size_ = 0;
};

// The entries of a map or of a map object, in listing order.
std::optional<std::vector<ValueEntry>> entries_of(const Value& v);

// What a key or tag names: a field or variant by name (the raw bytes of a
// text or bytes key) or by index.
struct Identifier {
  bool by_index = false;
  std::uint64_t index = 0;
  std::string_view name;
};
// `expected` is "field identifier" or "variant identifier"; other kinds
// fail with the invalid-type error.
Result<Identifier> identifier(const Value& key, std::string_view expected);

}  // namespace support::jinja::decode
