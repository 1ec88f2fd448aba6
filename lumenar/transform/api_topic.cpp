/*
 * Copies the metadata of one symbol into the plain record that the XML writer reads. The factory
 * yields a source bound to a types database and a comment lookup. That source asks its builder for
 * metadata, either for the index or for a single symbol, and passes the result through the
 * conversion. The conversion leaves its input unchanged, so strings and member lists are copied,
 * not moved.
 */
#include "lumenar/transform/api_topic.h"

#include "lumenar/transform/delphi.h"

namespace lumenar::transform {

namespace ka = korvex::analysis;

namespace {

// Declared ahead because type_ref and type_arg call each other for nested arguments.
ApiTypeRef type_ref(const ka::MetaTypeRef& r);

ApiTypeArg type_arg(const ka::MetaType& t) {
  if (const auto* text = std::get_if<std::string>(&t)) return ApiTypeArg{*text};
  return ApiTypeArg{type_ref(std::get<ka::MetaTypeRef>(t))};
}

// Type arguments nest as deep as the declared types; the writer walks them
// with its own stack.
ApiTypeRef type_ref(const ka::MetaTypeRef& r) {
  ApiTypeRef out{r.target.uid, r.target.name, {}};
  out.args.reserve(r.type_args.size());
  for (const auto& a : r.type_args) out.args.push_back(type_arg(a));
  return out;
}

// An absent type becomes the empty alternative, which the writer tests to leave out the whole type
// element. An empty string would still count as a type.
ApiType api_type(const std::optional<ka::MetaType>& t) {
  if (!t) return std::monostate{};
  if (const auto* text = std::get_if<std::string>(&*t)) return *text;
  return type_ref(std::get<ka::MetaTypeRef>(*t));
}

ApiLink link(const ka::MetaRef& r) { return ApiLink{r.uid, r.name}; }
ApiTypeRef plain_ref(const ka::MetaRef& r) { return ApiTypeRef{r.uid, r.name, {}}; }

std::vector<ApiLink> links(const std::vector<ka::MetaRef>& refs) {
  std::vector<ApiLink> out;
  out.reserve(refs.size());
  for (const auto& r : refs) out.push_back(link(r));
  return out;
}

// A code without a case of its own, 4 among them, reads as Public, so an unexpected value does not
// fail the topic.
Visibility visibility_of(uint8_t code) {
  switch (code) {
    case 0: return Visibility::StrictPrivate;
    case 1: return Visibility::Private;
    case 2: return Visibility::StrictProtected;
    case 3: return Visibility::Protected;
    case 5: return Visibility::Published;
    default: return Visibility::Public;
  }
}

}  // namespace

ApiTopic api_topic_from_metadata(const ka::SymbolMetadata& m) {
  const ka::MetaSymbol& s = m.symbol;
  ApiTopic t;
  t.title = m.title;
  t.id = s.uid;
  t.name = s.name;
  t.full_name = s.full_name;
  t.kind = s.kind;
  if (m.unit) t.unit = ApiLink{m.unit->uid, m.unit->name};
  if (m.package) t.package = ApiLink{m.package->uid, m.package->name};
  if (s.type_parameters) t.type_parameters = *s.type_parameters;
  for (const auto& p : s.parameters) t.parameters.push_back(ApiParameter{p.name, api_type(p.type)});
  if (s.returns) t.returns = type_ref(*s.returns);
  t.value_type = api_type(s.value);
  t.prototype = s.prototype;
  t.ancestors = links(m.relationships.ancestors);
  t.derived_types = links(m.relationships.derived_types);
  // A type lists the interfaces it implements, a member what it implements
  // or overrides, as on Learn pages.
  t.implements = links(m.relationships.implements);
  // The temporary vector lives until the loop ends, so its links can be moved out. They follow the
  // interfaces in the same list.
  for (ApiLink& l : links(m.relationships.member_implements)) t.implements.push_back(std::move(l));
  t.implemented_by = links(m.relationships.implemented_by);
  // The tag decides whether the item is deprecated. A tagged item without a message gets an empty
  // string, not an absent value, so the writer still emits the element.
  if (s.tags & ka::kMetaTagDeprecated) t.deprecation = s.deprecation.value_or(std::string());
  if (m.relationships.overrides) t.overrides = link(*m.relationships.overrides);
  // An absent list stays absent, which is not the same as an empty one, and the omitted count then
  // keeps its 0.
  if (m.members) {
    std::vector<ApiMember> members;
    members.reserve(m.members->size());
    for (const ka::MetaMember& mm : *m.members) {
      ApiMember a;
      a.id = mm.symbol.uid;
      a.name = mm.symbol.name;
      a.title = member_display_title(mm.symbol);
      a.kind = mm.symbol.kind;
      a.visibility = visibility_of(mm.symbol.visibility);
      a.deprecated = (mm.symbol.tags & ka::kMetaTagDeprecated) != 0;
      // A message without the tag is dropped.
      if (a.deprecated && mm.symbol.deprecation) a.deprecation = *mm.symbol.deprecation;
      a.overloaded = (mm.symbol.tags & ka::kMetaTagOverload) != 0;
      a.is_static = (mm.symbol.tags & ka::kMetaTagClassMember) != 0;
      a.summary_xml = mm.summary;
      if (mm.inherited_from) a.inherited_from = plain_ref(*mm.inherited_from);
      if (mm.overrides) a.overrides = plain_ref(*mm.overrides);
      members.push_back(std::move(a));
    }
    t.members = std::move(members);
    t.more_members = m.omitted_inherited_members;
  }
  t.doc_xml = s.doc;
  return t;
}

support::Result<ApiTopic> BuilderTopicSource::prepare(std::string_view title, uint16_t option_mask) {
  return api_topic_from_metadata(builder_.build_index(db_, title, option_mask));
}

support::Result<ApiTopic> BuilderTopicSource::build_symbol(uint32_t symbol, uint16_t option_mask) {
  // Id 0 is refused before the builder sees it, so the caller gets an error in place of a topic.
  if (symbol == 0) return support::Error("no symbol 0 to document");
  return api_topic_from_metadata(builder_.build_symbol(db_, korvex::types::Sym{symbol}, option_mask));
}

TopicMetadataFactory builder_topic_factory(korvex::db::TypesDb& db, const ka::DocLookup& docs,
                                           ka::MetadataRelations relations) {
  // The lambda holds references to the database and the comments, so both must outlive the factory
  // and the sources it makes. The relations are captured by value.
  return [&db, &docs, relations](bool inheritance_details) -> std::unique_ptr<TopicMetadataSource> {
    return std::make_unique<BuilderTopicSource>(db, docs, relations, inheritance_details);
  };
}

}  // namespace lumenar::transform
