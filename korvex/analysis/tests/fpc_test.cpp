// Real code read in place: a program naming the units of Free Pascal's
// fcl-passrc with `in` paths, and the class hierarchy of its syntax tree
// checked against what a plain scan of the files finds.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <sstream>

#include <unistd.h>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/member_walk.h"
#include "korvex/analysis/metadata_builder.h"
#include "korvex/analysis/sym_doc_kind.h"
#include "korvex/analysis/checked_docs.h"
#include "korvex/analysis/doc_check.h"
#include "korvex/analysis/tests/fixture.h"
#include "korvex/analysis/tests/passrc_program.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/relations.h"
#include "support/log/log.h"

namespace korvex::analysis {
namespace {

namespace fs = std::filesystem;

using testing::kPassrc;
using testing::PassrcProgram;

std::vector<fs::path> unit_files() { return testing::passrc_unit_files(); }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ASCII folding only, used on both sides of each comparison that must ignore case.
std::string fpc_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Returns a view into the caller's text, so that text must outlive the result. Text made only of
// white space gives an empty view. A carriage return left at a line's end by getline is removed
// too.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A line `Name = class(Base ...`: (Name, Base, Base followed by , or )).
struct ClassHeading {
  // Spelled as in the source, since the tests compare it with the names the analysis reports.
  std::string name;
  // Lowered, so a caller has to lower the name it compares with.
  std::string base;
};
// Reads one line only. `TPasClassType = class(TPasMembersType)` gives the name "TPasClassType" and
// the base "tpasmemberstype". Forward declarations such as `TFoo = class;` and class references
// such as `TFooClass = class of TFoo;` have no "(" after "class" and give nothing.
std::optional<ClassHeading> class_heading(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view name = trim(line.substr(0, eq));
  // One bare identifier must stand before the "=", which drops comparisons and typed constants
  // such as `x: T = ...`.
  if (name.empty() || !std::all_of(name.begin(), name.end(), ident_char)) return std::nullopt;
  // `after` and `tail` are views into this string, so it has to live until the base is copied into
  // the result.
  std::string rest = fpc_lower(trim(line.substr(eq + 1)));
  if (!rest.starts_with("class")) return std::nullopt;
  std::string_view after = trim(std::string_view(rest).substr(5));
  if (!after.starts_with("(")) return std::nullopt;
  after = trim(after.substr(1));
  size_t n = 0;
  while (n < after.size() && ident_char(after[n])) ++n;
  const std::string_view tail = trim(after.substr(n));
  // "," accepts a base followed by interfaces, as in `class(TBase, IFoo)`. A base qualified with
  // its unit stops at "." and is refused.
  if (n == 0 || tail.empty() || (tail[0] != ',' && tail[0] != ')')) return std::nullopt;
  return ClassHeading{std::string(name), std::string(after.substr(0, n))};
}

std::vector<std::string> lines_of(const fs::path& f) {
  std::istringstream in(read(f));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Declared `Name = class(Base` (any case, any spacing) in the files.
std::set<std::string> classes_derived_from(const std::string& base) {
  // Finds direct descendants only: a class counts when the base itself is named in its heading.
  std::set<std::string> out;
  for (const fs::path& f : unit_files())
    for (const std::string& line : lines_of(f))
      if (auto h = class_heading(line); h && h->base == fpc_lower(base)) out.insert(h->name);
  return out;
}

// The classes whose declaration overrides `method`: the last class heading
// before each `function method(...)...; override;` line.
std::set<std::string> classes_overriding(const std::string& method) {
  std::set<std::string> out;
  const std::string prefix = "function " + fpc_lower(method);
  for (const fs::path& f : unit_files()) {
    // Reset for each file, so a method line above the first heading is not credited to the last
    // class of the file before.
    std::string current;
    for (const std::string& line : lines_of(f)) {
      if (auto h = class_heading(line)) {
        current = h->name;
        continue;
      }
      const std::string l = fpc_lower(trim(line));
      // The character after the prefix must not continue the identifier, or a longer method name
      // beginning with `method` would be taken as well.
      if (!l.starts_with(prefix) || (l.size() > prefix.size() && ident_char(l[prefix.size()]))) continue;
      // The directive is searched after the first semicolon, past the routine's name. A semicolon
      // between parameters does no harm, as "override" still comes later on the line.
      const size_t semi = l.find(';');
      if (semi != std::string::npos && l.find("override", semi) != std::string::npos && !current.empty())
        out.insert(current);
    }
  }
  return out;
}

// Finds a symbol of the PasTree unit by its dotted path, such as "TPasElement.GetDeclaration". A
// fatal assertion cannot be used in a function that returns a value, so a failed lookup is
// reported and an empty item returned.
HierarchyItem item_of(Analysis& a, db::Package package, std::string_view path) {
  const types::Sym sym = testing::find_sym(a.db(), package, "PasTree", path);
  EXPECT_TRUE(sym) << path;
  db::TypesDb t = a.types();
  auto item = type_hierarchy_item(t, sym);
  EXPECT_TRUE(item) << path;
  return item ? *item : HierarchyItem{};
}

TEST(FreePascal, TheSyntaxTreeClassHierarchyOfPassrc) {
  if (!fs::is_directory(kPassrc)) GTEST_SKIP() << "no " << kPassrc;
  support::log::set_target_level("korvex_sema", support::log::Level::Warn);
  PassrcProgram p;
  Analysis a = p.host.snapshot();
  const db::Package package = db::project_package(a.db(), p.project);

  const std::set<std::string> expected = classes_derived_from("TPasElement");
  // A scan that found little or nothing would make the comparison below meaningless.
  ASSERT_GT(expected.size(), 10u);
  const HierarchyItem element = item_of(a, package, "TPasElement");
  std::set<std::string> subtypes;
  // The insertion reports whether the name is new, so a subtype listed twice fails here; the set
  // comparison alone would hide it.
  for (const HierarchyItem& i : *a.subtypes(element.unit, element.key, package))
    EXPECT_TRUE(subtypes.insert(std::string(i.qualified_name.view())).second) << i.qualified_name.view();
  EXPECT_EQ(subtypes, expected);

  const HierarchyItem class_type = item_of(a, package, "TPasClassType");
  std::vector<std::string> supertypes;
  for (const HierarchyItem& i : *a.supertypes(class_type.unit, class_type.key))
    supertypes.emplace_back(i.qualified_name.view());
  // Just the direct parent is expected, not the ancestors above it.
  EXPECT_EQ(supertypes, (std::vector<std::string>{"TPasMembersType"}));

  const HierarchyItem get_declaration = item_of(a, package, "TPasElement.GetDeclaration");
  const auto targets = a.goto_implementation(get_declaration.unit, get_declaration.key, package);
  ASSERT_FALSE(targets->empty());
  // The declaration asked about comes first, ahead of the overrides.
  EXPECT_NE((*targets)[0].text.find("TPasElement.GetDeclaration"), std::string::npos) << (*targets)[0].text;
  const std::set<std::string> overriding = classes_overriding("GetDeclaration");
  ASSERT_GT(overriding.size(), 20u);
  // Overrides at any depth below TPasElement are wanted, unlike the direct subtypes above. Targets
  // beyond the scanned ones are allowed.
  for (const std::string& cls : overriding) {
    const std::string name = cls + ".GetDeclaration";
    bool found = false;
    // The leading blank makes the class name match from its start, so a longer name that merely
    // ends in it does not count.
    for (const NavTarget& t : *targets) found |= t.text.find(" " + name) != std::string::npos;
    EXPECT_TRUE(found) << name;
  }

  // Every type with an item survives its key.
  db::TypesDb t = a.types();
  size_t checked = 0;
  // Takes each type through its key and back: item to encoded key, decoded to unit and key, then
  // looked up, which must give the very same symbol.
  for (db::UnitModule m : db::package_unit_modules(a.db(), package))
    db::walk_unit_symbols(t, db::unit_module::unit(a.db(), m), [&](types::Sym s) {
      if (!types::kind_is_type(types::sym::kind(t, s))) return db::WalkControl::Continue;
      const auto item = type_hierarchy_item(t, s);
      if (!item) return db::WalkControl::Continue;
      const DecodedSymbolKey d = decode_symbol_key(a.db(), encode_symbol_key(a.db(), item->unit, item->key));
      EXPECT_EQ(d, (DecodedSymbolKey{item->unit, item->key})) << testing::qualified_name(a.db(), s);
      EXPECT_EQ(symbol_by_key(a.db(), d.unit, d.key), s) << testing::qualified_name(a.db(), s);
      ++checked;
      return db::WalkControl::Continue;
    });
  EXPECT_GT(checked, 300u);
  support::log::set_target_level("korvex_sema", support::log::Level::Info);
}

// The documentation road over real code: every unit's comments checked,
// the relation walks of the build and of the editor, then the metadata of
// every unit, type and member with all options, each page's file stem and
// kind along the way.
TEST(FreePascal, MetadataOfEveryUnitTypeAndMemberOfPassrc) {
  if (!fs::is_directory(kPassrc)) GTEST_SKIP() << "no " << kPassrc;
  support::log::set_target_level("korvex_sema", support::log::Level::Warn);
  PassrcProgram p;
  Analysis a = p.host.snapshot();
  db::RootDatabase& d = a.db();
  db::TypesDb t(d);
  const db::Package package = db::project_package(d, p.project);
  // Collects the documentation over all units, so the loop below has to finish before `docs` is
  // built from it.
  DocCheckOptions collected = DocCheckOptions().with_check_flag();
  const std::vector<db::UnitModule> modules = db::package_unit_modules(d, package);
  for (db::UnitModule m : modules) {
    const types::Unit u = db::unit_module::unit(d, m);
    // Units without a source map are passed over.
    if (db::unit::source_map(d, u)) {
      EXPECT_TRUE(check_unit_docs(collected, d, u)) << db::unit::name(d, u).view();
    }
  }
  const CheckedDocs docs(collected);
  // Declared outside the loop so that relations add up across units. The build's walks use the
  // filter below; the editor's run unfiltered and with generic resolution off.
  MemberWalkState build_types, build_members, editor_types, editor_members;
  editor_types.resolve_generics = editor_members.resolve_generics = false;
  // The lambda refers to `docs`, which must outlive the filter.
  const ShownFilter filter{false, true, [&](types::Sym s) { return docs.contains_symbol(s); }};
  std::vector<types::Sym> topics;
  for (db::UnitModule m : modules) {
    const types::Unit u = db::unit_module::unit(d, m);
    EXPECT_FALSE(collect_sym_members_c(t, u, build_types, filter));
    EXPECT_FALSE(collect_sym_members_doc(t, u, build_members, filter));
    EXPECT_FALSE(collect_sym_members_a(t, u, editor_types));
    EXPECT_FALSE(collect_sym_members_b(t, u, editor_members));
    // Topics are units, types and the direct members of types; a routine standing alone in a unit
    // is left out. The parent is tested before its kind is asked for, as a symbol may have none.
    db::walk_unit_symbols(t, u, [&](types::Sym s) {
      const types::Sym parent = types::sym::parent(t, s);
      if (types::kind_is_unit(types::sym::kind(t, s)) || types::kind_is_type(types::sym::kind(t, s)) ||
          (parent && types::kind_is_type(types::sym::kind(t, parent))))
        topics.push_back(s);
      return db::WalkControl::Continue;
    });
  }
  // The editor's unfiltered walk records at least what the build's does.
  EXPECT_GE(editor_members.supertypes.size(), build_members.supertypes.size());
  EXPECT_GT(build_types.subtypes.size(), 10u);

  // Built only after the walks of all units, since a class can have descendants in a unit visited
  // later.
  const MetadataBuilder builder(
      docs, MetadataRelations{build_types.subtypes, build_members.subtypes, build_members.supertypes}, true);
  size_t with_members = 0, with_doc = 0;
  for (types::Sym s : topics) {
    const SymbolMetadata m = builder.build_symbol(t, s, metadata_option::kAll);
    EXPECT_FALSE(m.symbol.uid.empty()) << testing::qualified_name(d, s);
    EXPECT_EQ(m.symbol.kind, sym_doc_kind(t, s));
    // A stem becomes part of a file name, so the angle brackets of generics and blanks must not
    // appear in it.
    EXPECT_EQ(sym_file_stem(t, s).find_first_of("<> "), std::string::npos) << sym_file_stem(t, s);
    // Each flag adds 0 or 1, counting the topics that have a member list or documentation.
    with_members += m.members.has_value();
    with_doc += m.symbol.doc.has_value();
  }
  // Lower bounds, so that a walk ending early or metadata without members cannot pass unnoticed.
  EXPECT_GT(topics.size(), 3000u);
  EXPECT_GT(with_members, 300u);
  // fcl-passrc carries few XML comments; those it has are read.
  EXPECT_EQ(with_doc > 0, !collected.docs.empty());
  support::log::set_target_level("korvex_sema", support::log::Level::Info);
}

}  // namespace
}  // namespace korvex::analysis
