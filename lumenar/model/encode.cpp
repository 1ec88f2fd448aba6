#include "lumenar/model/encode.h"

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumenar::model {

using support::jinja::MapBuilder;
using support::jinja::RecordBuilder;
using support::jinja::RecordLayout;

namespace {

// The shared field encoders: each writes one key, never omits it (omission
// is the record encoder's decision) and never fails.
//
// Each record kind has one layout: every key it may have, so that a record
// stores only its values and templates find a key once per layout. Keys
// written in the layout's (ascending) order cost one comparison each.

// Set while view_value encodes on this thread: texts are viewed in the
// records, not copied.
thread_local bool viewing_texts = false;

Value text(std::string_view s) { return viewing_texts ? Value::view_text(s) : Value::copy_text(s); }

// Keys are literals: shared, never copied or counted.
[[gnu::always_inline]] inline void put(RecordBuilder& m, std::string_view key, Value v) {
  m.put(key, std::move(v));
}

void put_text(RecordBuilder& m, std::string_view key, std::string_view v) { put(m, key, text(v)); }

// A fixed tag (kinds, types): a literal, shared rather than allocated.
void put_tag(RecordBuilder& m, std::string_view key, std::string_view tag) { put(m, key, Value::from_static_text(tag)); }

template <class T>
void put_opt_text(RecordBuilder& m, std::string_view key, const std::optional<T>& v) {
  put(m, key, v ? text(*v) : Value::none());
}

void put_bool(RecordBuilder& m, std::string_view key, bool v) { put(m, key, Value::from_bool(v)); }

template <class T>
Value list(const std::vector<T>& items) {
  return Value::list_of(items.size(), [&](std::size_t i) { return to_value(items[i]); });
}

template <class T>
void put_list(RecordBuilder& m, std::string_view key, const std::vector<T>& items) {
  put(m, key, list(items));
}

template <class T>
void put_list_if_any(RecordBuilder& m, std::string_view key, const std::vector<T>& items) {
  if (!items.empty()) put_list(m, key, items);
}

template <class T>
void put_record(RecordBuilder& m, std::string_view key, const T& v) {
  put(m, key, to_value(v));
}

template <class T>
void put_opt_record(RecordBuilder& m, std::string_view key, const std::optional<T>& v) {
  put(m, key, v ? to_value(*v) : Value::none());
}

template <class T>
void put_record_if_present(RecordBuilder& m, std::string_view key, const std::optional<T>& v) {
  if (v) put_record(m, key, *v);
}

void put_attrs_if_any(RecordBuilder& m, const Attrs& attrs) {
  if (attrs.empty()) return;
  MapBuilder a;
  for (const auto& [name, value] : attrs) a.insert(name, text(value));
  put(m, "attrs", std::move(a).finish());
}

const RecordLayout kMarks{"bold", "italic", "underline", "strikethrough", "highlight", "superscript",
                          "subscript"};

void put_marks_if_any(RecordBuilder& m, MarkSet marks) {
  if (marks.empty()) return;
  RecordBuilder a(kMarks);
  for (int i = 0; i < kTextMarkCount; ++i) {
    auto mark = static_cast<TextMark>(i);
    if (marks.contains(mark)) a.put(mark_name(mark), Value::from_bool(true));
  }
  put(m, "marks", std::move(a).finish());
}

void put_section(RecordBuilder& m, const DocSection& s) { put_list_if_any(m, "content", s.content); }

// A record of one list, always written.
template <class T>
Value one_list(const RecordLayout& layout, std::string_view key, const std::vector<T>& items) {
  RecordBuilder m(layout);
  put_list(m, key, items);
  return std::move(m).finish();
}

// One layout per key set: an attribute keeps the positions of a few layouts only.
const RecordLayout kTypedSection{"type", "content"};
const RecordLayout kContentLayout{"content"};

// ReturnsDoc and ValueDoc: "type" (none when absent) and the section merged.

template <class T>
Value typed_section(const T& v) {
  RecordBuilder m(kTypedSection);
  put_opt_record(m, "type", v.type_);
  put_section(m, v.section);
  return std::move(m).finish();
}

// Merged parts.

void write_image(RecordBuilder& m, const Image& v) {
  if (v.alt) put_text(m, "alt", *v.alt);
  put_attrs_if_any(m, v.attrs);
  put_text(m, "src", v.src);
  if (v.title) put_text(m, "title", *v.title);
}

void put_tags_if_any(RecordBuilder& m, const SymbolTags& tags) {
  if (tags.empty()) return;
  std::vector<Value> out;
  for (int i = 0; i < kSymbolTagCount; ++i) {
    auto tag = static_cast<SymbolTag>(i);
    if (tags.contains(tag)) out.push_back(Value::from_static_text(symbol_tag_name(tag)));
  }
  put(m, "tags", Value::from_list(std::move(out)));
}

void write_symbol(RecordBuilder& m, const Symbol& v) {
  put_list_if_any(m, "attributes", v.attributes);
  put_text(m, "full_name", v.full_name);
  put_text(m, "name", v.name);
  put_text(m, "slug", v.slug);
  put_tags_if_any(m, v.tags);
  put_text(m, "uid", v.uid.value);
}

void write_details(RecordBuilder& m, const MemberDetails& v) {
  write_symbol(m, v.symbol);
  put_list_if_any(m, "metadata", v.metadata);
  put_list_if_any(m, "declarations", v.declarations);
  put_record(m, "relationships", v.relationships);
  put_record_if_present(m, "documentation", v.documentation);
}

void write_reference(RecordBuilder& m, const Reference& v) {
  write_details(m, v.details);
  put_list_if_any(m, "overloads", v.overloads);
  put_list_if_any(m, "member_groups", v.member_groups);
  if (v.more_members != 0) put(m, "more_members", Value::from_u64(v.more_members));
}

void write_page(RecordBuilder& m, const Page& v) {
  put_text(m, "uid", v.uid.value);
  put_text(m, "slug", v.slug);
  put_text(m, "title", v.title);
  if (v.summary) put_text(m, "summary", *v.summary);
  if (v.description) put_text(m, "description", *v.description);
  if (!v.keywords.empty()) {
    std::vector<Value> out;
    for (const auto& k : v.keywords) out.push_back(text(k));
    put(m, "keywords", Value::from_list(std::move(out)));
  }
  if (!v.tags.empty()) {
    std::vector<Value> out;
    for (const auto& t : v.tags) out.push_back(text(t));
    put(m, "tags", Value::from_list(std::move(out)));
  }
  put_record(m, "breadcrumb", v.breadcrumb);
  put_record(m, "outline", v.outline);
  put_record(m, "content", v.content);
}

// Block kinds, written after "type".
struct BlockFields {
  RecordBuilder& m;
  void operator()(const blocks::Heading& v) {
    put(m, "level", Value::from_u64(static_cast<std::uint64_t>(v.level)));
    put_list(m, "title", v.title);
  }
  void operator()(const blocks::Paragraph& v) { put_list(m, "content", v.content); }
  void operator()(const blocks::OrderedList& v) { put_list(m, "items", v.items); }
  void operator()(const blocks::UnorderedList& v) { put_list(m, "items", v.items); }
  void operator()(const blocks::TaskList& v) { put_list(m, "items", v.items); }
  void operator()(const blocks::DefinitionList& v) { put_list(m, "items", v.items); }
  void operator()(const blocks::Alert& v) {  // alert_type comes before attrs
    put_list(m, "content", v.content);
    put_list_if_any(m, "title", v.title);
  }
  void operator()(const blocks::Code& v) {
    put_text(m, "code", v.code);
    put_opt_text(m, "language", v.language);
  }
  void operator()(const blocks::Quote& v) { put_list(m, "content", v.content); }
  void operator()(const blocks::Figure& v) {
    put_list_if_any(m, "caption", v.caption);
    put_record(m, "image", v.image);
  }
  void operator()(const blocks::Table& v) {
    put_opt_record(m, "header", v.header);
    put_list_if_any(m, "rows", v.rows);
  }
  void operator()(const blocks::Details& v) {
    put_list(m, "content", v.content);
    put_bool(m, "open", v.open);
    put_list(m, "summary", v.summary);
  }
  void operator()(const blocks::Divider&) {}
};

constexpr std::string_view kBlockTags[] = {
    "heading", "paragraph", "ordered_list", "unordered_list", "task_list",
    "definition_list", "alert", "code", "quote", "figure", "table", "details", "divider",
};
static_assert(std::size(kBlockTags) == std::variant_size_v<BlockKind>);

// Inline kinds with their marks, written before "type".
struct InlineFields {
  RecordBuilder& m;
  MarkSet marks;
  void operator()(const inlines::Text& v) {
    put_marks_if_any(m, marks);
    put_text(m, "text", v.text);
  }
  void operator()(const inlines::CData& v) {
    put_marks_if_any(m, marks);
    put_text(m, "text", v.text);
  }
  void operator()(const inlines::HardBreak&) { put_marks_if_any(m, marks); }
  void operator()(const inlines::Code& v) {
    put_text(m, "code", v.code);
    put_marks_if_any(m, marks);
  }
  void operator()(const inlines::Math& v) {
    put_text(m, "expression", v.expression);
    put_marks_if_any(m, marks);
  }
  void operator()(const inlines::ParamRef& v) {
    put_marks_if_any(m, marks);
    put_text(m, "name", v.name);
  }
  void operator()(const inlines::TypeParamRef& v) {
    put_marks_if_any(m, marks);
    put_text(m, "name", v.name);
  }
  void operator()(const Link& v) {
    put_attrs_if_any(m, v.attrs);
    put_list_if_any(m, "content", v.content);
    put_marks_if_any(m, marks);
    put_opt_record(m, "target", v.target);
  }
  void operator()(const Image& v) {
    if (v.alt) put_text(m, "alt", *v.alt);
    put_attrs_if_any(m, v.attrs);
    put_marks_if_any(m, marks);
    put_text(m, "src", v.src);
    if (v.title) put_text(m, "title", *v.title);
  }
};

constexpr std::string_view kInlineTags[] = {
    "text", "c_data", "hard_break", "code", "math", "param_ref", "type_param_ref", "link", "image",
};
static_assert(std::size(kInlineTags) == std::variant_size_v<InlineKind>);

// A JSON scalar as a value; nothing for arrays and objects.
std::optional<Value> json_scalar(const nlohmann::json& j) {
  using T = nlohmann::json::value_t;
  switch (j.type()) {
    case T::null: return Value::none();
    case T::boolean: return Value::from_bool(j.get<bool>());
    case T::number_unsigned: return Value::from_u64(j.get<std::uint64_t>());
    case T::number_integer: return Value::from_i64(j.get<std::int64_t>());
    case T::number_float: return Value::from_f64(j.get<double>());
    case T::string: return text(j.get_ref<const std::string&>());
    case T::binary: {
      const auto& b = j.get_binary();
      return Value::from_bytes(std::string(b.begin(), b.end()));
    }
    case T::discarded: return Value::none();
    case T::array:
    case T::object: return std::nullopt;
  }
  return Value::none();
}

}  // namespace

std::string_view mark_name(TextMark m) {
  static constexpr std::string_view names[] = {
      "bold", "italic", "underline", "strikethrough", "highlight", "superscript", "subscript",
  };
  return names[static_cast<unsigned>(m) % kTextMarkCount];
}

std::string_view alert_type_name(AlertType a) {
  static constexpr std::string_view names[] = {"note", "tip", "important", "warning", "caution"};
  return names[static_cast<unsigned>(a) % std::size(names)];
}

std::string_view symbol_tag_name(SymbolTag t) {
  static constexpr std::string_view names[] = {
      "deprecated", "experimental", "overload", "abstract", "virtual",
      "override", "final", "read_only", "inherited",
  };
  return names[static_cast<unsigned>(t) % kSymbolTagCount];
}

namespace {

const RecordLayout kDocContentLayout{"summary", "remarks", "type_parameters", "parameters", "returns",
                                     "value", "exceptions", "examples", "see_also", "deprecated",
                                     "experimental", "exclude", "extra"};

}  // namespace

Value to_value(const DocContent& v) {
  RecordBuilder m(kDocContentLayout);
  put_record_if_present(m, "summary", v.summary);
  put_record_if_present(m, "remarks", v.remarks);
  put_list_if_any(m, "type_parameters", v.type_parameters);
  put_list_if_any(m, "parameters", v.parameters);
  put_record_if_present(m, "returns", v.returns);
  put_record_if_present(m, "value", v.value);
  put_list_if_any(m, "exceptions", v.exceptions);
  put_list_if_any(m, "examples", v.examples);
  put_list_if_any(m, "see_also", v.see_also);
  put_record_if_present(m, "deprecated", v.deprecated);
  put_record_if_present(m, "experimental", v.experimental);
  if (v.exclude) put_bool(m, "exclude", true);
  put_record_if_present(m, "extra", v.extra);
  return std::move(m).finish();
}

namespace {


}  // namespace

Value to_value(const DocSection& v) {
  RecordBuilder m(kContentLayout);
  put_section(m, v);
  return std::move(m).finish();
}

Value to_value(const ReturnsDoc& v) { return typed_section(v); }

Value to_value(const ValueDoc& v) { return typed_section(v); }

namespace {

const RecordLayout kParameterDocLayout{"name", "type", "modifier", "default_value", "content"};

}  // namespace

Value to_value(const ParameterDoc& v) {
  RecordBuilder m(kParameterDocLayout);
  put_section(m, v.section);
  if (v.default_value) put_text(m, "default_value", *v.default_value);
  if (v.modifier) put_text(m, "modifier", *v.modifier);
  put_text(m, "name", v.name);
  put_opt_record(m, "type", v.type_);
  return std::move(m).finish();
}

namespace {

const RecordLayout kTypeParameterDocLayout{"name", "content"};

}  // namespace

Value to_value(const TypeParameterDoc& v) {
  RecordBuilder m(kTypeParameterDocLayout);
  put_text(m, "name", v.name);
  put_section(m, v.section);
  return std::move(m).finish();
}

namespace {


}  // namespace

Value to_value(const ExceptionDoc& v) {
  RecordBuilder m(kTypedSection);
  put_opt_record(m, "type", v.type_);
  put_section(m, v.section);
  return std::move(m).finish();
}

namespace {


}  // namespace

Value to_value(const ExampleDoc& v) {
  RecordBuilder m(kContentLayout);
  put_section(m, v.section);
  return std::move(m).finish();
}

namespace {

const RecordLayout kSeeAlsoDocLayout{"target", "content"};

}  // namespace

Value to_value(const SeeAlsoDoc& v) {
  RecordBuilder m(kSeeAlsoDocLayout);
  put_opt_record(m, "target", v.target);
  put_list_if_any(m, "content", v.content);
  return std::move(m).finish();
}

namespace {

const RecordLayout kBlockLayout{"alert_type", "attrs", "level", "title", "content", "items", "code",
                                "language", "caption", "image", "header", "rows", "open", "summary", "type"};

}  // namespace

Value to_value(const Block& v) {
  RecordBuilder m(kBlockLayout);
  if (const auto* alert = std::get_if<blocks::Alert>(&v.kind))
    put_tag(m, "alert_type", alert_type_name(alert->alert_type));
  put_attrs_if_any(m, v.attrs);
  std::visit(BlockFields{m}, v.kind);
  put_tag(m, "type", kBlockTags[v.kind.index()]);
  return std::move(m).finish();
}

namespace {

const RecordLayout kInlineLayout{"marks", "text", "code", "expression", "name", "attrs", "content", "target",
                                 "alt", "src", "title", "type"};

}  // namespace

Value to_value(const Inline& v) {
  RecordBuilder m(kInlineLayout);
  std::visit(InlineFields{m, v.marks}, v.kind);
  put_tag(m, "type", kInlineTags[v.kind.index()]);
  return std::move(m).finish();
}

namespace {

const RecordLayout kLinkTargetLayout{"href", "type", "cref", "resolved", "uid", "keyword"};

}  // namespace

Value to_value(const LinkTarget& v) {
  RecordBuilder m(kLinkTargetLayout);
  struct Fields {
    RecordBuilder& m;
    void operator()(const link_target::Href& t) {
      put_text(m, "href", t.href);
      put_tag(m, "type", "href");
    }
    void operator()(const link_target::Cref& t) {
      put_text(m, "cref", t.cref);
      if (t.resolved) put_text(m, "resolved", t.resolved->value);
      put_tag(m, "type", "cref");
    }
    void operator()(const link_target::Xref& t) {
      put_tag(m, "type", "xref");
      put_text(m, "uid", t.uid.value);
    }
    void operator()(const link_target::Langword& t) {
      put_text(m, "keyword", t.keyword);
      put_tag(m, "type", "langword");
    }
  };
  std::visit(Fields{m}, v);
  return std::move(m).finish();
}

namespace {

const RecordLayout kImageLayout{"alt", "attrs", "src", "title"};

}  // namespace

Value to_value(const Image& v) {
  RecordBuilder m(kImageLayout);
  write_image(m, v);
  return std::move(m).finish();
}

namespace {

const RecordLayout kListItemLayout{"content", "children"};

}  // namespace

Value to_value(const ListItem& v) {
  RecordBuilder m(kListItemLayout);
  put_list(m, "content", v.content);
  put_list_if_any(m, "children", v.children);
  return std::move(m).finish();
}

namespace {

const RecordLayout kTaskItemLayout{"checked", "content", "children"};

}  // namespace

Value to_value(const TaskItem& v) {
  RecordBuilder m(kTaskItemLayout);
  put_bool(m, "checked", v.checked);
  put_list(m, "content", v.content);
  put_list_if_any(m, "children", v.children);
  return std::move(m).finish();
}

namespace {

const RecordLayout kDefinitionGroupLayout{"terms", "definitions"};

}  // namespace

Value to_value(const DefinitionGroup& v) {
  RecordBuilder m(kDefinitionGroupLayout);
  put_list(m, "terms", v.terms);
  put_list(m, "definitions", v.definitions);
  return std::move(m).finish();
}

namespace {
const RecordLayout kCellsLayout{"cells"};
const RecordLayout kItemsLayout{"items"};
}  // namespace

Value to_value(const Term& v) { return one_list(kContentLayout, "content", v.content); }

Value to_value(const Definition& v) { return one_list(kContentLayout, "content", v.content); }

Value to_value(const TableRow& v) { return one_list(kCellsLayout, "cells", v.cells); }

Value to_value(const TableCell& v) { return one_list(kContentLayout, "content", v.content); }

Value to_value(const JsonValue& v) {
  // Iterative, so a deeply nested document cannot exhaust the stack; levels
  // past the value model's limit become invalid values.
  const nlohmann::json& root = v.get();
  if (auto s = json_scalar(root)) return std::move(*s);
  struct Frame {
    const nlohmann::json* node;
    nlohmann::json::const_iterator it;
    std::string key;  // under which the finished node goes into its parent
    std::vector<Value> items;
    MapBuilder map;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&root, root.cbegin(), {}, {}, {}});
  auto add = [](Frame& f, std::string key, Value value) {
    if (f.node->is_array())
      f.items.push_back(std::move(value));
    else
      f.map.insert(key, std::move(value));
  };
  while (true) {
    Frame& f = stack.back();
    if (f.it == f.node->cend()) {
      Value done = f.node->is_array() ? Value::from_list(std::move(f.items))
                                      : std::move(f.map).finish();
      std::string key = std::move(f.key);
      stack.pop_back();
      if (stack.empty()) return done;
      add(stack.back(), std::move(key), std::move(done));
      continue;
    }
    const nlohmann::json& child = *f.it;
    std::string key = f.node->is_object() ? f.it.key() : std::string();
    ++f.it;
    if (auto s = json_scalar(child)) {
      add(f, std::move(key), std::move(*s));
    } else {
      stack.push_back(Frame{&child, child.cbegin(), std::move(key), {}, {}});
    }
  }
}

