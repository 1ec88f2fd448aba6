#pragma once
// A broken invariant. Deliberately not a std::exception, so that generic
// handlers do not swallow it; only the guards meant to catch panics do.

#include <source_location>
#include <string>

namespace support {

struct Panic {
  std::string message;
  std::source_location location;

  // "panicked at file:line:column:\nmessage"
  std::string describe() const;
};

[[noreturn]] void panic(std::string message,
                        std::source_location location = std::source_location::current());

}  // namespace support
