/*
 * Turns the model's records into readable debug text, for instance Divider or Text { text: "a" }.
 * Each debug_string overload for a record lists its fields on a Record, which writes every field
 * value through dbg. For a type that has its own debug_string, dbg calls back into that overload,
 * so nested records print by mutual recursion, as deep as the data goes. Variants are written as
 * whichever alternative they hold, and enumerations by a name looked up from their numeric value.
 * Nothing is shared between calls: each one builds and returns its own string.
 */
#include "lumenar/model/model_format.h"

#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/error/decode_messages.h"

namespace lumenar::model {

namespace {

// The quotes go on after escaping, around the whole text, so an empty string still shows as a pair
// of quotes and can be told from a missing optional, which prints None.
void dbg(std::string& out, const std::string& v) {
  out += '"';
  out += support::decode::escape_debug(v);
  out += '"';
}
void dbg(std::string& out, std::string_view v) {
  out += '"';
  out += support::decode::escape_debug(v);
  out += '"';
}
// Integers convert implicitly to bool and there is no overload here for numbers, so a record that
// gains a plain integer field needs one first; otherwise a 3 would print as true.
void dbg(std::string& out, bool v) { out += v ? "true" : "false"; }
// Entries keep the container's own iteration order. No entries give {}, and two give {"id": "a",
// "role": "b"}.
void dbg(std::string& out, const Attrs& attrs) {
  out += '{';
  bool first = true;
  for (const auto& [name, value] : attrs) {
    if (!first) out += ", ";
    first = false;
    dbg(out, name);
    out += ": ";
    dbg(out, value);
  }
  out += '}';
}
// The way back from a field to a whole record: a type that meets ModelDebug is written by its own
// debug_string, without added quotes or brackets. Strings, booleans, optionals and vectors have
// overloads of their own.
template <class T>
  requires ModelDebug<T>
void dbg(std::string& out, const T& v) {
  out += debug_string(v);
}
// Both container templates are declared before either body because they call each other. The body
// for optionals comes first, and name lookup for a standard type would not find a vector overload
// in this unnamed namespace that is declared further down, so an optional holding a vector would
// not compile.
template <class T>
void dbg(std::string& out, const std::optional<T>& v);
template <class T>
void dbg(std::string& out, const std::vector<T>& v);

// The Some( ) wrapper keeps an optional that holds an empty value apart from an empty optional:
// Some([]) against None.
template <class T>
void dbg(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  dbg(out, *v);
  out += ')';
}

template <class T>
void dbg(std::string& out, const std::vector<T>& v) {
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i != 0) out += ", ";
    dbg(out, v[i]);
  }
  out += ']';
}

// "Name { a: 1, b: 2 }", or "Name" without fields.
class Record {
 public:
  // first_ stays true until a field is added, and both the opening and the closing brace depend on
  // it. Record("Code").f("code", v) writes Code, then the opening brace with the field, and done()
  // adds the closing brace; with no f() call neither brace appears.
  explicit Record(std::string_view name) { out_ += name; }
  // Fields come out in the order of the calls, and returning the record itself is what lets the
  // calls be chained on a temporary.
  template <class T>
  Record& f(std::string_view name, const T& v) {
    out_ += first_ ? " { " : ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    dbg(out_, v);
    return *this;
  }
  // Call this once, as the last step: it moves the text out, so the record is spent afterwards.
  // The explicit move matters because returning a member by name would copy it.
  std::string done() {
    if (!first_) out_ += " }";
    return std::move(out_);
  }

 private:
  std::string out_;
  bool first_ = true;
};

// Names are found by position, so each table must list them in the order of the enumerators'
// values, starting at zero. A value past the end of the table prints as its number instead of
// reading beyond the array: with the five alert names, 1 gives Tip and 5 gives 5.
template <class E, std::size_t N>
std::string enum_text(E v, const std::string_view (&names)[N]) {
  const auto i = static_cast<std::size_t>(v);
  if (i < N) return std::string(names[i]);
  return fmt::format("{}", i);
}