namespace {

const RecordLayout kTypeRefLayout{"name", "type_args", "uid", "url"};

}  // namespace

Value to_value(const TypeRef& v) {
  RecordBuilder m(kTypeRefLayout);
  put_text(m, "name", v.name);
  put_list_if_any(m, "type_args", v.type_args);
  put_opt_text(m, "uid", v.uid);
  put_opt_text(m, "url", v.url);
  return std::move(m).finish();
}

namespace {

const RecordLayout kSymbolLayout{"uid", "slug", "name", "full_name", "tags", "attributes"};

}  // namespace

Value to_value(const Symbol& v) {
  RecordBuilder m(kSymbolLayout);
  write_symbol(m, v);
  return std::move(m).finish();
}

namespace {

const RecordLayout kMetaLayout{"name", "value"};

}  // namespace

Value to_value(const Meta& v) {
  RecordBuilder m(kMetaLayout);
  put_text(m, "name", v.name);
  put_list(m, "value", v.value);
  return std::move(m).finish();
}

namespace {

const RecordLayout kDeclarationLayout{"code", "language"};

}  // namespace

Value to_value(const Declaration& v) {
  RecordBuilder m(kDeclarationLayout);
  put_text(m, "code", v.code);
  put_text(m, "language", v.language);
  return std::move(m).finish();
}

