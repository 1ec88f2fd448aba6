/*
 * Builds complete SymbolPageInput values in code, with no parser or input file involved. The small
 * helpers make references, types, parameters, symbols and members; the page functions put these
 * together into one input per page shape, and all_pages pairs each input with a name. site_urls is
 * the other half: its keys have to match the uids used in the pages, and uids left out of it
 * exercise the handling of unknown targets. Each call returns a fresh value, so callers may modify
 * it or move from it.
 */
#pragma once
// Hand-built page inputs shared by the page goldens, the render tests and
// the render benchmark.

#include <string>
#include <utility>
#include <vector>

#include "korvex/analysis/symbol_metadata.h"
#include "lumenar/model/sym_urls.h"
#include "lumenar/transform/delphi.h"

namespace lumenar::transform::fixtures {

namespace ka = korvex::analysis;

// The name fills both text fields of the reference, so it is copied and not moved.
inline ka::MetaRef mref(std::string uid, std::string name) { return ka::MetaRef{std::move(uid), name, name}; }
// A type given as plain text has no uid, so there is nothing to look up a link by.
inline ka::MetaType text_type(std::string t) { return ka::MetaType{std::move(t)}; }
// The name keeps its declared form, such as TDict<K,V>, while args holds the actual arguments.
inline ka::MetaType ref_type(std::string uid, std::string name, std::vector<ka::MetaType> args = {}) {
  return ka::MetaType{ka::MetaTypeRef{mref(std::move(uid), std::move(name)), std::move(args)}};
}
// An empty type means an untyped parameter, as in "var Y"; display titles show it as Void.
inline ka::MetaParam param(std::string name, std::optional<ka::MetaType> type,
                           ka::ParamModifier m = ka::ParamModifier::None) {
  return ka::MetaParam{std::move(name), std::nullopt, std::move(type), m};
}

// An empty qualified name falls back to the plain name. For example, Create with "TShape.Create"
// gets the full name "Shapes.TShape.Create" and, until a page overrides it, the prototype
// "{Create}".
inline ka::MetaSymbol symbol(std::string uid, std::string name, ka::DocKind kind, std::string qualified = {}) {
  ka::MetaSymbol s;
  s.uid = std::move(uid);
  s.name = name;
  s.qualified_name = qualified.empty() ? name : qualified;
  s.full_name = "Shapes." + s.qualified_name;
  s.kind = kind;
  s.prototype = "{" + s.name + "}";
  return s;
}

// The summary is the raw XML including its <summary> tags. The last two fields start empty, and
// class_page fills inherited_from later for one member.
inline ka::MetaMember member(ka::MetaSymbol s, std::optional<std::string> summary = std::nullopt) {
  return ka::MetaMember{std::move(s), std::move(summary), std::nullopt, std::nullopt};
}

// For symbols declared inside the unit. The unit's own page sets just the package, and the project
// group sets neither.
inline void in_unit(ka::SymbolMetadata& md) {
  md.unit = ka::MetaContainer{"N:Shapes", "Shapes"};
  md.package = ka::MetaContainer{"N:ShapesPkg", "ShapesPkg"};
}

// A class with constructors, properties, methods and fields; `extra`
// more methods for the benchmark.
inline SymbolPageInput class_page(int extra_methods = 0) {
  SymbolPageInput in;
  auto& md = in.metadata;
  in_unit(md);
  md.symbol = symbol("T:Shapes.TShape", "TShape", ka::DocKind::Class);
  md.symbol.prototype = "type TShape = class(TPersistent, IShape)";
  // Between them these tags lead to the remarks, examples and see-also entries that the outline
  // test expects, and they cover a table list, a note, and see-also entries by cref and by href.
  md.symbol.doc =
      "<summary>A <b>shape</b> on a <see cref=\"T:Shapes.TCanvas\" data-cref=\"TCanvas\">canvas</see> &amp; more.</summary>"
      "<remarks><para>Shapes draw themselves.</para><note type=\"tip\">Use <c>Draw</c>.</note>"
      "<list type=\"table\"><listheader><term>Kind</term><description>Meaning</description></listheader>"
      "<item><term>Box</term><description>four sides</description></item></list></remarks>"
      "<example><code lang=\"delphi\">S := TShape.Create(nil);</code></example>"
      "<seealso cref=\"T:Shapes.TCanvas\"/><seealso href=\"https://example.org/shapes\">Shapes guide</seealso>";
  // The nearest ancestor comes first. TPersistent has a URL in site_urls and TObject has none, so
  // the list mixes known and unknown targets.
  md.relationships.ancestors = {mref("T:Classes.TPersistent", "TPersistent"), mref("T:System.TObject", "TObject")};
  md.relationships.derived_types = {mref("T:Shapes.TSquare", "TSquare"), mref("T:Shapes.TCircle", "TCircle")};
  md.relationships.implements = {mref("T:Shapes.IShape", "IShape")};
  // Members are added out of alphabetical order on purpose of the tests, which expect the page to
  // sort them within each group; keep Points before Area and FName before FColor.
  std::vector<ka::MetaMember> members;
  // This uid is spelled the same in both maps of site_urls, parameter list included; a change here
  // needs the same change there.
  auto create = symbol("M:Shapes.TShape.Create(Classes.TComponent)", "Create", ka::DocKind::Constructor, "TShape.Create");
  create.parameters = {param("AOwner", ref_type("T:Classes.TComponent", "TComponent"))};
  members.push_back(member(create, "<summary>Creates a shape.</summary>"));
  members.push_back(member(symbol("M:Shapes.TShape.Destroy", "Destroy", ka::DocKind::Destructor, "TShape.Destroy")));
  // A property with a parameter is an indexed one, titled Points[Integer].
  auto items = symbol("P:Shapes.TShape.Points(System.Integer)", "Points", ka::DocKind::Property, "TShape.Points");
  items.parameters = {param("Index", ref_type("T:System.Integer", "Integer"))};
  members.push_back(member(items, "<summary>The corner <paramref name=\"Index\"/>.</summary>"));
  // The missing closing tag is intended: the summary fails to parse and has to be dropped without
  // losing the member.
  members.push_back(member(symbol("P:Shapes.TShape.Area", "Area", ka::DocKind::Property, "TShape.Area"),
                           "<summary>not xml"));
  auto draw = symbol("M:Shapes.TShape.Draw(Shapes.TCanvas)", "Draw", ka::DocKind::Method, "TShape.Draw");
  draw.parameters = {param("Canvas", ref_type("T:Shapes.TCanvas", "TCanvas"), ka::ParamModifier::Const)};
  members.push_back(member(draw, "<summary>Draws on <paramref name=\"Canvas\"/>.</summary>"));
  auto assign = symbol("M:Shapes.TShape.Assign(Classes.TPersistent)", "Assign", ka::DocKind::Method, "TShape.Assign");
  // Source has no type, so the title becomes Assign(Void) although the uid names
  // Classes.TPersistent.
  assign.parameters = {param("Source", std::nullopt, ka::ParamModifier::Const)};
  ka::MetaMember inherited = member(assign, "<summary>Copies from another object.</summary>");
  inherited.inherited_from = mref("T:Classes.TPersistent", "TPersistent");
  members.push_back(inherited);
  // With the default of 0 this adds nothing, so the golden page does not depend on the benchmark's
  // size. The index keeps the uids and names distinct.
  for (int i = 0; i < extra_methods; ++i) {
    auto m = symbol("M:Shapes.TShape.Op" + std::to_string(i), "Op" + std::to_string(i), ka::DocKind::Method,
                    "TShape.Op" + std::to_string(i));
    m.parameters = {param("A", ref_type("T:System.Integer", "Integer")), param("B", text_type("string"))};
    members.push_back(member(m, "<summary>Operation <b>" + std::to_string(i) + "</b> on <see cref=\"T:Shapes.TCanvas\"/>.</summary>"));
  }
  members.push_back(member(symbol("F:Shapes.TShape.FName", "FName", ka::DocKind::Field, "TShape.FName")));
  members.push_back(member(symbol("F:Shapes.TShape.FColor", "FColor", ka::DocKind::Field, "TShape.FColor")));
  md.members = std::move(members);
  return in;
}

inline SymbolPageInput enum_page() {
  SymbolPageInput in;
  auto& md = in.metadata;
  in_unit(md);
  md.symbol = symbol("T:Shapes.TKind", "TKind", ka::DocKind::Enumeration);
  md.symbol.prototype = "type TKind = (kSquare, kCircle, kAny)";
  md.symbol.doc = "<summary>Kinds.</summary>";
  // The declared order differs from the alphabetical one, which lets a test tell that enumeration
  // members are not sorted. One member has a summary and two have none.
  md.members = std::vector<ka::MetaMember>{
      member(symbol("F:Shapes.TKind.kSquare", "kSquare", ka::DocKind::EnumMember, "TKind.kSquare"), "<summary>Four.</summary>"),
      member(symbol("F:Shapes.TKind.kCircle", "kCircle", ka::DocKind::EnumMember, "TKind.kCircle")),
      member(symbol("F:Shapes.TKind.kAny", "kAny", ka::DocKind::EnumMember, "TKind.kAny")),
  };
  return in;
}

inline SymbolPageInput overloaded_page() {
  SymbolPageInput in;
  auto& md = in.metadata;
  in_unit(md);
  md.symbol = symbol("Shapes.Scale", "Scale", ka::DocKind::Routine);
  // This text must not reach the page, because the overloads below bring their own documentation.
  md.symbol.doc = "<summary>dropped for overloaded pages</summary>";
  auto a = symbol("M:Shapes.Scale(System.Integer)", "Scale", ka::DocKind::Routine);
  a.parameters = {param("Factor", ref_type("T:System.Integer", "Integer"))};
  a.returns = ka::MetaTypeRef{mref("T:System.Boolean", "Boolean"), {}};
  a.doc = "<summary>By an integer.</summary><param name=\"Factor\">how much</param><returns>whether it scaled</returns>";
  a.prototype = "function Scale(Factor: Integer): Boolean; overload;";
  // This uid has no slug in site_urls, which is what makes the transform log its missing slug
  // error. Adding one there would break that test.
  auto b = symbol("M:Shapes.Scale(System.Double,System.Double)", "Scale", ka::DocKind::Routine);
  b.parameters = {param("X", text_type("Double")), param("Y", std::nullopt, ka::ParamModifier::Var)};
  b.doc = "<summary>By two factors.</summary><exception cref=\"T:SysUtils.EMathError\">on overflow</exception>";
  b.prototype = "procedure Scale(X: Double; var Y); overload;";
  md.overloads = {ka::MetaOverload{a, {}, std::nullopt}, ka::MetaOverload{b, {}, std::nullopt}};
  return in;
}

inline SymbolPageInput unit_page() {
  SymbolPageInput in;
  auto& md = in.metadata;
  // The page is the unit itself, so in_unit is not used and only the package is set as a
  // container.
  md.package = ka::MetaContainer{"N:ShapesPkg", "ShapesPkg"};
  md.symbol = symbol("N:Shapes", "Shapes", ka::DocKind::Unit);
  md.symbol.doc = "<summary>Shapes and canvases.</summary><remarks>See <see langword=\"nil\"/>.</remarks>";
  md.members = std::vector<ka::MetaMember>{
      member(symbol("T:Shapes.TShape", "TShape", ka::DocKind::Class), "<summary>A shape.</summary>"),
      member(symbol("T:Shapes.TKind", "TKind", ka::DocKind::Enumeration)),
      member(symbol("T:Shapes.TList`1", "TList<T>", ka::DocKind::Class)),
      member(symbol("M:Shapes.Scale(System.Integer)", "Scale", ka::DocKind::Routine)),
  };
  return in;
}

inline SymbolPageInput project_group_page() {
  SymbolPageInput in;
  auto& md = in.metadata;
  // Neither unit nor package is set on this page, which leaves its breadcrumb empty.
  md.title = "API Documentation";
  md.symbol = symbol("index", "API Documentation", ka::DocKind::ProjectGroup);
  md.members = std::vector<ka::MetaMember>{member(symbol("N:Shapes", "Shapes", ka::DocKind::Unit), "<summary>Shapes.</summary>")};
  return in;
}

inline SymbolPageInput generic_page() {
  SymbolPageInput in;
  auto& md = in.metadata;
  in_unit(md);
  // The uid gives the number of type parameters after a backtick, while the name spells them out.
  // The slug expected for this page is "TList(T)".
  md.symbol = symbol("T:Shapes.TList`1", "TList<T>", ka::DocKind::Class);
  md.symbol.type_parameters = std::vector<std::string>{"T"};
  md.symbol.doc = "<summary>A list of <typeparamref name=\"T\"/>.</summary><typeparam name=\"T\">The item type.</typeparam>";
  md.containing_types = {};
  return in;
}

// Entries exist for some of the uids used in the pages. The part after # in the URL of the Integer
// overload of Scale is the same text as its slug, so the two have to change together.
inline model::SymUrls site_urls() {
  model::SymUrls u;
  for (auto [uid, url] : std::initializer_list<std::pair<const char*, const char*>>{
           {"T:Shapes.TShape", "Shapes.TShape.html"}, {"T:Shapes.TCanvas", "Shapes.TCanvas.html"},
           {"T:Shapes.TKind", "Shapes.TKind.html"}, {"N:Shapes", "Shapes.html"}, {"N:ShapesPkg", "ShapesPkg.html"},
           {"T:Classes.TPersistent", "Classes.TPersistent.html"}, {"T:System.Integer", "System.Integer.html"},
           {"M:Shapes.TShape.Create(Classes.TComponent)", "Shapes.TShape.Create.html"},
           {"M:Shapes.Scale(System.Integer)", "Shapes.Scale.html#scale-integer"}}) {
    u.urls.emplace(uid, url);
  }
  u.slugs.emplace("M:Shapes.Scale(System.Integer)", "scale-integer");
  u.slugs.emplace("M:Shapes.TShape.Create(Classes.TComponent)", "Shapes.TShape.Create");
  return u;
}

// Every fixture by name.
inline std::vector<std::pair<std::string, SymbolPageInput>> all_pages() {
  // Each name is also the base name of a golden, for example pages/class.golden, so a new or
  // renamed entry needs a matching file.
  return {{"class", class_page()},     {"enum", enum_page()},
          {"overloads", overloaded_page()}, {"unit", unit_page()},
          {"project_group", project_group_page()}, {"generic", generic_page()}};
}

}  // namespace lumenar::transform::fixtures
