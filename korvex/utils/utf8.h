#pragma once
// The folder's names for the shared strict UTF-8 helpers.

#include "support/utf8/utf8.h"

namespace korvex::utils {

using Utf8Step = support::utf8::Step;
inline constexpr char32_t kInvalidCode = support::utf8::kInvalidCode;

constexpr Utf8Step utf8_step(std::string_view text, size_t pos) { return support::utf8::step(text, pos); }
inline void append_utf8(std::string& out, char32_t cp) { support::utf8::append(out, cp); }

}  // namespace korvex::utils