namespace {

const RecordLayout kRelationshipsLayout{"containing_type", "base_types", "derived_types", "implements",
                                        "implemented_by", "overrides", "overridden_by"};

}  // namespace

Value to_value(const Relationships& v) {
  RecordBuilder m(kRelationshipsLayout);
  put_record_if_present(m, "containing_type", v.containing_type);
  put_list_if_any(m, "base_types", v.base_types);
  put_list_if_any(m, "derived_types", v.derived_types);
  put_list_if_any(m, "implements", v.implements);
  put_list_if_any(m, "implemented_by", v.implemented_by);
  put_record_if_present(m, "overrides", v.overrides);
  put_list_if_any(m, "overridden_by", v.overridden_by);
  return std::move(m).finish();
}

namespace {

const RecordLayout kMemberDetailsLayout{"uid", "slug", "name", "full_name", "tags", "attributes", "metadata",
                                        "declarations", "relationships", "documentation"};

}  // namespace

Value to_value(const MemberDetails& v) {
  RecordBuilder m(kMemberDetailsLayout);
  write_details(m, v);
  return std::move(m).finish();
}

// The symbol's keys with the summary's own among them.
namespace {

const RecordLayout kMemberSummaryLayout{"attributes", "full_name", "inherited_type", "name", "slug",
                                        "summary", "tags", "uid"};

}  // namespace

