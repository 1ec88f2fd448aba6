/*
 * Keeps one JSON value on the heap behind a pointer, with deep copies, moves that leave the source
 * empty, and an empty pointer read as JSON null.
 */
#include "lumenar/model/json_value.h"

#include <nlohmann/json.hpp>

namespace lumenar::model {

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const nlohmann::json& value) : value_(std::make_unique<nlohmann::json>(value)) {}
JsonValue::JsonValue(nlohmann::json&& value)
    : value_(std::make_unique<nlohmann::json>(std::move(value))) {}
JsonValue::JsonValue(const JsonValue& other)
    : value_(other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr) {}
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) value_ = other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr;
  return *this;
}
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

// The shared static null stands in for an empty pointer, so default-made and moved-from values
// read and compare equal to a stored null.
const nlohmann::json& JsonValue::get() const {
  static const nlohmann::json null_value;
  return value_ ? *value_ : null_value;
}

bool operator==(const JsonValue& a, const JsonValue& b) { return a.get() == b.get(); }

}  // namespace lumenar::model
