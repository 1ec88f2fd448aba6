#pragma once
// A broken invariant. Deliberately not a std::exception, so that generic
// handlers do not swallow it; only the guards meant to catch panics do.

#include <cstdint>
#include <string>

namespace support {

// Where a panic was raised. Our own type rather than std::source_location,
// which clang 14 cannot compile against libstdc++ 12 (clang-tidy, clangd).
#if defined(__has_builtin)
#if __has_builtin(__builtin_COLUMN)
#define SUPPORT_BUILTIN_COLUMN() __builtin_COLUMN()
#endif
#endif
#ifndef SUPPORT_BUILTIN_COLUMN
#define SUPPORT_BUILTIN_COLUMN() 0u
#endif

struct SourceLocation {
  const char* file = "";
  uint32_t line = 0;
  uint32_t column = 0;

  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          uint32_t line = __builtin_LINE(),
                                          uint32_t column = SUPPORT_BUILTIN_COLUMN()) {
    return SourceLocation{file, line, column};
  }
  const char* file_name() const { return file; }
};

struct Panic {
  std::string message;
  SourceLocation location;

  // "panicked at file:line:column:\nmessage"
  std::string describe() const;
};

[[noreturn]] void panic(std::string message, SourceLocation location = SourceLocation::current());

}  // namespace support