Value to_value(const MemberSummary& v) {
  RecordBuilder m(kMemberSummaryLayout);
  const Symbol& s = v.symbol;
  put_list_if_any(m, "attributes", s.attributes);
  put_text(m, "full_name", s.full_name);
  put_record_if_present(m, "inherited_type", v.inherited_type);
  put_text(m, "name", s.name);
  put_text(m, "slug", s.slug);
  put_opt_record(m, "summary", v.summary);
  put_tags_if_any(m, s.tags);
  put_text(m, "uid", s.uid.value);
  return std::move(m).finish();
}

namespace {

const RecordLayout kMemberGroupLayout{"id", "members", "title", "type"};

}  // namespace

Value to_value(const MemberGroup& v) {
  RecordBuilder m(kMemberGroupLayout);
  put_text(m, "id", v.id);
  const auto* full = std::get_if<group_members::Full>(&v.members);
  if (full) put_list(m, "members", full->members);
  else put_list(m, "members", std::get<group_members::Summary>(v.members).members);
  put_text(m, "title", v.title);
  put_tag(m, "type", full ? "full" : "summary");
  return std::move(m).finish();
}

namespace {

const RecordLayout kReferenceLayout{"uid", "slug", "name", "full_name", "tags", "attributes", "metadata",
                                    "declarations", "relationships", "documentation", "overloads",
                                    "member_groups", "more_members"};

}  // namespace

