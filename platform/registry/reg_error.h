#pragma once
// Registry failures as the operating system reports them: a Windows error
// code, its standard text and, for failures of our own file-backed stand-in,
// a detail naming the file and line.

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "support/error/error.h"

namespace platform::registry {

inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBadPathname = 161;
inline constexpr uint32_t kErrorBadFileType = 222;  // value of an unexpected type
inline constexpr uint32_t kErrorRegistryCorrupt = 1009;
inline constexpr uint32_t kErrorRegistryIoFailed = 1016;

// The system's text for a code, "Unknown error N" for codes we never produce.
std::string os_error_text(uint32_t code);

class RegError {
 public:
  explicit RegError(uint32_t code, std::string detail = {}) : code_(code), detail_(std::move(detail)) {}

  uint32_t code() const { return code_; }
  const std::string& detail() const { return detail_; }
  bool not_found() const { return code_ == kErrorFileNotFound; }
  bool access_denied() const { return code_ == kErrorAccessDenied; }

  // "The system cannot find the file specified. (os error 2)"
  std::string os_message() const;
  // The detail (when any) followed by ": " and the OS message.
  std::string message() const;
  // As a support::Error: the OS message, under the detail when there is one.
  support::Error to_error() const;

  bool operator==(const RegError&) const = default;

 private:
  uint32_t code_;
  std::string detail_;
};

template <class T>
class [[nodiscard]] RegResult {
 public:
  RegResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  RegResult(RegError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const RegError& error() const { assert(!ok()); return std::get<1>(v_); }

  // The same outcome as a support::Result (the error converted by to_error()).
  support::Result<T> to_result() && {
    if (ok()) return std::move(*this).value();
    return error().to_error();
  }

 private:
  std::variant<T, RegError> v_;
};

template <>
class [[nodiscard]] RegResult<void> {
 public:
  RegResult() = default;
  RegResult(RegError error) : err_(std::move(error)) {}

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const RegError& error() const { assert(!ok()); return *err_; }

 private:
  std::optional<RegError> err_;
};

using RegStatus = RegResult<void>;

}  // namespace platform::registry
