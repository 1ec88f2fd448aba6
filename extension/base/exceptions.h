#pragma once
// The extension's failures: exceptions with fixed texts, all derived from
// Exception. Tasks keep them as std::exception_ptr and raise them again for
// whoever asks for a result. They never leave the extension's libraries:
// at the boundary to the rest of the project they become support::Error
// (ToError).

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "support/error/error.h"

namespace extension::base {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message, std::exception_ptr inner = nullptr)
      : message_(std::move(message)), inner_(std::move(inner)) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  // The exception that caused this one, if any.
  const std::exception_ptr& InnerException() const noexcept { return inner_; }
  // The class's name as reports show it ("EOperationCanceled").
  virtual const char* ClassName() const noexcept { return "Exception"; }
  // The message; subclasses may add to it.
  virtual std::string ToString() const { return message_; }

 private:
  std::string message_;
  std::exception_ptr inner_;
};

// The body of a task found its token cancelled: "Operation Canceled.".
class EOperationCanceled : public Exception {
 public:
  EOperationCanceled() : Exception("Operation Canceled.") {}
  explicit EOperationCanceled(std::string message) : Exception(std::move(message)) {}
  const char* ClassName() const noexcept override { return "EOperationCanceled"; }
};

// The stored failure of every cancelled task: "Task Canceled".
class ETaskCanceledException : public EOperationCanceled {
 public:
  ETaskCanceledException() : EOperationCanceled("Task Canceled") {}
  const char* ClassName() const noexcept override { return "ETaskCanceledException"; }
};

// "Task error." over the failures of a task. Aggregates made from one
// another share the same inner exception objects.
class EAggregateException : public Exception {
 public:
  explicit EAggregateException(std::vector<std::exception_ptr> inner)
      : Exception("Task error."), inner_exceptions_(std::move(inner)) {}
  const char* ClassName() const noexcept override { return "EAggregateException"; }

  std::size_t InnerExceptionCount() const noexcept { return inner_exceptions_.size(); }
  const std::exception_ptr& InnerExceptions(std::size_t index) const { return inner_exceptions_.at(index); }
  const std::vector<std::exception_ptr>& InnerExceptionList() const noexcept { return inner_exceptions_; }
  // The message, then for every inner exception CR LF and its ToString.
  std::string ToString() const override;

 private:
  std::vector<std::exception_ptr> inner_exceptions_;
};

class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EInvalidOperation"; }
};

class EArgumentException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EArgumentException"; }
};

class EArgumentOutOfRangeException : public EArgumentException {
 public:
  using EArgumentException::EArgumentException;
  const char* ClassName() const noexcept override { return "EArgumentOutOfRangeException"; }
};

class EArgumentNilException : public EArgumentException {
 public:
  using EArgumentException::EArgumentException;
  const char* ClassName() const noexcept override { return "EArgumentNilException"; }
};

// A broken internal expectation, with its fixed text ("MainThread",
// "contract <> nil", ...).
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EAssertionFailed"; }
};

class ENotSupportedException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "ENotSupportedException"; }
};

// A value that does not fit the type it is stored into.
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception("Invalid class typecast") {}
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EInvalidCast"; }
};

class EInOutError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EInOutError"; }
};

// A failed call into the operating system, with its error number (errno).
class EOSError : public Exception {
 public:
  EOSError(int error_code, std::string message) : Exception(std::move(message)), error_code_(error_code) {}
  const char* ClassName() const noexcept override { return "EOSError"; }
  int ErrorCode() const noexcept { return error_code_; }

 private:
  int error_code_;
};

// "Resource %s not found".
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EResNotFound"; }
};

// Whether the failure is a cancellation: an EOperationCanceled (or a
// subclass), or an aggregate with one among its inner exceptions, searched
// in order at any depth.
bool IsCanceledException(const std::exception_ptr& e);

// The failure as the rest of the project sees it: the message, then the
// inner exceptions (an aggregate's in order) as causes; a cancellation has
// the kind Canceled.
support::Error ToError(const std::exception_ptr& e);

// The ToString of any exception: an Exception's own, what() of another
// std::exception, "Unknown exception" otherwise.
std::string ExceptionText(const std::exception_ptr& e);

}  // namespace extension::base