Value to_value(const Reference& v) {
  RecordBuilder m(kReferenceLayout);
  write_reference(m, v);
  return std::move(m).finish();
}

namespace {

const RecordLayout kPageContentLayout{"template", "content", "uid", "slug", "name", "full_name", "tags",
                                      "attributes", "metadata", "declarations", "relationships",
                                      "documentation", "overloads", "member_groups", "more_members"};

}  // namespace

Value to_value(const PageContent& v) {
  RecordBuilder m(kPageContentLayout);
  if (const auto* c = std::get_if<page_content::Conceptual>(&v)) {
    put_tag(m, "template", "Conceptual");
    put_list(m, "content", c->content);
  } else {
    put_tag(m, "template", "Reference");
    write_reference(m, std::get<Reference>(v));
  }
  return std::move(m).finish();
}

Value to_value(const PageOutline& v) { return one_list(kItemsLayout, "items", v.items); }

namespace {

const RecordLayout kOutlineItemLayout{"children", "href", "id", "title"};

}  // namespace

Value to_value(const OutlineItem& v) {
  RecordBuilder m(kOutlineItemLayout);
  put_list_if_any(m, "children", v.children);
  put_text(m, "href", v.href);
  put_text(m, "id", v.id);
  put_text(m, "title", v.title);
  return std::move(m).finish();
}

