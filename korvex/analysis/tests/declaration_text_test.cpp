// Declarations on documentation pages as the source writes them
// (testdata/written): defaults that name nil, a constant or an enumeration
// value, enumerations as their lists of values, generic constraints, class
// modifiers, deprecation messages, property accessors, same-named types
// from two units, what a member implements, and a package described by its
// {$DESCRIPTION} only. Real parser and analyser, no System source.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "korvex/analysis/checked_docs.h"
#include "korvex/analysis/doc_check.h"
#include "korvex/analysis/member_walk.h"
#include "korvex/analysis/metadata_builder.h"
#include "korvex/analysis/tests/fixture.h"

namespace korvex::analysis {
namespace {

namespace opt = metadata_option;
using types::Sym;

const std::string kWritten = std::string(LUMENAR_TESTDATA_DIR) + "/written";

// The package with its comments and relation maps, as a documentation run
// gathers them.
struct WrittenRun {
  AnalysisHost host;
  db::Project project;
  std::optional<Analysis> a;
  DocCheckOptions collected = DocCheckOptions().with_check_flag();
  CheckedDocs comments{collected};
  MemberWalkState types, members;

  WrittenRun() {
    db::RootDatabase& root = host.db();
    db::env_options::set(root, db::EnvOptions{});
    const db::SourceFile main = *root.intern_existing_file(kWritten + "/Written.dpk");
    project = db::project::create(root, db::ProjectData{"Written", {}, main, main});
    db::project_group::set_projects(root, {project});
    a.emplace(host.snapshot());
    db::RootDatabase& db = a->db();
    db::TypesDb t(db);
    const db::Package package = db::project_package(db, project);
    ShownFilter filter;
    filter.show_private_members = filter.show_protected_members = true;
    for (db::UnitModule m : db::package_unit_modules(db, package)) {
      const types::Unit u = db::unit_module::unit(db, m);
      if (!db::unit::source_map(db, u)) continue;
      EXPECT_TRUE(check_unit_docs(collected, db, u));
      collect_sym_members_c(t, u, types, filter);
      collect_sym_members_doc(t, u, members, filter);
    }
  }

  // A member by its dotted path in Written, matched by name whatever its
  // number of type parameters.
  Sym sym(std::string_view path) {
    db::RootDatabase& db = a->db();
    db::TypesDb t(db);
    const db::Package package = db::project_package(db, project);
    const types::SymTable* table =
        &db::unit::symtable(db, db::unit_of(db, db::resolve_unit_name(db, package, "Written")));
    Sym found;
    while (!path.empty() && table) {
      const size_t dot = path.find('.');
      const std::string_view part = path.substr(0, dot);
      found = Sym();
      for (const auto& e : table->entries())
        if (support::names_equal(types::sym::name_text(t, e.value).view(), part)) found = e.value;
      if (!found) break;
      path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
      const types::Ty ty = types::sym::declared_type(t, found);
      table = ty ? types::ty::member_table(t, ty) : nullptr;
    }
    EXPECT_TRUE(found) << path;
    return found;
  }

