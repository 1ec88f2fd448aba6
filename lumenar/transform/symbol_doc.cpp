/*
 * Reads the comment in one pass, parking summary, remarks, result, value and named parameter prose
 * in temporaries while exceptions, examples and see-also links go straight into the result. A
 * second pass walks the symbol's metadata and pulls the parked prose into place, so entries come
 * out in declaration order whatever order the comment uses. A read error in the first pass
 * abandons the whole result. The two type conversions call each other to follow nested type
 * arguments.
 */
#include "lumenar/transform/symbol_doc.h"

#include "lumenar/transform/xmldoc.h"

namespace lumenar::transform {

namespace ka = korvex::analysis;
using model::DocSection;

// For TDict<string, TList<Integer>> the result has two arguments: a bare name, and a reference
// that carries one argument of its own.
model::TypeRef to_type_ref(const ka::MetaTypeRef& ref) {
  model::TypeRef out;
  out.name = ref.target.name;
  out.uid = ref.target.uid;
  out.type_args.reserve(ref.type_args.size());
  for (const ka::MetaType& arg : ref.type_args) out.type_args.push_back(to_type_ref(arg));
  return out;
}

// A type known only as text becomes a name with no uid and no arguments.
model::TypeRef to_type_ref(const ka::MetaType& type) {
  if (const auto* text = std::get_if<std::string>(&type)) return model::TypeRef{*text, std::nullopt, std::nullopt, {}};
  return to_type_ref(std::get<ka::MetaTypeRef>(type));
}

namespace {

// A param or typeparam element: its name attribute and its content.
struct Named {
  // Stays unset when the element has no name attribute; such an element matches no declared
  // parameter and is dropped.
  std::optional<std::string> name;
  DocSection section;
  // Set once the section has been moved out, so that an emptied section is not handed out a second
  // time.
  bool taken = false;
};

// The section of the first pool element not taken yet whose name is `name`.
DocSection take_named(std::vector<Named>& pool, std::string_view name) {
  // With two elements of the same name, the first goes to the first declaration that asks for it;
  // the second is used only if the metadata repeats the name. The comparison is exact, including
  // case.
  for (Named& n : pool) {
    if (n.taken || n.name != name) continue;
    n.taken = true;
    return std::move(n.section);
  }
  // An undocumented parameter still gets its entry, with an empty section.
  return {};
}

std::optional<std::string> modifier_name(ka::ParamModifier m) {
  switch (m) {
    case ka::ParamModifier::Const: return "const";
    case ka::ParamModifier::Var: return "var";
    case ka::ParamModifier::Out: return "out";
    case ka::ParamModifier::None: break;
  }
  return std::nullopt;
}

}  // namespace

support::Result<model::DocContent> build_symbol_doc_content(const ka::MetaSymbol& symbol) {
  // Each top-level element is transformed as it is read; those the metadata
  // has no place for are dropped afterwards.
  std::optional<DocSection> summary, remarks, returns, value;
  std::vector<Named> params, type_params;
  model::DocContent doc;
  if (symbol.doc) {
    tansy::NodeReader nodes(*symbol.doc);
    // Reads into a local and stores it only on success. A repeated summary, remarks, returns or
    // value element replaces the earlier one, unlike params, where the first match wins.
    auto section = [&nodes](std::optional<DocSection>& into) {
      DocSection s;
      if (!read_doc_element(nodes, s.content)) return false;
      into = std::move(s);
      return true;
    };
    bool done = false;
    while (!done) {
      switch (nodes.next()) {
        case tansy::NodeKind::Start: {
          const std::string_view name = nodes.name();
          bool ok = true;
          if (name == "summary") {
            ok = section(summary);
          } else if (name == "remarks") {
            ok = section(remarks);
          } else if (name == "returns") {
            ok = section(returns);
          } else if (name == "value") {
            ok = section(value);
          } else if (name == "param" || name == "typeparam") {
            std::vector<Named>& pool = name == "param" ? params : type_params;
            Named named;
            if (auto n = nodes.attr("name")) named.name = std::string(*n);
            ok = read_doc_element(nodes, named.section.content);
            pool.push_back(std::move(named));
          } else if (name == "exception") {
            model::ExceptionDoc ex;
            // The link target comes from the start tag's attributes, so it is taken before the
            // reader moves on into the content.
            ex.type_ = parse_link_target(nodes.attributes());
            ok = read_doc_element(nodes, ex.section.content);
            doc.exceptions.push_back(std::move(ex));
          } else if (name == "example") {
            model::ExampleDoc ex;
            ok = read_doc_element(nodes, ex.section.content);
            doc.examples.push_back(std::move(ex));
          } else if (name == "seealso") {
            model::SeeAlsoDoc sa;
            sa.target = parse_link_target(nodes.attributes());
            ok = read_inline_children(nodes, model::MarkSet{}, sa.content);
            doc.see_also.push_back(std::move(sa));
          } else {
            // Unknown elements are skipped together with their content, which keeps nested
            // elements from being taken for top-level ones. An exclude element is skipped too, but
            // leaves its flag behind.
            if (name == "exclude") doc.exclude = true;
            ok = nodes.skip();
          }
          if (!ok) return nodes.error();
          break;
        }
        case tansy::NodeKind::Done: done = true; break;
        case tansy::NodeKind::Failed: return nodes.error();
        case tansy::NodeKind::End:
        case tansy::NodeKind::Text:
        case tansy::NodeKind::CData: break;  // never at the top level
      }
    }
  }

  if (summary) doc.summary = std::move(*summary);
  if (remarks) doc.remarks = std::move(*remarks);
  if (symbol.type_parameters) {
    for (const std::string& name : *symbol.type_parameters)
      doc.type_parameters.push_back(model::TypeParameterDoc{name, take_named(type_params, name)});
  }
  for (const ka::MetaParam& p : symbol.parameters) {
    model::ParameterDoc pd;
    pd.name = p.name;
    // An untyped parameter, as in `var Buffer`, is shown with the type name Void.
    pd.type_ = p.type ? to_type_ref(*p.type) : model::TypeRef{"Void", std::nullopt, std::nullopt, {}};
    pd.modifier = modifier_name(p.modifier);
    pd.default_value = p.default_value;
    pd.section = take_named(params, p.name);
    doc.parameters.push_back(std::move(pd));
  }
  // The declared result decides: a function without a returns element gets an empty section, and a
  // returns element on a procedure is dropped. The value entry below follows the same rule.
  if (symbol.returns) doc.returns = model::ReturnsDoc{to_type_ref(*symbol.returns), std::move(returns).value_or(DocSection{})};
  if (symbol.value) doc.value = model::ValueDoc{to_type_ref(*symbol.value), std::move(value).value_or(DocSection{})};
  if (symbol.tags & ka::kMetaTagDeprecated) {
    // An empty section already marks the symbol as deprecated; the message is optional.
    doc.deprecated = DocSection{};
    // The message of `deprecated 'use Draw instead'`, as plain text.
    if (symbol.deprecation) {
      model::Inline text{model::inlines::Text{*symbol.deprecation}, {}};
      doc.deprecated->content.push_back(model::Block{model::blocks::Paragraph{{std::move(text)}}, {}});
    }
  }
  if (symbol.tags & ka::kMetaTagExperimental) doc.experimental = DocSection{};
  return doc;
}

}  // namespace lumenar::transform
