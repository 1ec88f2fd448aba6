// Documentation kinds and topic file stems of the fixture's declarations,
// and the relation walks of the documentation build and the editor service.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "korvex/analysis/checked_docs.h"
#include "korvex/analysis/doc_check.h"
#include "korvex/analysis/member_walk.h"
#include "korvex/analysis/sym_doc_kind.h"
#include "korvex/analysis/tests/meta_fixture.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/types/sym.h"

namespace korvex::analysis {
namespace {

using testing::SiteGroup;
using testing::find_sym;
using testing::qualified_name;
using types::Sym;

// The test runs table-driven over the unit Kinds: find_sym walks each dotted path through the
// member table of the type before it, and the kind of the symbol found is compared. find_sym tries
// arity 0 first and then arity 1, which is how the bare name TList reaches a generic class.
TEST(SymDocKind, EachSymbolFormHasItsKind) {
  SiteGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  db::TypesDb t(db);
  const db::Package docs = db::project_package(db, g.site);
  // A row pairs a path within Kinds with the kind expected for it; a new declaration form in the
  // fixture needs only a new row.
  struct Case {
    const char* path;
    DocKind kind;
  };
  const Case cases[] = {
      {"TColor", DocKind::Enumeration},
      {"TColors", DocKind::Type},  // a set is no enumeration
      {"TSmall", DocKind::Type},
      {"TProc", DocKind::Delegate},
      {"TFunc", DocKind::Delegate},  // a method reference, though an interface
      {"IThing", DocKind::Interface},
      {"IDisp", DocKind::DispInterface},
      {"TRec", DocKind::Record},
      {"TRecHelper", DocKind::RecordHelper},
      {"TObj", DocKind::Object},
      {"TThing", DocKind::Class},
      {"TThingHelper", DocKind::ClassHelper},
      {"TList", DocKind::Class},
      {"TRec.Value", DocKind::Field},
      {"TRec.&op_Implicit", DocKind::ConversionOperator},
      {"TRec.&op_Addition", DocKind::Operator},
      {"TThing.Shared", DocKind::Field},
      {"TThing.Create", DocKind::Constructor},
      {"TThing.Destroy", DocKind::Destructor},
      {"TThing.Init@", DocKind::ClassConstructor},
      {"TThing.Done@", DocKind::ClassDestructor},
      {"TThing.Go", DocKind::Method},
      {"TThing.Count", DocKind::Property},
      {"Global", DocKind::Routine},
      {"Plain", DocKind::Constant},
      {"Typed", DocKind::Constant},
      {"Favourite", DocKind::EnumMember},
      {"TColor.Red", DocKind::EnumMember},
      {"SHello", DocKind::ResourceString},
      {"Counter", DocKind::Variable},
      {"PerThread", DocKind::Variable},
  };
  for (const Case& c : cases) {
    const Sym s = find_sym(db, docs, "Kinds", c.path);
    // find_sym answers an empty symbol for a path it can't follow, so the test stops here rather
    // than asking for the kind of nothing.
    ASSERT_TRUE(s) << c.path;
    // The casts to int let a failure print both kinds as numbers, and the path streamed after them
    // tells which row failed.
    EXPECT_EQ(static_cast<int>(sym_doc_kind(t, s)), static_cast<int>(c.kind)) << c.path;
  }
  // Shared display names: a routine and a method are both "Method", but
  // listed in different groups; both operator kinds list under Operators.
  const Sym global = find_sym(db, docs, "Kinds", "Global");
  const Sym go = find_sym(db, docs, "Kinds", "TThing.Go");
  EXPECT_EQ(doc_kind_name(sym_doc_kind(t, global)), "Method");
  EXPECT_EQ(doc_kind_group(sym_doc_kind(t, global)), DocGroup::Routines);
  EXPECT_EQ(doc_kind_group(sym_doc_kind(t, go)), DocGroup::Methods);
  EXPECT_EQ(doc_kind_group(DocKind::ConversionOperator), DocGroup::Operators);

  // Parameters, type parameters and units.
  const Sym global_param = types::sym::data(t, global).ty
                               ? types::proc_def::data(t, types::sym::signature_proc_def(t, global)).params.at(0)
                               : Sym();
  // The parameter is taken from the signature's procedure definition instead of by path. If Global
  // had no type, the conditional above would leave an empty symbol, and the test would stop at
  // this check.
  ASSERT_TRUE(global_param);
  EXPECT_EQ(sym_doc_kind(t, global_param), DocKind::Variable);
  const Sym list = find_sym(db, docs, "Kinds", "TList");
  // The count is asserted first because the next line indexes the list at 0.
  ASSERT_EQ(types::sym::type_params(t, list).size(), 1u);
  EXPECT_EQ(sym_doc_kind(t, types::sym::type_params(t, list)[0]), DocKind::Type);

  // Goes from a project to its package, to that package's main source, to the unit made of it, and
  // ends at the symbol that stands for the unit itself. The same steps serve both projects below,
  // so the differing kinds come from the main sources and not from the lookup.
  auto main_unit = [&](db::Project p) {
    return db::unit::decl_id(db, db::unit_of(db, db::package_main_source(db, db::project_package(db, p))));
  };
  EXPECT_EQ(sym_doc_kind(t, main_unit(g.site)), DocKind::Application);
  EXPECT_EQ(sym_doc_kind(t, main_unit(g.pkg)), DocKind::Package);
  // Kinds is reached by name resolution from the site's package, not as a main source, and its own
  // symbol is then a plain unit.
  const Sym kinds = db::unit::decl_id(db, db::unit_of(db, db::resolve_unit_name(db, docs, "Kinds")));
  EXPECT_EQ(sym_doc_kind(t, kinds), DocKind::Unit);
}

// Each row compares the complete stem, so a change in arity suffix, parameter list or separators
// shows up. The stem goes by the symbol alone: TThing.Create gives Create, without the name of its
// class.
TEST(SymFileStem, OnlyAngleBracketsAndSpacesChange) {
  SiteGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  db::TypesDb t(db);
  const db::Package docs = db::project_package(db, g.site);
  struct Case {
    const char* unit;
    const char* path;
    const char* stem;
  };
  // A type's own parameter count follows a hyphen, as in TList-1, and a method's comes before its
  // parameter list, as in Pair-2(K,V). The conversion operator loses its &op_ prefix and gains its
  // result type after a tilde, giving Implicit(Integer)~TRec.
  const Case cases[] = {
      {"Kinds", "TThing", "TThing"},
      {"Kinds", "TList", "TList-1"},
      {"Kinds", "TThing.Create", "Create"},
      {"Kinds", "Global", "Global(Integer)"},
      // "array of Integer" loses its spaces; the comma stays.
      {"Kinds", "Sum", "Sum(arrayofInteger,string)"},
      {"Kinds", "TRec.&op_Implicit", "Implicit(Integer)~TRec"},
      {"Kinds", "TList.Pair", "Pair-2(K,V)"},
      // Generic instances in a parameter list: brackets become parentheses.
      {"Kinds", "Take", "Take(TList(Integer),TList(TList(string)))"},
      {"Meta", "Boxes", "Boxes"},
  };
  for (const Case& c : cases) {
    const Sym s = find_sym(db, docs, c.unit, c.path);
    ASSERT_TRUE(s) << c.path;
    EXPECT_EQ(sym_file_stem(t, s), c.stem) << c.path;
  }
}

// ---- relation walks ----

std::set<std::string> pairs(db::RootDatabase& db, const SymRelationMap& map, Sym key) {
  std::set<std::string> out;
  // A key without an entry and a key with an empty set both come out as an empty result. Tests
  // that must tell the two apart call find on the map themselves. The ordered set of names also
  // makes the comparison independent of the order in which the walk recorded the relations.
  if (const SymSet* set = map.find(key)) set->for_each([&](Sym s) { out.insert(qualified_name(db, s)); });
  return out;
}

// Type relations and member relations are kept in two states, each with its own supertypes and
// subtypes map, so one walk's results can't hide a gap in the other's.
struct Walked {
  MemberWalkState types, members;
};

// Runs the same pair of walks as PackageDocsRun, but over a single unit and with the caller's
// filter, so relations recorded from other units don't reach the expected sets.
Walked walk_build(db::TypesDb& t, types::Unit unit, const ShownFilter& filter) {
  Walked w;
  collect_sym_members_c(t, unit, w.types, filter);
  collect_sym_members_doc(t, unit, w.members, filter);
  return w;
}

Walked walk_editor(db::TypesDb& t, types::Unit unit, bool resolve_generics) {
  Walked w;
  // The flag travels inside the states, as the walk calls take no argument for it, so it must be
  // set on both before either walk starts.
  w.types.resolve_generics = w.members.resolve_generics = resolve_generics;
  EXPECT_FALSE(collect_sym_members_a(t, unit, w.types));
  EXPECT_FALSE(collect_sym_members_b(t, unit, w.members));
  return w;
}

// One unit is walked three ways and a single table is checked against the results, which puts the
// differences between build and editor in neighbouring rows.
TEST(MemberWalks, BuildAndEditorRecordSupertypesAndImplementingMembers) {
  SiteGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  db::TypesDb t(db);
  const db::Package docs = db::project_package(db, g.site);
  const types::Unit walks = db::unit_of(db, db::resolve_unit_name(db, docs, "Walks"));
  // Inside this lambda the check is an EXPECT, because a gtest ASSERT returns without a value and
  // can't be used where a symbol is returned. A missing path is reported and the empty symbol
  // passed on.
  auto sym = [&](const char* path) {
    const Sym s = find_sym(db, docs, "Walks", path);
    EXPECT_TRUE(s) << path;
    return s;
  };
  using Names = std::set<std::string>;

  // A default filter leaves private members out of the build walk; the two editor walks differ
  // only in whether generic instances are resolved.
  const Walked build = walk_build(t, walks, ShownFilter{});
  const Walked editor = walk_editor(t, walks, true);
  const Walked plain = walk_editor(t, walks, false);
  struct Case {
    const char* what;
    // The rows refer to the walks instead of copying them, so build, editor and plain must be
    // declared before the table and outlive it.
    const Walked& walked;
    bool members;  // member relations (else type relations)
    bool up;       // supertypes (else subtypes)
    const char* key;
    Names expected;
  };
  // The two flags choose one of four maps. The first row has members false and up true, so it
  // reads the type supertypes of TImpl and expects TBase and IRun. The last row uses the walk
  // without generic resolution and still expects TFromGen.Run beside TBase.Run.
  const Case cases[] = {
      {"direct supertypes", build, false, true, "TImpl", {"TBase", "IRun"}},
      {"derived types", build, false, false, "TBase", {"TImpl", "THidden"}},
      // A private nested type is shown only to the editor.
      {"private type, build", build, false, true, "THidden.TInner", {}},
      {"private type, editor", editor, false, true, "THidden.TInner", {"TBase"}},
      {"generic instance resolved", editor, false, true, "TFromGen", {"TGen<T>", "IRun"}},
      {"generic instance, build", build, false, true, "TFromGen", {"TGen<T>", "IRun"}},
      // An alias relates nothing of its own.
      {"alias", editor, false, true, "TAliasImpl", {}},
      {"record", editor, false, true, "TPoint", {}},
      // The ancestor's method implements the interface member.
      {"implemented through the ancestor", build, true, false, "IRun.Run", {"TBase.Run", "TFromGen.Run"}},
      // A private implementing method: recorded by the editor only.
      {"private implementer, build", build, true, false, "IRun.Stop", {"TFromGen.Stop"}},
      {"private implementer, editor", editor, true, false, "IRun.Stop", {"TImpl.Stop", "TFromGen.Stop"}},
      {"no member of that name", editor, true, false, "IRun.Missing", {}},
      {"what a member implements", editor, true, true, "TImpl.Stop", {"IRun.Stop"}},
      {"unresolved generic ancestor", plain, true, false, "IRun.Run", {"TBase.Run", "TFromGen.Run"}},
  };
  for (const Case& c : cases) {
    const MemberWalkState& st = c.members ? c.walked.members : c.walked.types;
    EXPECT_EQ(pairs(db, c.up ? st.supertypes : st.subtypes, sym(c.key)), c.expected) << c.what;
  }
  // TLoop names itself as its ancestor and lists IRun: the search up its
  // chain ends, and finds nothing.
  EXPECT_EQ(pairs(db, editor.members.supertypes, sym("TLoop")), Names{});
}

// The first half shows what an exclusion removes from the maps, the second that recording a pair
// again changes nothing.
TEST(MemberWalks, ExcludedSymbolsAndAPairRecordedTwice) {
  SiteGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  db::TypesDb t(db);
  const db::Package docs = db::project_package(db, g.site);
  const types::Unit walks = db::unit_of(db, db::resolve_unit_name(db, docs, "Walks"));
  const Sym impl = find_sym(db, docs, "Walks", "TImpl");
  const Sym base = find_sym(db, docs, "Walks", "TBase");
  const Sym base_run = find_sym(db, docs, "Walks", "TBase.Run");
  ASSERT_TRUE(impl && base && base_run);

  ShownFilter filter;
  // Private members are shown here so that being private can't be the reason for a missing entry;
  // what is absent below is absent because of the exclusion.
  filter.show_private_members = true;
  filter.excluded = [&](Sym s) { return s == impl || s == base_run; };
  const Walked w = walk_build(t, walks, filter);
  // The map is asked directly, since pairs would also return an empty set for an entry without
  // relations. An excluded type must have no entry at all.
  EXPECT_EQ(w.types.supertypes.find(impl), nullptr);
  // Compared with the default build walk, which gives TImpl and THidden, the exclusion takes TImpl
  // away and showing private members adds THidden.TInner.
  EXPECT_EQ(pairs(db, w.types.subtypes, base), (std::set<std::string>{"THidden", "THidden.TInner"}));
  // TImpl is excluded, so its members are not matched; TBase.Run never implements.
  EXPECT_EQ(w.members.supertypes.find(base_run), nullptr);
  // The filter names TImpl but not TImpl.Stop, so this shows that excluding a type covers its
  // members. The editor walk above does record IRun.Stop for the same method.
  EXPECT_EQ(w.members.supertypes.find(find_sym(db, docs, "Walks", "TImpl.Stop")), nullptr);

  // A fresh state, untouched by any walk, isolates record. The first argument is the subtype and
  // the second the supertype, and one call fills both maps: impl leads to base in supertypes, base
  // to impl in subtypes.
  MemberWalkState st;
  st.record(impl, base);
  st.record(impl, base);
  ASSERT_NE(st.supertypes.find(impl), nullptr);
  EXPECT_EQ(st.supertypes.find(impl)->size(), 1u);
  EXPECT_EQ(st.subtypes.find(base)->size(), 1u);
  EXPECT_EQ(st.supertypes.size(), 1u);
}

// The walk writes into the DocCheckOptions it is given, and CheckedDocs then reads the comments
// back by symbol.
TEST(MemberWalks, TheEditorCommentWalkFillsTheCollector) {
  SiteGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  const db::Package site = db::project_package(db, g.site);
  const types::Unit meta = db::unit_of(db, db::resolve_unit_name(db, site, "Meta"));
  DocCheckOptions docs;
  EXPECT_FALSE(collect_sym_members_d(db, meta, docs, std::nullopt));
  const CheckedDocs lookup(docs);
  const auto base = lookup.doc(find_sym(db, site, "Meta", "TBase"));
  ASSERT_TRUE(base);
  EXPECT_EQ(base->summary, "<summary>The base.</summary>");
  // Members of types, and the exclusion of a member, are reached too.
  EXPECT_TRUE(lookup.doc(find_sym(db, site, "Meta", "TBase.FSecret")));
  // An excluded member is asked for with contains_symbol, the same question PackageDocsRun puts in
  // its filter to leave symbols out of the relation walks.
  EXPECT_TRUE(lookup.contains_symbol(find_sym(db, site, "Meta", "TBase.Hidden")));
  EXPECT_FALSE(lookup.doc(find_sym(db, site, "Meta", "TDerived")));
}

// Name and arity together form the key: case is ignored in the name, while the arity has to match
// exactly.
TEST(MemberWalks, SymbolTableLookupsIgnoreCaseAndKeepArity) {
  SiteGroup g;
  Analysis a = g.host.snapshot();
  db::RootDatabase& db = a.db();
  const db::Package docs = db::project_package(db, g.site);
  const types::SymTable& table = db::unit::symtable(db, db::unit_of(db, db::resolve_unit_name(db, docs, "Kinds")));
  EXPECT_TRUE(symtable_get(table, "tlist", 1));
  // The name exists in the table, as the line before shows, so only the arity of 0 can make this
  // lookup fail.
  EXPECT_FALSE(symtable_get(table, "TList", 0));
  // Both lookups must yield the same symbol. They can't agree merely by both being empty, since
  // TList with arity 1 was found above.
  EXPECT_EQ(symtable_get_by_name(table, wisp::WispText("TLIST"), 1), symtable_get(table, "TList", 1));
  // 257 is 256 + 1, so an arity cut down to eight bits would become 1 and wrongly find TList.
  EXPECT_FALSE(symtable_get_by_name(table, wisp::WispText("TList"), 257));  // no arity wraps round
}

}  // namespace
}  // namespace korvex::analysis
