/*
 * Turns parsed JSON values into the editor's request values, and scopes and structure trees back
 * into JSON. A mode can come from an object of its own or from the leftover entries of a params
 * object; both ways end in the decoder that takes a span of entries. The layout, line ending and
 * scope decoders hand over to the JSON library, which for a scope comes back to the Decode
 * specialisation at the end. Nothing is shared between calls: each result is built locally and
 * handed out when it is complete.
 */
#include "lumenar/editor/values.h"

#include <utility>

#include "support/error/decode_messages.h"
#include "support/url/url_json.h"

namespace lumenar::editor {

namespace json = support::json;
namespace decode = support::decode;
using support::Error;
using support::Result;
using support::Status;

namespace {

constexpr std::string_view kModeTag = "mode";
constexpr std::string_view kContentEditable = "contentEditable";

// Accepts the tag as a name or as an index: "design" and 1 both give Design. Another name, an
// index above 1 and a value of another type each get their own message.
Result<DocEditorMode::Kind> mode_kind(const json::Value& tag) {
  using Kind = DocEditorMode::Kind;
  if (tag.is_string()) {
    const std::string& name = tag.as_string();
    if (name == "preview") return Kind::Preview;
    if (name == "design") return Kind::Design;
    return Error(decode::unknown_variant(name, decode::expected_names({"preview", "design"})));
  }
  // Only the unsigned kind counts as an index, so a number held as another kind falls through to
  // the type error below.
  if (tag.kind() == json::Kind::Unsigned) {
    const std::uint64_t index = tag.as_unsigned();
    if (index > 1) return Error(decode::invalid_value(decode::unexpected_unsigned(index), "variant index 0 <= i < 2"));
    return index == 0 ? Kind::Preview : Kind::Design;
  }
  return Error(decode::invalid_type(json::unexpected(tag), "variant identifier"));
}

// The members of one variant: an object whose `key` holds a list.
template <class Id>
Status read_scope_list(json::Reader& r, const json::Value& v, std::string_view key, std::string_view expected,
                       std::vector<Id>& out) {
  // Id is deduced from `out`, so the same code reads project and document lists.
  if (!v.is_object()) return json::invalid_type(r, v, expected);
  const json::Value* list = v.as_object().find(key);
  // A missing key is a failure, not an empty list. Scope decoding relies on this to move on from
  // one variant to the next.
  if (list == nullptr) return r.fail_at_close(v, decode::missing_field(key));
  return json::Decode<std::vector<Id>>::read(r, *list, out);
}

// Encodes one node without looking at n.children. The caller passes the children already encoded,
// and they are moved into the result.
json::Value node_object(const StructureNode& n, json::Array&& children) {
  json::Object o;
  // Ten is the number of keys a node has when every optional one is present.
  o.reserve(10);
  o.append("name", json::Value(n.name));
  o.append("kind", json::Value(n.kind));
  o.append("visibility", json::Value(n.visibility));
  if (n.detail) o.append("detail", json::Value(*n.detail));
  json::Value location;
  (void)json::Encode<SymbolLocation>::write(n.location, location);  // cannot fail
  o.append("location", std::move(location));
  if (n.element_id) o.append("elementId", json::Value(*n.element_id));
  if (n.cref) o.append("cref", json::Value(*n.cref));
  o.append("isOverload", json::Value(n.is_overload));
  // An empty but present list is written as [], unlike children, whose key is left out when there
  // are none.
  if (n.tags) {
    json::Array tags;
    tags.reserve(n.tags->size());
    for (std::int32_t t : *n.tags) tags.emplace_back(t);
    o.append("tags", json::Value(std::move(tags)));
  }
  if (!children.empty()) o.append("children", json::Value(std::move(children)));
  return json::Value(std::move(o));
}

}  // namespace

// Finds the tag in a first pass and its field in a second, so "contentEditable" may stand before
// "mode". Keys other than these two are passed over.
Result<DocEditorMode> decode_doc_editor_mode(std::span<const json::Member* const> entries) {
  const json::Member* tag = nullptr;
  for (const json::Member* m : entries) {
    if (m->key != kModeTag) continue;
    // The scan runs on after the first match so that a repeated tag is refused instead of one of
    // them winning.
    if (tag != nullptr) return Error(decode::duplicate_field(kModeTag));
    tag = m;
  }
  if (tag == nullptr) return Error(decode::missing_field(kModeTag));
  Result<DocEditorMode::Kind> kind = mode_kind(tag->value);
  if (!kind) return std::move(kind).error();
  DocEditorMode out;
  out.kind = *kind;
  // Preview returns before "contentEditable" is looked at, so with that mode even a repeated or
  // non-boolean one is accepted and the flag stays false.
  if (out.kind == DocEditorMode::Kind::Preview) return out;
  // Tells a repeated key from a first one, since the flag's own value cannot: false is also what
  // it holds when the key is absent.
  bool seen = false;
  for (const json::Member* m : entries) {
    if (m->key != kContentEditable) continue;
    if (seen) return Error(decode::duplicate_field(kContentEditable));
    seen = true;
    if (!m->value.is_bool()) return Error(decode::invalid_type(json::unexpected(m->value), "a boolean"));
    out.content_editable = m->value.as_bool();
  }
  return out;
}

Result<DocEditorMode> decode_doc_editor_mode(const json::Value& value) {
  if (!value.is_object())
    return Error(decode::invalid_type(json::unexpected(value), "internally tagged enum DocEditorMode"));
  // The pointers refer to members inside `value` and are used only during this call; the returned
  // mode keeps none of them.
  std::vector<const json::Member*> entries;
  entries.reserve(value.as_object().size());
  for (const json::Member& m : value.as_object()) entries.push_back(&m);
  return decode_doc_editor_mode(entries);
}

Result<DocEditorLayout> decode_layout(const json::Value& value) { return json::from_value<DocEditorLayout>(value); }

Result<DocCommentLineEnding> decode_line_ending(const json::Value& value) {
  return json::from_value<DocCommentLineEnding>(value);
}

Result<Scope> decode_scope(const json::Value& value) { return json::from_value<Scope>(value); }

// Walks the tree depth first with its own stack, so deep nesting uses heap memory rather than call
// depth. A node is encoded after its last child. For a root with children A and B, A is finished,
// then B, then the root with both in order.
json::Value encode_structure_node(const StructureNode& root) {
  struct Frame {
    const StructureNode* node;
    // Index of the next child to visit; once it equals the child count, the node itself can be
    // encoded.
    std::size_t next = 0;
    // The encoded children so far, in source order.
    json::Array done;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&root});
  json::Value out;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.node->children.size()) {
      if (top.next == 0) top.done.reserve(top.node->children.size());
      // The index moves on before the push, because the push may reallocate the stack and leave
      // `top` dangling.
      const StructureNode* child = &top.node->children[top.next++];
      stack.push_back(Frame{child});  // `top` is not used after this
      continue;
    }
    // The finished value must be built before the pop, which destroys the frame that `top` refers
    // to.
    json::Value v = node_object(*top.node, std::move(top.done));
    stack.pop_back();
    // With no frame left this was the root; otherwise the frame now on top is the parent that
    // waits for this child.
    if (stack.empty())
      out = std::move(v);
    else
      stack.back().done.push_back(std::move(v));
  }
  return out;
}

}  // namespace lumenar::editor

