#pragma once
// What a declaration writes that its symbol record keeps only as a value
// (a parameter's default, folded to a number) or not at all (a deprecation
// message, a property's accessors, a package's description). The analyser
// records these texts in the unit that declares the symbol; pages show
// them as written.

#include <array>
#include <cstdint>
#include <utility>

#include "wisp-text/wisp_text.h"

namespace korvex::types {

enum class DeclTextKind : uint8_t {
  DefaultValue,   // a parameter's default, as written
  Deprecation,    // the message of `deprecated 'message'`, decoded
  ReadAccessor,   // a property's `read` path
  WriteAccessor,  // a property's `write` path
  Description,    // a main file's {$DESCRIPTION 'text'}, decoded
};
inline constexpr size_t kDeclTextKinds = 5;

// An empty text stands for none.
struct DeclTexts {
  std::array<wisp::WispText, kDeclTextKinds> texts;

  const wisp::WispText* get(DeclTextKind kind) const {
    const wisp::WispText& t = texts[static_cast<size_t>(kind)];
    return t.empty() ? nullptr : &t;
  }
  void set(DeclTextKind kind, wisp::WispText text) { texts[static_cast<size_t>(kind)] = std::move(text); }
  friend bool operator==(const DeclTexts&, const DeclTexts&) = default;
};

}  // namespace korvex::types
