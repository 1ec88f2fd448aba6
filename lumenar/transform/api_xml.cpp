/*
 * Turns one topic record into the XML document for the stylesheet. The entry point has the
 * context's factory make a metadata source, asks it for the root or for one symbol, and hands the
 * topic to the writing function, which emits title, container, signature, relationships, member
 * groups and documentation in that order. The helpers share one XmlWriter and close the elements
 * they open, so nesting stays balanced across calls. Plain strings go out as text or attributes,
 * while strings that already hold XML go out raw.
 */
#include "lumenar/transform/api_xml.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "support/utf8/utf8.h"

namespace lumenar::transform {

using support::xml::XmlWriter;

// The strict forms share the name of their plain forms and Automated folds into published, so
// seven values give four names. The return after the switch covers a value outside the
// enumerators.
std::string_view visibility_name(Visibility visibility) {
  switch (visibility) {
    case Visibility::StrictPrivate:
    case Visibility::Private: return "private";
    case Visibility::StrictProtected:
    case Visibility::Protected: return "protected";
    case Visibility::Public: return "public";
    case Visibility::Published:
    case Visibility::Automated: return "published";
  }
  return "public";
}

// Escapes and inserts breaks in one pass, so the result is markup and must be written raw, or it
// would be escaped twice. TList.GetItem gets a break before the dot and another before Item,
// because a lower-case t precedes the I. The L gets none, since the T before it is upper case, and
// neither does the G after the dot.
std::string title_with_breaks(std::string_view title) {
  std::string out;
  out.reserve(title.size() + 16);
  bool previous_lower = false;
  size_t i = 0;
  while (i < title.size()) {
    // Stepping by code point lets the case tests work on letters outside ASCII. The default branch
    // below copies the character's own bytes.
    const auto step = support::utf8::step(title, i);
    const size_t len = step.length;
    const char32_t cp = step.code;
    bool upper = u_isupper(static_cast<UChar32>(cp));
    if (cp == U'.' || (previous_lower && upper)) out += "<wbr />";
    switch (cp) {
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      case U'&': out += "&amp;"; break;
      case U'\'': out += "&apos;"; break;
      case U'"': out += "&quot;"; break;
      default: out.append(title.substr(i, len));
    }
    previous_lower = u_islower(static_cast<UChar32>(cp));
    i += len;
  }
  return out;
}

void group_api_members(const std::vector<ApiMember>& members,
                       std::map<MemberGroupKind, std::vector<const ApiMember*>>& groups) {
  // The map holds pointers into the vector, so the vector must stay alive and must not be resized
  // while the groups are in use.
  for (const auto& m : members) groups[korvex::analysis::doc_kind_group(m.kind)].push_back(&m);
}

// Take TMap with the arguments string and TList of Integer. The head TMap and an opening bracket
// are written, then string, then a comma, and a frame for TList is pushed. Once that frame has
// written its own brackets and popped, next_arg of the outer frame equals 2, the number of
// arguments, and the outer bracket closes.
void write_type_reference(XmlWriter& writer, const ApiTypeRef& root) {
  // Nested type arguments are walked with an explicit stack.
  struct Frame {
    const ApiTypeRef* ref;
    size_t next_arg;  // npos: the head is not written yet
  };
  std::vector<Frame> stack{{&root, std::string_view::npos}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    const ApiTypeRef& ref = *f.ref;
    // The empty test must come first, since front() on an empty string is undefined.
    const bool unresolved = !ref.cref.empty() && ref.cref.front() == '!';
    if (f.next_arg == std::string_view::npos) {
      if (ref.args.empty()) {
        if (unresolved) {
          writer.text(ref.display);
        } else {
          writer.start_element("see");
          writer.attribute("cref", ref.cref);
          writer.text(ref.display);
          writer.end_element();
        }
        stack.pop_back();
        continue;
      }
      // The arguments follow, so the head is the name alone whether the
      // reference is resolved or not.
      const std::string_view head = std::string_view(ref.display).substr(0, ref.display.find('<'));
      if (unresolved) {
        writer.text(head);
      } else {
        writer.start_element("see");
        writer.attribute("cref", ref.cref);
        writer.text(head);
        writer.end_element();
      }
      writer.text("<");
      f.next_arg = 0;
    }
    if (f.next_arg == ref.args.size()) {
      writer.text(">");
      stack.pop_back();
      continue;
    }
    if (f.next_arg > 0) writer.text(",");
    // The index advances before the push below, because the push can reallocate the stack and
    // leave f dangling. The outer frame then resumes at the following argument.
    const ApiTypeArg& arg = ref.args[f.next_arg++];
    if (const auto* plain = std::get_if<std::string>(&arg.value)) {
      writer.text(*plain);
    } else {
      stack.push_back({&std::get<ApiTypeRef>(arg.value), std::string_view::npos});
    }
  }
}

namespace {

void write_type(XmlWriter& writer, const ApiType& type) {
  if (const auto* plain = std::get_if<std::string>(&type)) {
    writer.text(*plain);
  } else if (const auto* ref = std::get_if<ApiTypeRef>(&type)) {
    write_type_reference(writer, *ref);
  }
}

void write_link_element(XmlWriter& writer, std::string_view element, const ApiLink& link) {
  writer.start_element(element);
  writer.attribute("name", link.name);
  writer.attribute("id", link.id);
  writer.end_element();
}

// An inherited-from or overridden reference inside a member summary.
void write_member_reference(XmlWriter& writer, const ApiTypeRef& ref) {
  if (!ref.cref.empty() && ref.cref.front() == '!') {
    writer.text(ref.display);
    return;
  }
  writer.start_element("see");
  writer.attribute("cref", ref.cref);
  writer.text(ref.display);
  writer.end_element();
}

// Changes A to Z alone, whatever the locale. Other bytes, those of UTF-8 sequences included, pass
// unchanged.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The text to remove must not be empty: an empty one would match at the same place forever.
void remove_all(std::string& s, std::string_view what) {
  size_t at = 0;
  while ((at = s.find(what, at)) != std::string::npos) s.erase(at, what.size());
}

void write_member(XmlWriter& writer, const ApiMember& m) {
  writer.start_element("member");
  writer.attribute("name", m.name);
  writer.attribute("type", lower_ascii(korvex::analysis::doc_kind_name(m.kind)));
  writer.attribute("id", m.id);
  writer.attribute("title", m.title);
  writer.attribute("visibility", visibility_name(m.visibility));
  writer.attribute("inherited", m.inherited_from ? "true" : "false");
  writer.attribute("static", m.is_static ? "true" : "false");
  writer.start_element("doc");
  writer.start_element("summary");
  if (m.overloaded) writer.raw("Overloaded. ");
  if (m.deprecated) {
    if (m.deprecation.empty()) {
      writer.raw("<b>Deprecated</b>. ");
    } else {
      writer.raw("<b>Deprecated</b>: ");
      writer.text(m.deprecation);
      // The message is not empty in this branch, so back() is valid. "Use Add" gains a full stop
      // and a space, while "Use Add." gains just the space, so the summary after it starts as a
      // new sentence.
      const char last = m.deprecation.back();
      writer.text(last == '.' || last == '!' || last == '?' ? " " : ". ");
    }
  }
  if (m.summary_xml) {
    // The stored text brings its own summary element, and one is already open here. The tags are
    // cut from a copy and the rest goes out raw, which keeps its inner markup.
    std::string inner = *m.summary_xml;
    remove_all(inner, "<summary>");
    remove_all(inner, "</summary>");
    writer.raw(inner);
  }
  // Inheritance wins: a member that is both inherited and an override gets the inherited note
  // alone.
  if (m.inherited_from) {
    writer.text(" (Inherited from ");
    write_member_reference(writer, *m.inherited_from);
    writer.text(")");
  } else if (m.overrides) {
    writer.text(" (Overrides ");
    write_member_reference(writer, *m.overrides);
    writer.text(")");
  }
  writer.end_element();  // summary
  writer.end_element();  // doc
  writer.end_element();  // member
}

}  // namespace

void write_api_documentation_xml(XmlWriter& writer, const ApiTopic& t, uint16_t option_mask) {
  writer.start_element("topic");
  writer.start_element("title");
  writer.raw(title_with_breaks(t.title));
  writer.end_element();

  // The unit takes precedence over the package. With neither, the module name and the container
  // are left out.
  const ApiLink* container = t.unit ? &*t.unit : t.package ? &*t.package : nullptr;
  if (container != nullptr) {
    writer.text_element("moduleName", container->name);
    writer.start_element("container");
    writer.text_element("id", container->id);
    writer.text_element("name", container->name);
    writer.text_element("kind", t.unit ? "Unit" : "Package");
    writer.end_element();
  }

  writer.start_element("api");
  writer.attribute("name", t.name);
  writer.attribute("fullName", t.full_name);
  writer.attribute("id", t.id);
  writer.attribute("type", korvex::analysis::doc_kind_name(t.kind));
  if (!t.type_parameters.empty()) {
    writer.start_element("typeParameters");
    for (const auto& name : t.type_parameters) {
      writer.start_element("typeParameter");
      writer.attribute("name", name);
      writer.end_element();
    }
    writer.end_element();
  }
  if (!t.parameters.empty()) {
    writer.start_element("parameters");
    for (const auto& p : t.parameters) {
      writer.start_element("parameter");
      writer.attribute("name", p.name);
      if (!std::holds_alternative<std::monostate>(p.type)) {
        writer.start_element("type");
        write_type(writer, p.type);
        writer.end_element();
      }
      writer.end_element();
    }
    writer.end_element();
  }
  if (t.returns) {
    writer.start_element("returns");
    writer.start_element("type");
    write_type_reference(writer, *t.returns);
    writer.end_element();
    writer.end_element();
  }
  if (!std::holds_alternative<std::monostate>(t.value_type)) {
    writer.start_element("value");
    writer.start_element("type");
    write_type(writer, t.value_type);
    writer.end_element();
    writer.end_element();
  }
  writer.text_element("prototype", t.prototype);
  // The option governs just the relationship elements. Deprecation, below, is written regardless
  // of it.
  if ((option_mask & kOptionRelationships) != 0) {
    // Ancestors nest instead of standing side by side, so their elements stay open in this loop.
    // With the nearest first, a parent TShape encloses its own parent TObject.
    for (const auto& a : t.ancestors) {
      writer.start_element("ancestor");
      writer.attribute("name", a.name);
      writer.attribute("id", a.id);
    }
    // Closes as many elements as the loop above opened, so the links that follow are children of
    // the api element and not of the last ancestor.
    for (size_t i = 0; i < t.ancestors.size(); ++i) writer.end_element();
    for (const auto& d : t.derived_types) write_link_element(writer, "derivedType", d);
    for (const auto& d : t.implements) write_link_element(writer, "implements", d);
    for (const auto& d : t.implemented_by) write_link_element(writer, "implementedBy", d);
    if (t.overrides) write_link_element(writer, "overrides", *t.overrides);
  }
  if (t.deprecation) writer.text_element("deprecated", *t.deprecation);
  writer.end_element();  // api

  // Written even when the topic has no members, in which case it stays empty.
  writer.start_element("groups");
  if (t.members) {
    std::map<MemberGroupKind, std::vector<const ApiMember*>> groups;
    group_api_members(*t.members, groups);
    for (auto& [group, list] : groups) {
      writer.start_element("group");
      writer.attribute("name", korvex::analysis::member_group_title(group));
      // Enumeration values keep the order they were given in, since sorting by name would lose it.
      if (t.kind != DocKind::Enumeration) {
        // Byte order; equal names keep their order.
        std::stable_sort(list.begin(), list.end(), [](const ApiMember* a, const ApiMember* b) { return a->name < b->name; });
      }
      for (const ApiMember* m : list) write_member(writer, *m);
      writer.end_element();
    }
    // The count accompanies a member list. A topic without one does not report it.
    if (t.more_members != 0) {
      writer.start_element("moreMembers");
      writer.attribute("count", std::to_string(t.more_members));
      writer.end_element();
    }
  }
  writer.end_element();  // groups

  writer.start_element("doc");
  if (t.doc_xml) writer.raw(*t.doc_xml);
  writer.end_element();
  writer.end_element();  // topic
}

support::Status api_documentation_xml(XmlWriter& writer, const ApiDocumentationContext& context,
                                      const ApiTarget& target, uint16_t option_mask) {
  // The source is made anew for each call, with bit 8 of the mask passed on as its flag.
  auto builder = context.make_builder((option_mask & kOptionMemberFlag) != 0);
  if (!builder) return support::Error("no metadata builder");
  auto topic = std::holds_alternative<RootTopic>(target)
                   ? builder->prepare(context.title.value_or("API Documentation"), option_mask)
                   : builder->build_symbol(std::get<uint32_t>(target), option_mask);
  // The topic is complete before the first element is written, so a failed build leaves the writer
  // untouched.
  if (!topic) return std::move(topic).error();
  write_api_documentation_xml(writer, *topic, option_mask);
  return {};
}

}  // namespace lumenar::transform
