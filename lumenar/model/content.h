/*
 * Defines the values that the encoder turns into template values; link targets are also read back
 * by the decoder. A DocContent holds sections, a section holds blocks, and a Block or Inline pairs
 * a variant of kinds with what applies to whichever kind it holds: attributes or marks. The types
 * are recursive, so a type still incomplete is held through std::vector, and its holder's
 * comparison is defined further down. The order of alternatives and enumerators is relied on by
 * the name tables in encode.cpp and, for link targets, by the numbering in decode.cpp.
 */
#pragma once
// Documentation content: the sections of one declaration's documentation,
// made of blocks (paragraphs, lists, tables, ...) whose leaves are inlines
// (text runs with marks, links, images, ...). Plain records, built once by
// the documentation transforms and then only read; each owns everything in
// it. Variant indexes are the declaration order of the kinds.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumenar/model/json_value.h"
#include "lumenar/model/type_ref.h"

namespace lumenar::model {

// Numbering from 1 makes the enumerator's value the level itself; the encoder writes that number,
// so H3 goes out as 3.
enum class HeadingLevel : std::uint8_t { H1 = 1, H2, H3, H4, H5, H6 };

// The numeric value is both the bit position in MarkSet and the index into the encoder's name
// table, so reordering changes the meaning of both. The byte in MarkSet has room for indexes 0 to
// 7; an index of 8 would shift to 256 and be cut to 0.
enum class TextMark : std::uint8_t {
  Bold,
  Italic,
  Underline,
  Strikethrough,
  Highlight,
  Superscript,
  Subscript,
};
// Must be kept equal to the number of enumerators by hand: the encoder loops up to it, so a mark
// beyond it would not be written.
inline constexpr int kTextMarkCount = 7;

// Bit i set when the mark of index i applies.
struct MarkSet {
  std::uint8_t bits = 0;

