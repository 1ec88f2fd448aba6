#pragma once
// How one parse runs: a normal parse (with or without a syntax tree) or a
// code-insight parse that stops at a cursor.

#include <cstdint>
#include <string_view>

#include "korvex/source/source_file.h"

namespace korvex::parser {

enum class KibitzMode : uint8_t {
  Hover,
  Definition,
  TypeDefinition,
  Implementation,
  TypeHierarchy,
  Completion,
  Signature,
};

std::string_view kibitz_mode_name(KibitzMode m);  // "Hover", ...

struct Kibitz {
  KibitzMode mode = KibitzMode::Hover;
  source::SourceFile unit;  // the file that holds the cursor
  uint32_t pos = 0;         // byte offset of the cursor in that file
  friend bool operator==(const Kibitz&, const Kibitz&) = default;
};

struct ParseMode {
  enum Kind : uint8_t { Normal = 0, Insight = 1 };
  Kind kind = Normal;
  // Normal parses only.
  bool with_tree = false;
  bool skim_bodies = true;
  bool insight = false;
  // Code-insight parses only.
  Kibitz kibitz;

  static ParseMode normal(bool with_tree, bool skim_bodies = true, bool insight = false) {
    ParseMode m;
    m.with_tree = with_tree;
    m.skim_bodies = skim_bodies;
    m.insight = insight;
    return m;
  }
  static ParseMode code_insight(Kibitz k) {
    ParseMode m;
    m.kind = Insight;
    m.kibitz = k;
    return m;
  }
  bool is_kibitz() const { return kind == Insight; }
  bool is_completion() const { return kind == Insight && kibitz.mode == KibitzMode::Completion; }
  friend bool operator==(const ParseMode&, const ParseMode&) = default;
};

}  // namespace korvex::parser