namespace {

const RecordLayout kPageBreadcrumbLayout{"items", "trailing_slash"};

}  // namespace

Value to_value(const PageBreadcrumb& v) {
  RecordBuilder m(kPageBreadcrumbLayout);
  put_list(m, "items", v.items);
  if (v.trailing_slash) put_bool(m, "trailing_slash", true);
  return std::move(m).finish();
}

namespace {

const RecordLayout kBreadcrumbItemLayout{"href", "title", "uid"};

}  // namespace

Value to_value(const BreadcrumbItem& v) {
  RecordBuilder m(kBreadcrumbItemLayout);
  if (v.href) put_text(m, "href", *v.href);
  put_text(m, "title", v.title);
  if (v.uid) put_text(m, "uid", v.uid->value);
  return std::move(m).finish();
}

namespace {

const RecordLayout kSiteLayout{"title", "url", "footer"};

}  // namespace

Value to_value(const Site& v) {
  RecordBuilder m(kSiteLayout);
  put_opt_record(m, "footer", v.footer);
  put_text(m, "title", v.title);
  put_opt_text(m, "url", v.url);
  return std::move(m).finish();
}

namespace {

const RecordLayout kFooterOptionsLayout{"class", "html"};

}  // namespace

Value to_value(const FooterOptions& v) {
  RecordBuilder m(kFooterOptionsLayout);
  put_text(m, "class", v.class_);
  put_text(m, "html", v.html);
  return std::move(m).finish();
}