namespace support::json {

support::Status Decode<lumenar::editor::DocEditorMode>::read(Reader& r, const Value& v,
                                                             lumenar::editor::DocEditorMode& out) {
  support::Result<lumenar::editor::DocEditorMode> mode = lumenar::editor::decode_doc_editor_mode(v);
  if (!mode) return r.fail(v, mode.error().message());
  // Assigned only on success, so a failed read leaves `out` as it was.
  out = *mode;
  return {};
}

// Receives the entries that match no listed field. When "mode" is not among them, the call fails
// with the missing field message.
support::Status Record<lumenar::editor::LoadDocumentationParams>::read_extra(
    Reader& r, std::span<const Member* const> extra, lumenar::editor::LoadDocumentationParams& out) {
  support::Result<lumenar::editor::DocEditorMode> mode = lumenar::editor::decode_doc_editor_mode(extra);
  if (!mode) return r.fail_at(0, mode.error().message());
  out.mode = *mode;
  return {};
}

// Writes an object with one key, "projects" or "documents", which is also what the decoder tells
// the variants apart by.
support::Status Encode<lumenar::editor::Scope>::write(const lumenar::editor::Scope& in, Value& out) {
  Object o;
  Value list;
  if (const auto* projects = std::get_if<lumenar::editor::ProjectScope>(&in)) {
    SUPPORT_TRY(Encode<std::vector<korvex::server::ProjectIdentifier>>::write(projects->projects, list));
    o.append("projects", std::move(list));
  } else {
    SUPPORT_TRY(Encode<std::vector<support::lsp::TextDocumentIdentifier>>::write(
        std::get<lumenar::editor::DocumentScope>(in).documents, list));
    o.append("documents", std::move(list));
  }
  out = Value(std::move(o));
  return {};
}

support::Status Decode<lumenar::editor::Scope>::read(Reader& r, const Value& v, lumenar::editor::Scope& out) {
  // Each variant is tried on its own reader, so a failed try leaves no
  // position or value behind.
  {
    // Projects are tried first, so an object with both keys valid becomes a ProjectScope. If
    // "projects" is there but malformed and "documents" is valid, the result is a DocumentScope.
    Reader attempt;
    lumenar::editor::ProjectScope projects;
    if (lumenar::editor::read_scope_list(attempt, v, "projects", "struct variant Scope::Project", projects.projects)
            .ok()) {
      out = std::move(projects);
      return {};
    }
  }
  {
    Reader attempt;
    lumenar::editor::DocumentScope documents;
    if (lumenar::editor::read_scope_list(attempt, v, "documents", "struct variant Scope::Document",
                                         documents.documents)
            .ok()) {
      out = std::move(documents);
      return {};
    }
  }
  // The reasons why the two tries failed are dropped; the caller gets this one general message,
  // placed at the value as a whole.
  return r.fail(v, std::string(lumenar::editor::kScopeMismatch));
}

}  // namespace support::json
