#pragma once
// Recoverable failures as values: an Error is a message plus a chain of
// causes (outermost first); Result<T> holds either a value or an Error.
// Every link of the chain also keeps a kind, so that a failure such as a
// cancellation is still recognised after outer messages were added.

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace support {

// What a link of an error chain stands for, where callers must tell it apart
// from other failures.
enum class ErrorKind : uint8_t {
  Other,
  Canceled,  // the operation was stopped on request
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Other)
      : message_(std::move(message)), kind_(kind) {}

  // Wraps `cause` under a new outer message.
  static Error with_cause(std::string message, Error cause);
  // Consumes this error as the cause of a new outer message.
  Error context(std::string outer) &&;

  const std::string& message() const { return message_; }
  // Causes, outermost first (excluding message()).
  const std::vector<std::string>& causes() const { return causes_; }
  // The message followed by the causes, outermost first.
  std::vector<std::string> chain() const;

  // Kind of the outermost link, and of each cause (parallel to causes()).
  ErrorKind kind() const { return kind_; }
  const std::vector<ErrorKind>& cause_kinds() const { return cause_kinds_; }
  // Whether any link of the chain has `kind`.
  bool has_kind(ErrorKind kind) const;

  // Report form: message, then a blank line, "Caused by:" and the causes.
  std::string report() const;

  bool operator==(const Error&) const = default;

 private:
  std::string message_;
  std::vector<std::string> causes_;
  ErrorKind kind_ = ErrorKind::Other;
  std::vector<ErrorKind> cause_kinds_;
};

struct ErrorTag {};
inline constexpr ErrorTag error_tag{};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { assert(!ok()); return std::get<1>(v_); }
  Error&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  // Adds an outer context message to a failure; values pass through.
  Result context(std::string outer) && {
    if (ok()) return std::move(*this);
    return std::move(*this).error().context(std::move(outer));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : err_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { assert(failed_); return err_; }
  Error&& error() && { assert(failed_); return std::move(err_); }

  Result context(std::string outer) && {
    if (ok()) return {};
    return std::move(err_).context(std::move(outer));
  }

 private:
  Error err_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace support

// Propagates a failed Result out of the enclosing function.
#define SUPPORT_TRY(expr)                                  \
  do {                                                     \
    auto&& support_try_r_ = (expr);                        \
    if (!support_try_r_.ok())                              \
      return std::move(support_try_r_).error();            \
  } while (0)