namespace {

const RecordLayout kPageContextLayout{"uid", "slug", "title", "summary", "description", "keywords", "tags",
                                      "breadcrumb", "outline", "content", "toc_path", "toc_key",
                                      "search_index_path", "site"};

}  // namespace

Value to_value(const PageContext& v) {
  RecordBuilder m(kPageContextLayout);
  write_page(m, v.page);
  put_opt_text(m, "toc_path", v.toc_path);
  put_opt_text(m, "toc_key", v.toc_key);
  put_opt_text(m, "search_index_path", v.search_index_path);
  put_record(m, "site", v.site);
  return std::move(m).finish();
}

namespace {

const RecordLayout kTocContextLayout{"toc_key", "path", "items"};

}  // namespace

Value to_value(const TocContext& v) {
  RecordBuilder m(kTocContextLayout);
  put_list(m, "items", v.items);
  put_text(m, "path", v.path);
  put_text(m, "toc_key", v.toc_key);
  return std::move(m).finish();
}

namespace {

const RecordLayout kTocItemLayout{"title", "uid", "slug", "href", "children"};

}  // namespace

Value to_value(const TocItem& v) {
  RecordBuilder m(kTocItemLayout);
  put_list_if_any(m, "children", v.children);
  if (v.href) put_text(m, "href", *v.href);
  if (v.slug) put_text(m, "slug", *v.slug);
  put_text(m, "title", v.title);
  if (v.uid) put_text(m, "uid", *v.uid);
  return std::move(m).finish();
}

Value view_value(const PageContext& v) {
  const bool outer = viewing_texts;
  viewing_texts = true;
  Value out = to_value(v);
  viewing_texts = outer;
  return out;
}

}  // namespace lumenar::model
