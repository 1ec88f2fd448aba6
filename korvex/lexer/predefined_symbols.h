#pragma once
// The conditional symbols a Delphi compiler defines by itself for a target
// platform. Inputs are the two option bytes of korvex/targets: the compiler
// version (0 Delphi7 to 21 Delphi13) and the platform (0 Win32 to 12 Linux64).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvex::lexer {

// An ordered list of static names; no allocation.
class SymbolList {
 public:
  static constexpr size_t kCapacity = 32;
  void push(std::string_view s) { names_[size_++] = s; }
  const std::string_view* begin() const { return names_.data(); }
  const std::string_view* end() const { return names_.data() + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view operator[](size_t i) const { return names_[i]; }

 private:
  std::array<std::string_view, kCapacity> names_{};
  size_t size_ = 0;
};

// Empty when the version has no compiler for the platform (or either byte is
// out of range).
SymbolList predefined_conditional_symbols(uint8_t version, uint8_t platform);

}  // namespace korvex::lexer
