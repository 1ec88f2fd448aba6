/*
 * Turns stored exceptions into display text, a cancellation test and the project's support::Error.
 * A std::exception_ptr shows its type only when thrown again, so the code rethrows it and sorts by
 * catch clause, with derived classes ahead of their bases. The two searches keep an explicit stack
 * of pending exceptions, and ToError combines them: one supplies the messages, the other the kind.
 */
#include "extension/base/exceptions.h"

#include <utility>

namespace extension::base {

std::string EAggregateException::ToString() const {
  std::string out = Exception::ToString();
  for (const auto& inner : inner_exceptions_) {
    out += "\r\n";
    out += ExceptionText(inner);
  }
  return out;
}

// A null pointer gives an empty string. An aggregate's ToString calls back into this function for
// its inner exceptions, so nested aggregates are rendered recursively.
std::string ExceptionText(const std::exception_ptr& e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const Exception& x) {
    return x.ToString();
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "Unknown exception";
  }
}

bool IsCanceledException(const std::exception_ptr& e) {
  // Iterative: aggregates may nest as deep as continuations chain them.
  std::vector<std::exception_ptr> pending{e};
  while (!pending.empty()) {
    std::exception_ptr current = std::move(pending.back());
    pending.pop_back();
    // Rethrowing a null pointer is undefined behaviour, so empty entries are dropped first.
    if (!current) continue;
    try {
      std::rethrow_exception(current);
    } catch (const EOperationCanceled&) {
      return true;
    } catch (const EAggregateException& aggregate) {
      const auto& inner = aggregate.InnerExceptionList();
      // In order: the first inner exception is examined first.
      for (auto it = inner.rbegin(); it != inner.rend(); ++it) pending.push_back(*it);
    } catch (...) {
    }
  }
  return false;
}

namespace {

// The message of one exception and the exceptions below it, outermost first.
void collect_chain(const std::exception_ptr& e, std::vector<std::string>& out) {
  std::vector<std::exception_ptr> pending{e};
  while (!pending.empty()) {
    std::exception_ptr current = std::move(pending.back());
    pending.pop_back();
    if (!current) continue;
    try {
      std::rethrow_exception(current);
    } catch (const EAggregateException& aggregate) {
      out.push_back(aggregate.Message());
      const auto& inner = aggregate.InnerExceptionList();
      for (auto it = inner.rbegin(); it != inner.rend(); ++it) pending.push_back(*it);
    } catch (const Exception& x) {
      out.push_back(x.Message());
      if (x.InnerException()) pending.push_back(x.InnerException());
    } catch (const std::exception& x) {
      out.push_back(x.what());
    } catch (...) {
      out.push_back("Unknown exception");
    }
  }
}

}  // namespace

support::Error ToError(const std::exception_ptr& e) {
  std::vector<std::string> chain;
  collect_chain(e, chain);
  // A null exception leaves the chain empty, and back() below needs an element.
  if (chain.empty()) chain.push_back("Unknown exception");
  const auto kind = IsCanceledException(e) ? support::ErrorKind::Canceled : support::ErrorKind::Other;
  support::Error error(std::move(chain.back()), kind);
  // Causes go in first: for the chain A, B, C the error starts as C, then gets B and finally A as
  // context.
  for (size_t i = chain.size() - 1; i-- > 0;) error = std::move(error).context(std::move(chain[i]));
  return error;
}

}  // namespace extension::base