// One overload for each alternative, as std::visit compiles only if the visitor accepts them all;
// a new kind of inline therefore has to be handled here.
struct InlineKindDebug {
  std::string operator()(const inlines::Text& v) { return Record("Text").f("text", v.text).done(); }
  std::string operator()(const inlines::CData& v) { return Record("CData").f("text", v.text).done(); }
  std::string operator()(const inlines::HardBreak&) { return "HardBreak"; }
  std::string operator()(const inlines::Code& v) { return Record("Code").f("code", v.code).done(); }
  std::string operator()(const inlines::Math& v) {
    return Record("Math").f("expression", v.expression).done();
  }
  std::string operator()(const inlines::ParamRef& v) {
    return Record("ParamRef").f("name", v.name).done();
  }
  std::string operator()(const inlines::TypeParamRef& v) {
    return Record("TypeParamRef").f("name", v.name).done();
  }
  // Links and images already print under their own names, so they are passed on without a wrapper.
  // This relies on the exact overload for Link being visible: otherwise the link would convert to
  // an InlineKind and be visited again without end. The same holds for Image.
  std::string operator()(const Link& v) { return debug_string(v); }
  std::string operator()(const Image& v) { return debug_string(v); }
};

struct BlockKindDebug {
  std::string operator()(const blocks::Heading& v) {
    return Record("Heading").f("level", v.level).f("title", v.title).done();
  }
  std::string operator()(const blocks::Paragraph& v) {
    return Record("Paragraph").f("content", v.content).done();
  }
  std::string operator()(const blocks::OrderedList& v) {
    return Record("OrderedList").f("items", v.items).done();
  }
  std::string operator()(const blocks::UnorderedList& v) {
    return Record("UnorderedList").f("items", v.items).done();
  }
  std::string operator()(const blocks::TaskList& v) {
    return Record("TaskList").f("items", v.items).done();
  }
  std::string operator()(const blocks::DefinitionList& v) {
    return Record("DefinitionList").f("items", v.items).done();
  }
  std::string operator()(const blocks::Alert& v) {
    return Record("Alert")
        .f("alert_type", v.alert_type)
        .f("title", v.title)
        .f("content", v.content)
        .done();
  }
  // Shares the name Code with the inline form; the language field tells the two apart in the
  // output.
  std::string operator()(const blocks::Code& v) {
    return Record("Code").f("language", v.language).f("code", v.code).done();
  }
  std::string operator()(const blocks::Quote& v) {
    return Record("Quote").f("content", v.content).done();
  }
  std::string operator()(const blocks::Figure& v) {
    return Record("Figure").f("image", v.image).f("caption", v.caption).done();
  }
  std::string operator()(const blocks::Table& v) {
    return Record("Table").f("header", v.header).f("rows", v.rows).done();
  }
  std::string operator()(const blocks::Details& v) {
    return Record("Details").f("open", v.open).f("summary", v.summary).f("content", v.content).done();
  }
  std::string operator()(const blocks::Divider&) { return "Divider"; }
};

}  // namespace

