#pragma once
// A free-form JSON value owned by a record. The JSON library stays out of
// this header (it is heavy); code that builds or reads the value includes
// <nlohmann/json.hpp> itself.

#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace lumenar::model {

class JsonValue {
 public:
  JsonValue();  // null
  explicit JsonValue(const nlohmann::json& value);
  explicit JsonValue(nlohmann::json&& value);
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();

  const nlohmann::json& get() const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  std::unique_ptr<nlohmann::json> value_;  // null after a move: JSON null
};

}  // namespace lumenar::model