  SymbolMetadata build(std::string_view path, MetadataOptions options = opt::kAll) {
    db::TypesDb t(a->db());
    const MetadataBuilder b(comments, MetadataRelations{types.subtypes, members.subtypes, members.supertypes}, true);
    return b.build_symbol(t, sym(path), options);
  }
};

std::vector<std::string> names(const std::vector<MetaRef>& refs) {
  std::vector<std::string> out;
  for (const MetaRef& r : refs) out.push_back(r.name);
  return out;
}

TEST(DeclarationText, PrototypesAsTheSourceWritesThem) {
  WrittenRun r;
  struct Case {
    const char* path;
    const char* prototype;
    MetadataOptions options = opt::kAll;
  };
  const Case cases[] = {
      // nil, a named constant and a qualified enumeration value, not 0, 1, 4.
      {"TPainter.Get",
       "function Get<T: record>(const Target: TObject = nil; Mode: TMode = DefaultMode; Side: TSide = "
       "TSide.sRight): T"},
      // Parameters of one constraint group share it; a set default and a
      // hexadecimal one as written, the comment after it left out.
      {"TPainter.Make",
       "function Make<K, V: class, constructor; W>(Shades: TShades = [sLight, sDark]; Count: Integer = $10): K"},
      // An enumeration is its list of values, with the values written.
      {"TShade", "type TShade = (sLight, sMid, sDark)"},
      {"TSide", "type TSide = (sLeft = 1, sRight = 4, sBack)"},
      // A subrange of one stays a subrange; an anonymous one in a set is a list.
      {"TMid", "type TMid = sLight..sMid"},
      {"TMarks", "type TMarks = set of (mkA, mkB)"},
      {"TShades", "type TShades = set of TShade"},
      {"TPainter", "type TPainter = class abstract(TObject)"},
      {"TFinal", "type TFinal = class sealed(TPainter)"},
      {"TBox", "type TBox<T: class, constructor> = class(TObject)"},
      // An ancestor of the type's own name is named with its unit.
      {"Checks", "type Checks = class(Root.Checks)"},
      // Accessors only on request, then with the property's type.
      {"TPainter.Width", "property Width"},
      {"TPainter.Width", "property Width: Integer read FWidth write SetWidth", opt::kAll | opt::kPropertyAccessors},
      {"TPainter.Items", "property Items: Integer read GetItems", opt::kAll | opt::kPropertyAccessors},
      {"TPainter.Cells", "property Cells[Row: Integer; Column: Integer]: string read GetCell",
       opt::kAll | opt::kPropertyAccessors},
  };
  for (const Case& c : cases) EXPECT_EQ(r.build(c.path, c.options).symbol.prototype, c.prototype) << c.path;

  // The parameters carry the same texts.
  std::vector<std::string> defaults;
  for (const MetaParam& p : r.build("TPainter.Get").symbol.parameters) defaults.push_back(p.default_value.value_or("-"));
  EXPECT_EQ(defaults, (std::vector<std::string>{"nil", "DefaultMode", "TSide.sRight"}));
}

TEST(DeclarationText, DeprecationMessages) {
  WrittenRun r;
  const MetaSymbol paint = r.build("TPainter.Paint").symbol;
  EXPECT_TRUE(paint.tags & kMetaTagDeprecated);
  EXPECT_EQ(paint.deprecation, "use Draw instead");
  const MetaSymbol old = r.build("TPainter.Old").symbol;
  EXPECT_TRUE(old.tags & kMetaTagDeprecated);
  EXPECT_FALSE(old.deprecation.has_value());
  // Members listed on the class page carry it too.
  bool listed = false;
  const SymbolMetadata painter = r.build("TPainter");
  for (const MetaMember& m : *painter.members)
    if (m.symbol.name == "Paint") listed = m.symbol.deprecation == std::optional<std::string>("use Draw instead");
  EXPECT_TRUE(listed);
}

TEST(DeclarationText, RelationsNameTheirOwnersAndUnits) {
  WrittenRun r;
  // Two interfaces' Items told apart, and the class that implements one.
  EXPECT_EQ(names(r.build("TPainter.Items").relationships.member_implements),
            (std::vector<std::string>{"IItems<T>.Items", "IOther<T>.Items"}));
  EXPECT_EQ(names(r.build("IItems.Items").relationships.implemented_by), (std::vector<std::string>{"TPainter.Items"}));
  // The Checks of Root, seen from the Checks of Written.
  EXPECT_EQ(names(r.build("Checks").relationships.ancestors), (std::vector<std::string>{"Root.Checks", "TObject"}));
  // No other type of its name on TFinal's page: names stay short.
  EXPECT_EQ(names(r.build("TFinal").relationships.ancestors)[0], "TPainter");
}

TEST(DeclarationText, PackageDescribedByItsDescription) {
  WrittenRun r;
  db::TypesDb t(r.a->db());
  const MetadataBuilder b(r.comments, MetadataRelations{r.types.subtypes, r.members.subtypes, r.members.supertypes},
                          true);
  const SymbolMetadata index = b.build_index(t, "Docs", opt::kAll);
  ASSERT_TRUE(index.members && index.members->size() == 1);
  // Written inside {$IFDEF IMPLICITBUILDING}, as the IDE writes it; quotes
  // undoubled, then escaped for XML.
  EXPECT_EQ(index.members->front().summary, "<summary>Things as they are 'written'</summary>");
  EXPECT_EQ(index.members->front().symbol.prototype, "package Written");
}

}  // namespace
}  // namespace korvex::analysis