  // The shift is done in unsigned and then narrowed explicitly, since braces refuse an implicit
  // narrowing. Subscript, index 6, gives 1 << 6 = 64.
  static constexpr MarkSet of(TextMark m) {
    return MarkSet{static_cast<std::uint8_t>(1u << static_cast<unsigned>(m))};
  }
  constexpr MarkSet operator|(MarkSet o) const {
    return MarkSet{static_cast<std::uint8_t>(bits | o.bits)};
  }
  constexpr MarkSet& operator|=(MarkSet o) { return *this = *this | o; }
  constexpr void add(TextMark m) { *this |= of(m); }
  // With Bold and Highlight set, bits is 1 | 16 = 17: testing Highlight gives 17 & 16 = 16, so
  // true, and testing Italic gives 17 & 2 = 0, so false.
  constexpr bool contains(TextMark m) const { return (bits & of(m).bits) != 0; }
  constexpr bool empty() const { return bits == 0; }
  bool operator==(const MarkSet&) const = default;
};

// alert_type_name uses the numeric value as an index, so its names must follow this order.
enum class AlertType : std::uint8_t { Note, Tip, Important, Warning, Caution };

// Attribute name to value; the encoding lists them by name.
using Attrs = std::map<std::string, std::string, std::less<>>;

// Where a link or cross-reference leads.
namespace link_target {
struct Href {
  std::string href;
  bool operator==(const Href&) const = default;
};
// Keeps the reference as written even when it resolved, so an unresolved one can still be shown.
// The encoder leaves the "resolved" key out when there is no id.
struct Cref {
  std::string cref;               // as written
  std::optional<Uid> resolved;    // the documentation id it resolved to
  bool operator==(const Cref&) const = default;
};
struct Xref {
  Uid uid;
  bool operator==(const Xref&) const = default;
};
struct Langword {
  std::string keyword;
  bool operator==(const Langword&) const = default;
};
}  // namespace link_target
using LinkTarget =
    std::variant<link_target::Href, link_target::Cref, link_target::Xref, link_target::Langword>;

// Link holds Inlines and Inline holds a Link by value in its variant. The cycle works because
// std::vector accepts an incomplete element type, provided the type is complete before the
// vector's members are used.
struct Inline;

struct Link {
  // An absent target is still encoded, as none, so the "target" key is present on every link.
  std::optional<LinkTarget> target;
  std::vector<Inline> content;
  Attrs attrs;
  // Defined below Inline, because comparing the content compares Inlines, which are incomplete
  // here.
  bool operator==(const Link&) const;
};

struct Image {
  std::string src;
  // Absent and empty differ: an absent alt leaves the key out, an empty one is written as an empty
  // text. The same holds for title.
  std::optional<std::string> alt;
  std::optional<std::string> title;
  Attrs attrs;
  bool operator==(const Image&) const = default;
};

namespace inlines {
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct CData {
  std::string text;
  bool operator==(const CData&) const = default;
};
// Has no data, so two breaks are equal; the encoder writes just the type tag and the marks, if
// there are some.
struct HardBreak {
  bool operator==(const HardBreak&) const = default;
};
struct Code {
  std::string code;
  bool operator==(const Code&) const = default;
};
struct Math {
  std::string expression;
  bool operator==(const Math&) const = default;
};
struct ParamRef {
  std::string name;
  bool operator==(const ParamRef&) const = default;
};
struct TypeParamRef {
  std::string name;
  bool operator==(const TypeParamRef&) const = default;
};
}  // namespace inlines

using InlineKind = std::variant<inlines::Text, inlines::CData, inlines::HardBreak, inlines::Code,
                                inlines::Math, inlines::ParamRef, inlines::TypeParamRef, Link, Image>;

// The marks belong to this inline alone. Inlines inside a link's content carry their own, and
// encoding does not push the link's marks down to them.
struct Inline {
  InlineKind kind;
  MarkSet marks;
  bool operator==(const Inline&) const = default;
};

// Recurses through the content, so its depth is that of links nested in links.
inline bool Link::operator==(const Link& o) const {
  return target == o.target && content == o.content && attrs == o.attrs;
}

// The records below hold vectors of Block while Block holds them in its variant, the same cycle as
// with Inline.
struct Block;

// The item's own line is in content, and nested blocks such as a sublist are in children. The
// encoder writes content even when empty but leaves empty children out.
struct ListItem {
  std::vector<Inline> content;
  std::vector<Block> children;
  bool operator==(const ListItem&) const;
};
struct TaskItem {
  bool checked = false;
  std::vector<Inline> content;
  std::vector<Block> children;
  bool operator==(const TaskItem&) const;
};
// Can default its comparison because Inline is already complete; Definition has to wait for Block.
struct Term {
  std::vector<Inline> content;
  bool operator==(const Term&) const = default;
};
struct Definition {
  std::vector<Block> content;
  bool operator==(const Definition&) const;
};
// Defaulting works although Definition's comparison has no body yet: Definition is complete here
// and its operator is declared, which is enough.
struct DefinitionGroup {
  std::vector<Term> terms;
  std::vector<Definition> definitions;
  bool operator==(const DefinitionGroup&) const = default;
};
struct TableCell {
  std::vector<Block> content;
  bool operator==(const TableCell&) const;
};
struct TableRow {
  std::vector<TableCell> cells;
  bool operator==(const TableRow&) const = default;
};

namespace blocks {
struct Heading {
  HeadingLevel level = HeadingLevel::H1;
  std::vector<Inline> title;
  bool operator==(const Heading&) const = default;
};
struct Paragraph {
  std::vector<Inline> content;
  bool operator==(const Paragraph&) const = default;
};
struct OrderedList {
  std::vector<ListItem> items;
  bool operator==(const OrderedList&) const = default;
};
struct UnorderedList {
  std::vector<ListItem> items;
  bool operator==(const UnorderedList&) const = default;
};
struct TaskList {
  std::vector<TaskItem> items;
  bool operator==(const TaskList&) const = default;
};
struct DefinitionList {
  std::vector<DefinitionGroup> items;
  bool operator==(const DefinitionList&) const = default;
};
struct Alert {
  AlertType alert_type = AlertType::Note;
  std::vector<Inline> title;
  std::vector<Block> content;
  bool operator==(const Alert&) const;
};
struct Code {
  std::optional<std::string> language;
  std::string code;
  bool operator==(const Code&) const = default;
};
struct Quote {
  std::vector<Block> content;
  bool operator==(const Quote&) const;
};
struct Figure {
  Image image;
  std::vector<Inline> caption;
  bool operator==(const Figure&) const = default;
};
struct Table {
  // Without a header the encoder writes none under "header", whereas empty rows leave their key
  // out.
  std::optional<TableRow> header;
  std::vector<TableRow> rows;
  bool operator==(const Table&) const = default;
};
struct Details {
  bool open = false;
  std::vector<Inline> summary;
  std::vector<Block> content;
  bool operator==(const Details&) const;
};
struct Divider {
  bool operator==(const Divider&) const = default;
};
}  // namespace blocks

using BlockKind =
    std::variant<blocks::Heading, blocks::Paragraph, blocks::OrderedList, blocks::UnorderedList,
                 blocks::TaskList, blocks::DefinitionList, blocks::Alert, blocks::Code,
                 blocks::Quote, blocks::Figure, blocks::Table, blocks::Details, blocks::Divider>;

// The attributes are those of the block as a whole. A figure's image has its own set, encoded
// inside the image and separate from these.
struct Block {
  BlockKind kind;
  Attrs attrs;
  bool operator==(const Block&) const = default;
};

// Comparisons of the records that hold blocks, now that Block is complete.
inline bool ListItem::operator==(const ListItem& o) const {
  return content == o.content && children == o.children;
}
inline bool TaskItem::operator==(const TaskItem& o) const {
  return checked == o.checked && content == o.content && children == o.children;
}
inline bool Definition::operator==(const Definition& o) const { return content == o.content; }
inline bool TableCell::operator==(const TableCell& o) const { return content == o.content; }
namespace blocks {
inline bool Alert::operator==(const Alert& o) const {
  return alert_type == o.alert_type && title == o.title && content == o.content;
}
inline bool Quote::operator==(const Quote& o) const { return content == o.content; }
inline bool Details::operator==(const Details& o) const {
  return open == o.open && summary == o.summary && content == o.content;
}
}  // namespace blocks

// A record of its own, so that an optional section can be absent or present but empty. An empty
// one encodes to a record without "content", while an absent one in DocContent leaves the
// section's key out.
struct DocSection {
  std::vector<Block> content;
  bool operator==(const DocSection&) const = default;
};

struct ReturnsDoc {
  std::optional<TypeRef> type_;
  DocSection section;
  bool operator==(const ReturnsDoc&) const = default;
};
struct ValueDoc {
  std::optional<TypeRef> type_;
  DocSection section;
  bool operator==(const ValueDoc&) const = default;
};
// The encoder treats the optionals differently: modifier and default_value disappear when absent,
// whereas type_ is written as none.
struct ParameterDoc {
  std::string name;
  std::optional<TypeRef> type_;
  std::optional<std::string> modifier;
  std::optional<std::string> default_value;
  DocSection section;
  bool operator==(const ParameterDoc&) const = default;
};
struct TypeParameterDoc {
  std::string name;
  DocSection section;
  bool operator==(const TypeParameterDoc&) const = default;
};
struct ExceptionDoc {
  // A link target rather than a TypeRef as in ReturnsDoc, yet encoded under the same "type" key.
  std::optional<LinkTarget> type_;
  DocSection section;
  bool operator==(const ExceptionDoc&) const = default;
};
struct ExampleDoc {
  DocSection section;
  bool operator==(const ExampleDoc&) const = default;
};
struct SeeAlsoDoc {
  std::optional<LinkTarget> target;
  std::vector<Inline> content;
  bool operator==(const SeeAlsoDoc&) const = default;
};

// Empty lists, absent optionals and a false exclude are all left out by the encoder, so a default
// DocContent becomes a record with no keys.
struct DocContent {
  std::optional<DocSection> summary;
  std::optional<DocSection> remarks;
  std::vector<TypeParameterDoc> type_parameters;
  std::vector<ParameterDoc> parameters;
  std::optional<ReturnsDoc> returns;
  std::optional<ValueDoc> value;
  std::vector<ExceptionDoc> exceptions;
  std::vector<ExampleDoc> examples;
  std::vector<SeeAlsoDoc> see_also;
  std::optional<DocSection> deprecated;
  std::optional<DocSection> experimental;
  bool exclude = false;
  std::optional<JsonValue> extra;
  bool operator==(const DocContent&) const = default;
};

}  // namespace lumenar::model
