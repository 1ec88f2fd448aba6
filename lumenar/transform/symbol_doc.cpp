#include "lumenar/transform/symbol_doc.h"

#include <list>

#include "lumenar/transform/xmldoc.h"

namespace lumenar::transform {

namespace ka = korvex::analysis;
using model::DocSection;
using tansy::Element;

model::TypeRef to_type_ref(const ka::MetaTypeRef& ref) {
  model::TypeRef out;
  out.name = ref.target.name;
  out.uid = ref.target.uid;
  out.type_args.reserve(ref.type_args.size());
  for (const ka::MetaType& arg : ref.type_args) out.type_args.push_back(to_type_ref(arg));
  return out;
}

model::TypeRef to_type_ref(const ka::MetaType& type) {
  if (const auto* text = std::get_if<std::string>(&type)) return model::TypeRef{*text, std::nullopt, std::nullopt, {}};
  return to_type_ref(std::get<ka::MetaTypeRef>(type));
}

namespace {

// Takes the first pool element whose `name` attribute is `name`.
std::optional<Element> take_named(std::list<Element>& pool, std::string_view name) {
  for (auto it = pool.begin(); it != pool.end(); ++it) {
    if (it->attr("name") == name) {
      Element e = std::move(*it);
      pool.erase(it);
      return e;
    }
  }
  return std::nullopt;
}

DocSection section_of(std::optional<Element> e) {
  if (!e) return {};
  return DocSection{transform_doc_element(std::move(*e))};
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
  std::vector<Element> elements;
  if (symbol.doc) {
    support::Result<std::vector<Element>> tree = tansy::build_element_tree(*symbol.doc);
    if (!tree) return std::move(tree).error();
    elements = std::move(*tree);
  }

  std::optional<Element> summary, remarks, returns, value;
  std::list<Element> params, type_params;
  std::vector<Element> exceptions, examples, see_also;
  model::DocContent doc;
  for (Element& e : elements) {
    const std::string_view name = e.name.view();
    if (name == "summary") summary = std::move(e);
    else if (name == "remarks") remarks = std::move(e);
    else if (name == "returns") returns = std::move(e);
    else if (name == "value") value = std::move(e);
    else if (name == "param") params.push_back(std::move(e));
    else if (name == "typeparam") type_params.push_back(std::move(e));
    else if (name == "exception") exceptions.push_back(std::move(e));
    else if (name == "example") examples.push_back(std::move(e));
    else if (name == "seealso") see_also.push_back(std::move(e));
    else if (name == "exclude") doc.exclude = true;
  }

  if (summary) doc.summary = section_of(std::move(summary));
  if (remarks) doc.remarks = section_of(std::move(remarks));
  if (symbol.type_parameters) {
    for (const std::string& name : *symbol.type_parameters)
      doc.type_parameters.push_back(model::TypeParameterDoc{name, section_of(take_named(type_params, name))});
  }
  for (const ka::MetaParam& p : symbol.parameters) {
    model::ParameterDoc pd;
    pd.name = p.name;
    pd.type_ = p.type ? to_type_ref(*p.type) : model::TypeRef{"Void", std::nullopt, std::nullopt, {}};
    pd.modifier = modifier_name(p.modifier);
    pd.default_value = p.default_value;
    pd.section = section_of(take_named(params, p.name));
    doc.parameters.push_back(std::move(pd));
  }
  if (symbol.returns) doc.returns = model::ReturnsDoc{to_type_ref(*symbol.returns), section_of(std::move(returns))};
  if (symbol.value) doc.value = model::ValueDoc{to_type_ref(*symbol.value), section_of(std::move(value))};
  for (Element& e : exceptions) {
    model::ExceptionDoc ex;
    ex.type_ = parse_link_target(e);
    ex.section = DocSection{transform_doc_element(std::move(e))};
    doc.exceptions.push_back(std::move(ex));
  }
  for (Element& e : examples) doc.examples.push_back(model::ExampleDoc{DocSection{transform_doc_element(std::move(e))}});
  for (Element& e : see_also) {
    model::SeeAlsoDoc sa;
    sa.target = parse_link_target(e);
    auto content = transform_inline_children(std::move(e), model::MarkSet{});
    if (content) sa.content = std::move(*content);
    doc.see_also.push_back(std::move(sa));
  }
  if (symbol.tags & ka::kMetaTagDeprecated) doc.deprecated = DocSection{};
  if (symbol.tags & ka::kMetaTagExperimental) doc.experimental = DocSection{};
  return doc;
}

}  // namespace lumenar::transform