// Levels 1 to 6 print as H1 to H6. Anything else prints as the bare number, so 7 gives 7 and an
// out-of-range level stays recognisable.
std::string debug_string(HeadingLevel v) {
  const auto n = static_cast<unsigned>(v);
  return n >= 1 && n <= 6 ? fmt::format("H{}", n) : fmt::format("{}", n);
}
std::string debug_string(TextMark v) {
  static constexpr std::string_view names[] = {
      "Bold", "Italic", "Underline", "Strikethrough", "Highlight", "Superscript", "Subscript"};
  return enum_text(v, names);
}
// Marks are tested in enumerator order, so the text does not depend on the order in which they
// were set. A size above 1 means something already follows the opening brace, and only then is a
// comma due: bold and italic give {Bold, Italic}, no marks give {}. Only values below
// kTextMarkCount are looked at, so that count has to grow with the enumeration.
std::string debug_string(MarkSet v) {
  std::string out = "{";
  for (int i = 0; i < kTextMarkCount; ++i) {
    if (!v.contains(static_cast<TextMark>(i))) continue;
    if (out.size() > 1) out += ", ";
    out += debug_string(static_cast<TextMark>(i));
  }
  return out + "}";
}
std::string debug_string(AlertType v) {
  static constexpr std::string_view names[] = {"Note", "Tip", "Important", "Warning", "Caution"};
  return enum_text(v, names);
}
// Written with parentheses and no field name, as Uid("a"), unlike the records with named fields.
std::string debug_string(const Uid& v) {
  std::string out = "Uid(";
  dbg(out, v.value);
  return out + ")";
}
std::string debug_string(const TypeRef& v) {
  return Record("TypeRef")
      .f("name", v.name)
      .f("uid", v.uid)
      .f("url", v.url)
      .f("type_args", v.type_args)
      .done();
}
std::string debug_string(const LinkTarget& v) {
  struct V {
    std::string operator()(const link_target::Href& t) { return Record("Href").f("href", t.href).done(); }
    std::string operator()(const link_target::Cref& t) {
      return Record("Cref").f("cref", t.cref).f("resolved", t.resolved).done();
    }
    std::string operator()(const link_target::Xref& t) { return Record("Xref").f("uid", t.uid).done(); }
    std::string operator()(const link_target::Langword& t) {
      return Record("Langword").f("keyword", t.keyword).done();
    }
  };
  return std::visit(V{}, v);
}
std::string debug_string(const Link& v) {
  return Record("Link").f("target", v.target).f("content", v.content).f("attrs", v.attrs).done();
}
std::string debug_string(const Image& v) {
  return Record("Image")
      .f("src", v.src)
      .f("alt", v.alt)
      .f("title", v.title)
      .f("attrs", v.attrs)
      .done();
}
// The text carries the name of the alternative and not that of the variant, so an inline's kind
// field reads as kind: HardBreak.
std::string debug_string(const InlineKind& v) { return std::visit(InlineKindDebug{}, v); }
std::string debug_string(const Inline& v) {
  return Record("Inline").f("kind", v.kind).f("marks", v.marks).done();
}
std::string debug_string(const BlockKind& v) { return std::visit(BlockKindDebug{}, v); }
std::string debug_string(const Block& v) {
  return Record("Block").f("kind", v.kind).f("attrs", v.attrs).done();
}
std::string debug_string(const ListItem& v) {
  return Record("ListItem").f("content", v.content).f("children", v.children).done();
}
std::string debug_string(const TaskItem& v) {
  return Record("TaskItem")
      .f("checked", v.checked)
      .f("content", v.content)
      .f("children", v.children)
      .done();
}
std::string debug_string(const Term& v) { return Record("Term").f("content", v.content).done(); }
std::string debug_string(const Definition& v) {
  return Record("Definition").f("content", v.content).done();
}
std::string debug_string(const DefinitionGroup& v) {
  return Record("DefinitionGroup").f("terms", v.terms).f("definitions", v.definitions).done();
}
std::string debug_string(const TableCell& v) {
  return Record("TableCell").f("content", v.content).done();
}
std::string debug_string(const TableRow& v) { return Record("TableRow").f("cells", v.cells).done(); }
std::string debug_string(const DocSection& v) {
  return Record("DocSection").f("content", v.content).done();
}
std::string debug_string(const ReturnsDoc& v) {
  return Record("ReturnsDoc").f("type_", v.type_).f("section", v.section).done();
}
std::string debug_string(const ValueDoc& v) {
  return Record("ValueDoc").f("type_", v.type_).f("section", v.section).done();
}
std::string debug_string(const ParameterDoc& v) {
  return Record("ParameterDoc")
      .f("name", v.name)
      .f("type_", v.type_)
      .f("modifier", v.modifier)
      .f("default_value", v.default_value)
      .f("section", v.section)
      .done();
}
std::string debug_string(const TypeParameterDoc& v) {
  return Record("TypeParameterDoc").f("name", v.name).f("section", v.section).done();
}
std::string debug_string(const ExceptionDoc& v) {
  return Record("ExceptionDoc").f("type_", v.type_).f("section", v.section).done();
}
std::string debug_string(const ExampleDoc& v) {
  return Record("ExampleDoc").f("section", v.section).done();
}
std::string debug_string(const SeeAlsoDoc& v) {
  return Record("SeeAlsoDoc").f("target", v.target).f("content", v.content).done();
}
// An indent of -1 gives the compact form without line breaks or spaces between tokens, as in
// {"a":[1,2]}, and non-ASCII characters are kept as they are. A value that holds nothing prints
// null, not None, because get() supplies a JSON null.
std::string debug_string(const JsonValue& v) {
  // Invalid UTF-8 in a string is replaced rather than thrown about.
  return v.get().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
// No field is left out when it has nothing to show: an empty optional appears as None and an empty
// vector as [].
std::string debug_string(const DocContent& v) {
  return Record("DocContent")
      .f("summary", v.summary)
      .f("remarks", v.remarks)
      .f("type_parameters", v.type_parameters)
      .f("parameters", v.parameters)
      .f("returns", v.returns)
      .f("value", v.value)
      .f("exceptions", v.exceptions)
      .f("examples", v.examples)
      .f("see_also", v.see_also)
      .f("deprecated", v.deprecated)
      .f("experimental", v.experimental)
      .f("exclude", v.exclude)
      .f("extra", v.extra)
      .done();
}
// The order here is the numeric order of the tags, since enum_text indexes by value; a tag
// inserted in the middle of the enumeration must be inserted at the same place here.
std::string debug_string(SymbolTag v) {
  static constexpr std::string_view names[] = {"Deprecated", "Experimental", "Overload",
                                               "Abstract",   "Virtual",      "Override",
                                               "Final",      "ReadOnly",     "Inherited"};
  return enum_text(v, names);
}
// Works as for MarkSet: tags appear in enumerator order, bounded by kSymbolTagCount, whatever
// order they were added in.
std::string debug_string(SymbolTags v) {
  std::string out = "{";
  for (int i = 0; i < kSymbolTagCount; ++i) {
    if (!v.contains(static_cast<SymbolTag>(i))) continue;
    if (out.size() > 1) out += ", ";
    out += debug_string(static_cast<SymbolTag>(i));
  }
  return out + "}";
}
std::string debug_string(const Symbol& v) {
  return Record("Symbol")
      .f("uid", v.uid)
      .f("slug", v.slug)
      .f("name", v.name)
      .f("full_name", v.full_name)
      .f("tags", v.tags)
      .f("attributes", v.attributes)
      .done();
}
std::string debug_string(const Meta& v) {
  return Record("Meta").f("name", v.name).f("value", v.value).done();
}
std::string debug_string(const Declaration& v) {
  return Record("Declaration").f("language", v.language).f("code", v.code).done();
}
std::string debug_string(const Relationships& v) {
  return Record("Relationships")
      .f("containing_type", v.containing_type)
      .f("base_types", v.base_types)
      .f("derived_types", v.derived_types)
      .f("implements", v.implements)
      .f("implemented_by", v.implemented_by)
      .f("overrides", v.overrides)
      .f("overridden_by", v.overridden_by)
      .done();
}
std::string debug_string(const MemberDetails& v) {
  return Record("MemberDetails")
      .f("symbol", v.symbol)
      .f("metadata", v.metadata)
      .f("declarations", v.declarations)
      .f("relationships", v.relationships)
      .f("documentation", v.documentation)
      .done();
}
std::string debug_string(const MemberSummary& v) {
  return Record("MemberSummary")
      .f("symbol", v.symbol)
      .f("inherited_type", v.inherited_type)
      .f("summary", v.summary)
      .done();
}
// Full is tested first and whatever remains is taken to be Summary. std::get throws
// std::bad_variant_access if that is not so, and the compiler does not ask for a new branch here
// as it would with std::visit, so a third alternative must be added by hand.
std::string debug_string(const GroupMembers& v) {
  if (const auto* full = std::get_if<group_members::Full>(&v))
    return Record("Full").f("members", full->members).done();
  return Record("Summary").f("members", std::get<group_members::Summary>(v).members).done();
}
std::string debug_string(const MemberGroup& v) {
  return Record("MemberGroup").f("id", v.id).f("title", v.title).f("members", v.members).done();
}
std::string debug_string(const Reference& v) {
  return Record("Reference")
      .f("details", v.details)
      .f("overloads", v.overloads)
      .f("member_groups", v.member_groups)
      .done();
}
std::string debug_string(const BreadcrumbItem& v) {
  return Record("BreadcrumbItem").f("title", v.title).f("uid", v.uid).f("href", v.href).done();
}
std::string debug_string(const PageBreadcrumb& v) {
  return Record("PageBreadcrumb")
      .f("items", v.items)
      .f("trailing_slash", v.trailing_slash)
      .done();
}
std::string debug_string(const OutlineItem& v) {
  return Record("OutlineItem")
      .f("id", v.id)
      .f("title", v.title)
      .f("href", v.href)
      .f("children", v.children)
      .done();
}
std::string debug_string(const PageOutline& v) {
  return Record("PageOutline").f("items", v.items).done();
}
// A reference page is wrapped once more to show which alternative is held, giving
// Reference(Reference { details: ... }), while a conceptual page prints as a plain record. As with
// GroupMembers, the last line accepts no third alternative.
std::string debug_string(const PageContent& v) {
  if (const auto* c = std::get_if<page_content::Conceptual>(&v))
    return Record("Conceptual").f("content", c->content).done();
  return "Reference(" + debug_string(std::get<Reference>(v)) + ")";
}
std::string debug_string(const Page& v) {
  return Record("Page")
      .f("uid", v.uid)
      .f("slug", v.slug)
      .f("title", v.title)
      .f("summary", v.summary)
      .f("description", v.description)
      .f("keywords", v.keywords)
      .f("tags", v.tags)
      .f("breadcrumb", v.breadcrumb)
      .f("outline", v.outline)
      .f("content", v.content)
      .done();
}
// The label is class although the member is class_, because class is a C++ keyword. The type_
// fields above, by contrast, keep the underscore in their label.
std::string debug_string(const FooterOptions& v) {
  return Record("FooterOptions").f("class", v.class_).f("html", v.html).done();
}
std::string debug_string(const Site& v) {
  return Record("Site").f("title", v.title).f("url", v.url).f("footer", v.footer).done();
}
// The page stays a nested field here, whereas to_value places its keys at the top level beside the
// paths and the site; the two outputs do not have the same shape.
std::string debug_string(const PageContext& v) {
  return Record("PageContext")
      .f("page", v.page)
      .f("toc_path", v.toc_path)
      .f("toc_key", v.toc_key)
      .f("search_index_path", v.search_index_path)
      .f("site", v.site)
      .done();
}
std::string debug_string(const TocItem& v) {
  return Record("TocItem")
      .f("title", v.title)
      .f("uid", v.uid)
      .f("slug", v.slug)
      .f("href", v.href)
      .f("children", v.children)
      .done();
}
std::string debug_string(const TocContext& v) {
  return Record("TocContext")
      .f("toc_key", v.toc_key)
      .f("path", v.path)
      .f("items", v.items)
      .done();
}

}  // namespace lumenar::model
