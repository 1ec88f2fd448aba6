#pragma once
// Custom attributes in brackets before a declaration: [Serializable],
// [Test('a', 3)], [Result: NotNull]. A declaration loop keeps one Attrs
// between declarations and hands what it read to the declaration that
// follows, together with the documentation comment written above them.

#include <cstdint>
#include <optional>

#include "korvex/parser/checkpoint.h"
#include "korvex/parser/sema.h"
#include "korvex/types/attribute.h"

namespace korvex::parser {

class Parser;

struct Attrs {
  types::AttributeList list;
  source::SourcePos doc_start = 0;  // 0: no documentation comment
  uint32_t doc_len = 0;
  source::SourcePos start = 0;      // first "[" of the run; 0: none
  // The node (kind None) around the sections; the declaration that follows
  // gives it its kind.
  std::optional<Checkpoint> marker;

  // Moves out list, documentation comment and start; the marker stays.
  TakenAttrs take();
  // Moves the marker out (none left behind).
  std::optional<Checkpoint> take_marker() {
    std::optional<Checkpoint> m = std::move(marker);
    marker.reset();
    return m;
  }
  // The documentation comment's start, else the first "[", else 0.
  source::SourcePos start_offset() const { return doc_start != 0 ? doc_start : start; }
  // Gives up the marker when nothing that could take the attributes follows:
  // its node becomes an Error node and parsing goes on.
  void close_as_error(Parser& p);
};

// Reads every attribute section at the current token into `attrs`. Always
// moves a pending documentation comment into `attrs` first.
void parse_attributes(Parser& p, Attrs& attrs);
// One "[ ... ]"; the caller stands on "[".
void parse_attribute_section(Parser& p, Attrs& attrs);

}  // namespace korvex::parser
