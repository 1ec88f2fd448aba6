#pragma once
// Records as template values. Each record becomes a map whose keys, value
// kinds and omissions are what the Learn templates rely on: a key left out
// is undefined to a template, a key written as none is defined but empty.
// Encoding never fails; a nested value that cannot be built (nesting past
// the value model's limit) is stored as an invalid value under its key and
// fails only the template that uses it.

#include <string_view>

#include "lumenar/model/content.h"
#include "lumenar/model/page.h"
#include "lumenar/model/reference.h"
#include "support/jinja/value.h"

namespace lumenar::model {

using support::jinja::Value;

// Names written for enumerations ("bold", "caution", "read_only").
std::string_view mark_name(TextMark m);
std::string_view alert_type_name(AlertType a);
std::string_view symbol_tag_name(SymbolTag t);

// Documentation content.
Value to_value(const DocContent& v);
Value to_value(const DocSection& v);
Value to_value(const ReturnsDoc& v);
Value to_value(const ValueDoc& v);
Value to_value(const ParameterDoc& v);
Value to_value(const TypeParameterDoc& v);
Value to_value(const ExceptionDoc& v);
Value to_value(const ExampleDoc& v);
Value to_value(const SeeAlsoDoc& v);
Value to_value(const Block& v);
Value to_value(const Inline& v);
Value to_value(const LinkTarget& v);
Value to_value(const Image& v);
Value to_value(const ListItem& v);
Value to_value(const TaskItem& v);
Value to_value(const DefinitionGroup& v);
Value to_value(const Term& v);
Value to_value(const Definition& v);
Value to_value(const TableRow& v);
Value to_value(const TableCell& v);
// null to none, numbers by sign and kind, arrays to lists, objects to maps.
Value to_value(const JsonValue& v);

// Reference pages.
Value to_value(const TypeRef& v);
Value to_value(const Symbol& v);
Value to_value(const Meta& v);
Value to_value(const Declaration& v);
Value to_value(const Relationships& v);
Value to_value(const MemberDetails& v);
Value to_value(const MemberSummary& v);
Value to_value(const MemberGroup& v);
Value to_value(const Reference& v);

// Pages and sites.
Value to_value(const PageContent& v);
Value to_value(const PageOutline& v);
Value to_value(const OutlineItem& v);
Value to_value(const PageBreadcrumb& v);
Value to_value(const BreadcrumbItem& v);
Value to_value(const Site& v);
Value to_value(const FooterOptions& v);
// The page's own keys at the top level, next to the paths and the site.
Value to_value(const PageContext& v);
Value to_value(const TocContext& v);
Value to_value(const TocItem& v);

// As to_value, with the records' texts viewed where they are instead of
// copied, and its lists and records made in one tree (support::jinja::
// ValueTree): the value (and every copy of it) must not outlive the
// records nor see them change, and no value taken out of it may outlive
// the value and its copies. A page's context for one render.
Value view_value(const PageContext& v);

}  // namespace lumenar::model
