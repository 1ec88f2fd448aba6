/*
 * Declares a debug_string overload for the model's enums, records and variants, and lets fmt print
 * the types that have one. The ModelDebug concept tests whether a type can be passed to such an
 * overload, and it switches on the formatter at the end. Printing builds the complete text first
 * and then hands it to fmt's string_view formatter, so a format spec applies to the text as a
 * whole.
 */
#pragma once
// Debug forms of the model records, for diagnostics only: the record or
// variant name and its fields by name, texts quoted,
//   Cref { cref: "TFoo", resolved: Some(Uid("T:Unit.TFoo")) }

#include <concepts>
#include <string>

#include <fmt/core.h>

#include "lumenar/model/content.h"
#include "lumenar/model/page.h"
#include "lumenar/model/reference.h"

namespace lumenar::model {

std::string debug_string(HeadingLevel v);
std::string debug_string(TextMark v);
std::string debug_string(MarkSet v);
std::string debug_string(AlertType v);
std::string debug_string(const Uid& v);
std::string debug_string(const TypeRef& v);
std::string debug_string(const LinkTarget& v);
std::string debug_string(const Link& v);
std::string debug_string(const Image& v);
std::string debug_string(const Inline& v);
std::string debug_string(const InlineKind& v);
std::string debug_string(const Block& v);
std::string debug_string(const BlockKind& v);
std::string debug_string(const ListItem& v);
std::string debug_string(const TaskItem& v);
std::string debug_string(const Term& v);
std::string debug_string(const Definition& v);
std::string debug_string(const DefinitionGroup& v);
std::string debug_string(const TableCell& v);
std::string debug_string(const TableRow& v);
std::string debug_string(const DocSection& v);
std::string debug_string(const ReturnsDoc& v);
std::string debug_string(const ValueDoc& v);
std::string debug_string(const ParameterDoc& v);
std::string debug_string(const TypeParameterDoc& v);
std::string debug_string(const ExceptionDoc& v);
std::string debug_string(const ExampleDoc& v);
std::string debug_string(const SeeAlsoDoc& v);
std::string debug_string(const JsonValue& v);
std::string debug_string(const DocContent& v);
std::string debug_string(SymbolTag v);
std::string debug_string(SymbolTags v);
std::string debug_string(const Symbol& v);
std::string debug_string(const Meta& v);
std::string debug_string(const Declaration& v);
std::string debug_string(const Relationships& v);
std::string debug_string(const MemberDetails& v);
std::string debug_string(const MemberSummary& v);
std::string debug_string(const GroupMembers& v);
std::string debug_string(const MemberGroup& v);
std::string debug_string(const Reference& v);
std::string debug_string(const BreadcrumbItem& v);
std::string debug_string(const PageBreadcrumb& v);
std::string debug_string(const OutlineItem& v);
std::string debug_string(const PageOutline& v);
// A bare Reference also converts to this variant, but its own overload is an exact match and wins.
std::string debug_string(const PageContent& v);
std::string debug_string(const Page& v);
std::string debug_string(const FooterOptions& v);
std::string debug_string(const Site& v);
std::string debug_string(const PageContext& v);
std::string debug_string(const TocItem& v);
std::string debug_string(const TocContext& v);

// The result must be exactly std::string. Implicit conversions of the argument count, so a type
// without its own overload can still satisfy this.
template <class T>
concept ModelDebug = requires(const T& v) {
  { debug_string(v) } -> std::same_as<std::string>;
};

}  // namespace lumenar::model

// parse is inherited from the string_view formatter, so width, fill and alignment work as for
// text: "{:>40}" pads the whole record, not its fields.
template <class T>
  requires lumenar::model::ModelDebug<T>
struct fmt::formatter<T> : fmt::formatter<fmt::string_view> {
  template <class Ctx>
  auto format(const T& v, Ctx& ctx) const {
    // The qualified call turns off argument-dependent lookup, so an overload has to be declared
    // above this template to be found. The named string keeps the text alive while the view below
    // reads it.
    const std::string s = lumenar::model::debug_string(v);
    return fmt::formatter<fmt::string_view>::format(fmt::string_view(s), ctx);
  }
};
