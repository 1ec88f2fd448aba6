/*
 * Builds the page model of one Delphi symbol from its metadata: title, breadcrumb, outline and
 * reference content. A symbol with fewer than two overloads gets one definition with its
 * documentation and grouped member summaries, while two or more give one section per overload. The
 * page owns its input, so texts are moved out of it once their last reader is done, which makes
 * the order of several steps matter. Display titles are composed in one public function, which
 * member summaries, overload headings and the outline share.
 */
#include "lumenar/transform/delphi.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "lumenar/transform/symbol_doc.h"
#include "lumenar/transform/xmldoc.h"
#include "support/log/log.h"

namespace lumenar::transform {

namespace ka = korvex::analysis;
using ka::DocKind;

namespace {

constexpr std::string_view kLogTarget = "lumenar::transform";

// Drops the kind prefix up to the first colon, so "T:System.TObject" gives "System.TObject". An id
// without a colon is kept whole.
std::string page_uid(std::string_view uid) {
  const auto colon = uid.find(':');
  return std::string(colon == std::string_view::npos ? uid : uid.substr(colon + 1));
}

// Angle brackets become parentheses and spaces vanish: "TPair<K, V>" gives "TPair(K,V)".
std::string page_slug(std::string_view display_name) {
  std::string s;
  s.reserve(display_name.size());
  for (char c : display_name) {
    if (c == '<') s += '(';
    else if (c == '>') s += ')';
    else if (c != ' ') s += c;
  }
  return s;
}

// A symbol without a slug yields an empty string and no log entry, unlike in overload_details.
std::string slug_of(const model::TextTable& slugs, std::string_view uid) {
  auto it = slugs.find(uid);
  return it == slugs.end() ? std::string() : it->second;
}

model::TypeRef ref_type(const ka::MetaRef& r) { return model::TypeRef{r.name, r.uid, std::nullopt, {}}; }

model::Relationships relationships(const ka::MetaRelationships& r) {
  model::Relationships out;
  for (const auto& a : r.ancestors) out.base_types.push_back(ref_type(a));
  for (const auto& d : r.derived_types) out.derived_types.push_back(ref_type(d));
  // Derived types are put in name order, while ancestors keep the order of the metadata, as it
  // expresses their distance from the symbol.
  std::stable_sort(out.derived_types.begin(), out.derived_types.end(),
                   [](const model::TypeRef& a, const model::TypeRef& b) { return a.name < b.name; });
  // A type lists the interfaces it implements, a member what it implements
  // or overrides; both are what the symbol implements.
  for (const auto& i : r.implements) out.implements.push_back(ref_type(i));
  for (const auto& i : r.member_implements) out.implements.push_back(ref_type(i));
  for (const auto& i : r.implemented_by) out.implemented_by.push_back(ref_type(i));
  if (r.overrides) out.overrides = ref_type(*r.overrides);
  return out;
}

// A metadata row whose value links to `uid`; the texts are the page
// input's own and move into the row. Built in place: moving a link's
// inlines into it costs more than filling them.
void push_link_meta(std::vector<model::Meta>& out, std::string_view name, std::string text, std::string uid) {
  model::Meta& meta = out.emplace_back();
  meta.name = name;
  model::Link& link = meta.value.emplace_back().kind.emplace<model::Link>();
  link.content.emplace_back().kind.emplace<model::inlines::Text>().text = std::move(text);
  model::link_target::Cref& cref = link.target.emplace().emplace<model::link_target::Cref>();
  // The id is needed twice, so it is copied here and moved in the next statement. Swapping the two
  // would leave the cref with a moved-from string.
  cref.cref = uid;
  cref.resolved = model::Uid{std::move(uid)};
}

std::vector<model::Declaration> declarations(const ka::MetaSymbol& s) {
  // The comparison relies on the numeric order of the enum: Unit and the kinds before it have no
  // declaration. Reordering the kinds would change which pages show a definition.
  if (static_cast<int>(s.kind) <= static_cast<int>(DocKind::Unit)) return {};
  return {model::Declaration{"Delphi", s.prototype}};
}

std::optional<model::DocContent> documentation(const ka::MetaSymbol& s) {
  auto doc = build_symbol_doc_content(s);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

model::OutlineItem outline_item(std::string id, std::string title) {
  // The href is built before the id is moved into the item.
  std::string href = "#" + id;
  return model::OutlineItem{std::move(id), std::move(title), std::move(href), {}};
}

// Declared ahead because a reference title writes its arguments and an argument can be a reference
// again. The recursion goes as deep as the type nests.
void write_type_title(std::string& out, const ka::MetaType& t);

void write_ref_title(std::string& out, const ka::MetaTypeRef& r) {
  const std::string& name = r.target.name;
  if (r.type_args.empty()) {
    out += name;
    return;
  }
  // The name may carry its own parameter list, so it is cut at the first bracket before the actual
  // arguments are appended. "TList<T>" with the argument Integer gives "TList<Integer>". Without a
  // bracket, find returns npos and the whole name is kept.
  out += std::string_view(name).substr(0, name.find('<'));
  out += '<';
  for (std::size_t i = 0; i < r.type_args.size(); ++i) {
    if (i) out += ',';
    write_type_title(out, r.type_args[i]);
  }
  out += '>';
}

void write_type_title(std::string& out, const ka::MetaType& t) {
  if (const auto* text = std::get_if<std::string>(&t)) out += *text;
  else write_ref_title(out, std::get<ka::MetaTypeRef>(t));
}

// The page's input is its own: texts move out of it.
void member_summary(model::MemberSummary& out, ka::MetaMember& m, const model::TextTable& slugs) {
  // The slug lookup reads the uid, so it has to precede the move of the uid two lines down.
  out.symbol.slug = slug_of(slugs, m.symbol.uid);
  out.symbol.name = member_display_title(m.symbol);
  out.symbol.uid = model::Uid{std::move(m.symbol.uid)};
  out.symbol.full_name = std::move(m.symbol.full_name);
  if (m.inherited_from) out.inherited_type = ref_type(*m.inherited_from);
  if (m.summary) {
    // A summary that can't be transformed is left out, and the member is still listed.
    if (auto blocks = transform_doc_root(*m.summary)) out.summary = model::DocSection{std::move(*blocks)};
  }
}

// The qualified name with the parameter types ("TRec.Add(Integer)"): every
// overload of a page shares the name, so the name alone heads them all alike.
std::string overload_heading(const ka::MetaSymbol& s) {
  const std::string title = member_display_title(s);
  if (!title.starts_with(s.name)) return s.qualified_name;
  // Appends what follows the bare name in the title: "Add(Integer)" leaves "(Integer)", which
  // joins "TRec.Add". An overload without parameters adds nothing.
  return s.qualified_name + title.substr(s.name.size());
}

model::MemberDetails overload_details(const ka::MetaOverload& o, const model::TextTable& slugs) {
  model::MemberDetails d;
  auto it = slugs.find(o.symbol.uid);
  // A missing slug is logged but does not stop the page. The section is built with an empty slug.
  if (it == slugs.end()) support::log::error(kLogTarget, "Missing slug for the symbol {}", o.symbol.uid);
  d.symbol.uid = model::Uid{o.symbol.uid};
  d.symbol.slug = it == slugs.end() ? std::string() : it->second;
  d.symbol.name = overload_heading(o.symbol);
  d.symbol.full_name = o.symbol.full_name;
  d.declarations = declarations(o.symbol);
  d.relationships = relationships(o.relationships);
  d.documentation = documentation(o.symbol);
  return d;
}

// Decides between parentheses and square brackets in titles. Property is absent on purpose, since
// its index parameters take the square ones.
bool is_routine(DocKind k) {
  switch (k) {
    case DocKind::Routine:
    case DocKind::Constructor:
    case DocKind::Destructor:
    case DocKind::ClassConstructor:
    case DocKind::ClassDestructor:
    case DocKind::Method:
    case DocKind::ConversionOperator:
    case DocKind::Operator: return true;
    default: return false;
  }
}

}  // namespace

std::string member_display_title(const ka::MetaSymbol& s) {
  const auto& params = s.parameters;
  // A conversion shows both types, as in "Implicit(Integer to string)", because overloads can
  // differ in the result alone. If the parameter type or the result is missing, or the parameter
  // count is not one, the title falls through to the ordinary routine form.
  if (s.kind == DocKind::ConversionOperator && params.size() == 1 && params[0].type && s.returns) {
    std::string from, to;
    write_type_title(from, *params[0].type);
    write_ref_title(to, *s.returns);
    return fmt::format("{}({} to {})", s.name, from, to);
  }
  const bool routine = is_routine(s.kind);
  // Without parameters the name stands alone, with no empty brackets.
  if ((routine || s.kind == DocKind::Property) && !params.empty()) {
    std::string out = s.name;
    out += routine ? '(' : '[';
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (i) out += ", ";
      // An untyped parameter still takes its place in the list, shown as Void, so "Move(Void,
      // Void, Integer)" keeps its count of three.
      if (params[i].type) write_type_title(out, *params[i].type);
      else out += "Void";
    }
    out += routine ? ')' : ']';
    return out;
  }
  return s.name;
}

model::Page transform_delphi_symbol(SymbolPageInput input, const model::TextTable& slugs) {
  ka::SymbolMetadata& md = input.metadata;
  // Refers into the input, so later moves must not touch a field of the symbol that is still to be
  // read.
  const ka::MetaSymbol& sym = md.symbol;
  model::Page page;
  page.uid = model::Uid{page_uid(sym.uid)};
  page.slug = page_slug(sym.name);
  page.title = fmt::format("{} {}", sym.qualified_name, ka::doc_kind_name(sym.kind));

  page.breadcrumb.trailing_slash = true;
  // The 3 allows for the root, package and unit entries.
  page.breadcrumb.items.reserve(3 + md.containing_types.size());
  // A project group gets no link to the index page.
  if (sym.kind != DocKind::ProjectGroup)
    page.breadcrumb.items.push_back(model::BreadcrumbItem{"API Reference", std::nullopt, "index.html"});
  if (md.package) page.breadcrumb.items.push_back(model::BreadcrumbItem{md.package->name, model::Uid{md.package->uid}, std::nullopt});
  if (md.unit) page.breadcrumb.items.push_back(model::BreadcrumbItem{md.unit->name, model::Uid{md.unit->uid}, std::nullopt});
  for (const auto& t : md.containing_types)
    page.breadcrumb.items.push_back(model::BreadcrumbItem{t.name, model::Uid{t.uid}, std::nullopt});

  model::Reference ref;
  model::MemberDetails& details = ref.details;
  details.symbol.uid = page.uid;
  details.symbol.slug = page.slug;
  details.symbol.name = sym.qualified_name;
  details.symbol.full_name = sym.full_name;
  // Moves the names and ids that the breadcrumb copied above, so these two lines must stay after
  // it.
  if (md.unit) push_link_meta(details.metadata, "Unit", std::move(md.unit->name), std::move(md.unit->uid));
  if (md.package) push_link_meta(details.metadata, "Package", std::move(md.package->name), std::move(md.package->uid));

  auto& outline = page.outline.items;
  // No overloads and a single one are treated alike. From two on, the declarations, documentation
  // and members of the symbol itself are not used.
  if (md.overloads.size() < 2) {
    details.declarations = declarations(sym);
    details.relationships = relationships(md.relationships);
    details.documentation = documentation(sym);
    if (md.members) {
      // Summaries are large records: each group lists the positions of its
      // own, sorted, and each summary moves once, into its group.
      std::vector<model::MemberSummary> all;
      all.reserve(md.members->size());
      std::map<ka::MemberGroupKind, std::vector<std::size_t>> groups;
      for (ka::MetaMember& m : *md.members) {
        // The size is taken before the summary is appended, which makes it the position of that
        // summary.
        groups[ka::doc_kind_group(m.symbol.kind)].push_back(all.size());
        member_summary(all.emplace_back(), m, slugs);
      }
      for (auto& [kind, order] : groups) {
        if (sym.kind != DocKind::Enumeration) {
          std::stable_sort(order.begin(), order.end(), [&all](std::size_t a, std::size_t b) {
            // Compares display titles, parameter types included, so overloads of one name sort by
            // their signatures. A position belongs to exactly one group, so no summary is compared
            // after it has moved.
            return all[a].symbol.name < all[b].symbol.name;
          });
        }
        std::vector<model::MemberSummary> members;
        members.reserve(order.size());
        for (const std::size_t i : order) members.push_back(std::move(all[i]));
        std::string title(ka::member_group_title(kind));
        // The lower-cased title becomes the group's id, which the outline below links to.
        std::string id = title;
        std::transform(id.begin(), id.end(), id.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        ref.member_groups.push_back(
            model::MemberGroup{std::move(id), std::move(title), model::group_members::Summary{std::move(members)}});
      }
      ref.more_members = md.omitted_inherited_members;
    }
    // Refers into ref, as details does, so both are usable until ref is moved into the page at the
    // end.
    const auto& doc = details.documentation;
    if (!details.declarations.empty()) outline.push_back(outline_item("definition", "Definition"));
    if (doc && doc->remarks) outline.push_back(outline_item("remarks", "Remarks"));
    if (doc && !doc->examples.empty()) outline.push_back(outline_item("examples", "Examples"));
    for (const auto& g : ref.member_groups) outline.push_back(outline_item(g.id, g.title));
    if (doc && !doc->see_also.empty()) outline.push_back(outline_item("seealso", "See also"));
  } else {
    outline.push_back(outline_item("overloads", "Overloads"));
    for (const ka::MetaOverload& o : md.overloads) {
      model::MemberDetails d = overload_details(o, slugs);
      // Reads the slug before the details move into the page on the next line. The outline shows
      // the short title, while the section's heading is qualified.
      outline.push_back(outline_item(d.symbol.slug, member_display_title(o.symbol)));
      ref.overloads.push_back(std::move(d));
    }
  }
  page.content = std::move(ref);
  return page;
}

}  // namespace lumenar::transform
