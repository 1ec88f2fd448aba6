// The metadata builder over the documentation fixture, as golden JSON dumps
// (testdata/metadata; LUMENAR_UPDATE_GOLDENS=1 rewrites them). Comments and
// relation maps come from a real documentation run over the fixture.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvex/analysis/checked_docs.h"
#include "korvex/analysis/doc_check.h"
#include "korvex/analysis/inherited_members.h"
#include "korvex/analysis/member_walk.h"
#include "korvex/analysis/metadata_builder.h"
#include "korvex/analysis/tests/docs_run.h"
#include "korvex/analysis/tests/meta_fixture.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/relations.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "support/json/value.h"
#include "support/json/write.h"

namespace korvex::analysis {
namespace {

namespace opt = metadata_option;
using support::json::Array;
using support::json::Object;
using support::json::Value;
using testing::SiteGroup;
using testing::find_sym;
using types::Sym;

// ---- the dump ----

Value ref(const MetaRef& r) {
  Object o;
  o.set("uid", r.uid);
  o.set("name", r.name);
  o.set("full_name", r.full_name);
  return o;
}
// An absent reference becomes a default Value instead of dropping the key, so every dump has the
// same keys and a relation that appears or vanishes shows up as a changed value.
Value opt_ref(const std::optional<MetaRef>& r) { return r ? ref(*r) : Value(); }
Value refs(const std::vector<MetaRef>& list) {
  Array a;
  for (const auto& r : list) a.push_back(ref(r));
  return a;
}
// Declared ahead because type and type_ref call each other: a type argument is itself a full type,
// which may again be a reference with arguments.
Value type(const MetaType& t);
Value type_ref(const MetaTypeRef& t) {
  Object o;
  o.set("target", ref(t.target));
  Array args;
  for (const auto& x : t.type_args) args.push_back(type(x));
  o.set("type_args", std::move(args));
  return o;
}
// Type arguments nest only as deep as the fixture's types.
Value type(const MetaType& t) {
  Object o;
  // The variant holds either plain text or a reference. The key written, "text" or "ref", records
  // which one it was, so a type that stops resolving to a symbol changes the golden even if its
  // spelling stays the same.
  if (const auto* text = std::get_if<std::string>(&t))
    o.set("text", *text);
  else
    o.set("ref", type_ref(std::get<MetaTypeRef>(t)));
  return o;
}
Value opt_text(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

// Shared by the page's own symbol, its overloads and its members, so a field added here changes
// the goldens of all three.
Value symbol(const MetaSymbol& s) {
  Object o;
  o.set("uid", s.uid);
  o.set("name", s.name);
  o.set("qualified_name", s.qualified_name);
  o.set("full_name", s.full_name);
  Array params;
  for (const auto& p : s.parameters) {
    Object po;
    po.set("name", p.name);
    po.set("default_value", opt_text(p.default_value));
    po.set("type", p.type ? type(*p.type) : Value());
    po.set("modifier", static_cast<unsigned>(p.modifier));
    params.push_back(std::move(po));
  }
  o.set("parameters", std::move(params));
  o.set("prototype", s.prototype);
  // A missing list and an empty one are different results: the first is dumped as a default Value,
  // the second as an empty array.
  if (s.type_parameters) {
    Array tp;
    for (const auto& n : *s.type_parameters) tp.push_back(n);
    o.set("type_parameters", std::move(tp));
  } else {
    o.set("type_parameters", Value());
  }
  o.set("returns", s.returns ? type_ref(*s.returns) : Value());
  o.set("doc", opt_text(s.doc));
  // Unlike the other optional fields, this key is left out when there is no deprecation, so only
  // the goldens of deprecated symbols mention it.
  if (s.deprecation) o.set("deprecation", *s.deprecation);
  o.set("value", s.value ? type(*s.value) : Value());
  o.set("visibility", static_cast<unsigned>(s.visibility));
  // Both the name and the number of the kind are written, so renumbering the enumeration changes
  // the goldens even when the names stay the same.
  o.set("kind", std::string(doc_kind_name(s.kind)) + " (" + std::to_string(static_cast<int>(s.kind)) + ")");
  o.set("tags", static_cast<unsigned>(s.tags));
  return o;
}

// Used for the page's symbol and again for each overload, since every overload carries relations
// of its own.
Value relationships(const MetaRelationships& r) {
  Object o;
  o.set("ancestors", refs(r.ancestors));
  o.set("derived_types", refs(r.derived_types));
  o.set("implements", refs(r.implements));
  o.set("member_implements", refs(r.member_implements));
  o.set("implemented_by", refs(r.implemented_by));
  o.set("overrides", opt_ref(r.overrides));
  return o;
}

Value container(const std::optional<MetaContainer>& c) {
  if (!c) return Value();
  Object o;
  o.set("uid", c->uid);
  o.set("name", c->name);
  return o;
}

Value metadata(const SymbolMetadata& m) {
  Object o;
  o.set("title", m.title);
  o.set("symbol", symbol(m.symbol));
  o.set("containing_types", refs(m.containing_types));
  o.set("relationships", relationships(m.relationships));
  Array overloads;
  for (const auto& ov : m.overloads) {
    Object x;
    x.set("symbol", symbol(ov.symbol));
    x.set("relationships", relationships(ov.relationships));
    x.set("extra", opt_ref(ov.extra));
    overloads.push_back(std::move(x));
  }
  o.set("overloads", std::move(overloads));
  o.set("unit", container(m.unit));
  o.set("package", container(m.package));
  // Members that were not built are dumped as a default Value, while a built but empty list gives
  // an empty array. The distinction is part of what the goldens check.
  if (m.members) {
    Array members;
    for (const auto& mm : *m.members) {
      Object x;
      x.set("symbol", symbol(mm.symbol));
      x.set("summary", opt_text(mm.summary));
      x.set("inherited_from", opt_ref(mm.inherited_from));
      x.set("overrides", opt_ref(mm.overrides));
      members.push_back(std::move(x));
    }
    o.set("members", std::move(members));
  } else {
    o.set("members", Value());
  }
  return o;
}

// Compares one dump with its golden file, byte for byte. With the update variable set it writes
// the file and returns before any comparison, so such a run proves nothing about the builder; run
// again without it to check.
void check_golden(const std::string& name, const SymbolMetadata& m) {
  const std::string text = support::json::to_pretty_text(metadata(m)) + "\n";
  const std::string path = std::string(LUMENAR_TESTDATA_DIR) + "/metadata/" + name + ".json";
  if (std::getenv("LUMENAR_UPDATE_GOLDENS")) {
    // Binary mode here and in the read below keeps line endings untranslated, so the comparison
    // sees exactly the bytes that were written.
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // A fatal assertion in a helper leaves only the helper: the caller goes on with its next golden,
  // and one run reports every missing file.
  ASSERT_TRUE(in) << "missing golden " << path;
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(text, ss.str()) << "golden " << name;
}

// ---- the run ----

// The fixture with its comments and the relation maps of a documentation
// build over every unit of the program.
struct SiteHolder {
  // Held in a base class of its own because bases are constructed in declaration order: the group
  // must exist before PackageDocsRun receives its host and project. As a member of DocsRun it
  // would be constructed too late.
  SiteGroup g;
};
struct DocsRun : SiteHolder, testing::PackageDocsRun {
  DocsRun() : PackageDocsRun(g.host, g.site) {}

  // Looks up a path in unit Meta only; symbols of other units need find_sym directly. The check is
  // not fatal, so a path that is not found is reported and the null symbol is still returned.
  Sym sym(std::string_view path) {
    const Sym s = find_sym(db, docs, "Meta", path);
    EXPECT_TRUE(s) << path;
    return s;
  }
};

TEST(Metadata, GoldenDumps) {
  DocsRun r;
  const MetadataBuilder with_details = r.builder(true);
  const MetadataBuilder plain = r.builder(false);
  const MetadataOptions all = opt::kAll;
  const MetadataOptions no_private = all & ~opt::kIncludePrivateMembers;
  const MetadataOptions no_details = all & ~opt::kInheritanceDetails;
  // One row per golden: the name serves as file name and as failure label. The builder is held by
  // reference, not copied, because the memo loop below recognises it by its address.
  struct Case {
    const char* golden;
    const MetadataBuilder& builder;
    const char* path;
    MetadataOptions options;
  };
  const Case cases[] = {
      // Private field present, the excluded Hidden absent, Guarded (protected) present.
      {"base_all", with_details, "TBase", all},
      {"base_no_private", with_details, "TBase", no_private},
      // Inherited members, overrides and inherited comments.
      {"derived_details", with_details, "TDerived", all},
      {"derived_plain", plain, "TDerived", no_details},
      {"derived_area", with_details, "TDerived.Area", all},
      {"derived_draw_no_inherit_docs", with_details, "TDerived.Draw", all & ~opt::kInheritDocs},
      // A cref rewritten to its documentation id; the implementing member.
      {"shape_draw", with_details, "IShape.Draw", all},
      // An excluded member still has its own topic.
      {"hidden", with_details, "TBase.Hidden", all},
      {"foo_overloads", with_details, "TBase.Foo", all},
      {"foo_no_overloads", with_details, "TBase.Foo", all & ~opt::kIncludeOverloads},
      {"orphan", with_details, "TOrphan", all},
      {"int_box_details", with_details, "TIntBox", all},
      {"int_box_plain", plain, "TIntBox", no_details},
      {"boxes", with_details, "Boxes", all},
      {"paint", with_details, "Paint", all},
      {"shade_values", with_details, "TShade", 0},
      {"shade_members", with_details, "TShade", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    check_golden(c.golden, c.builder.build_symbol(r.t, r.sym(c.path), c.options));
  }
  // Builders sharing one memo, with and without details and whatever the
  // options, give the same: while filling it, then reading it back.
  MetadataMemo memo;
  // These mirror the two builders above, apart from the memo they have in common.
  const MetadataBuilder memo_details = r.builder(true, &memo);
  const MetadataBuilder memo_plain = r.builder(false, &memo);
  for (int pass = 0; pass < 2; ++pass)
    for (const Case& c : cases) {
      // Picks the memo counterpart of the row's builder by comparing addresses. A further builder
      // in the table would fall through to memo_plain here, so it needs its own case.
      const MetadataBuilder& b = &c.builder == &with_details ? memo_details : memo_plain;
      EXPECT_TRUE(b.build_symbol(r.t, r.sym(c.path), c.options) == c.builder.build_symbol(r.t, r.sym(c.path), c.options))
          << c.golden << ", pass " << pass;
    }
  // Units: an ordinary unit with its package, the program's main unit with
  // the units of its package, the implementation section on request.
  const types::Unit meta = db::unit_of(r.db, db::resolve_unit_name(r.db, r.docs, "Meta"));
  check_golden("unit_meta", with_details.build_symbol(r.t, db::unit::decl_id(r.db, meta), all));
  // Same unit as the golden before with one option cleared, so the two files differ only by what
  // the implementation section contributes.
  check_golden("unit_meta_interface",
               with_details.build_symbol(r.t, db::unit::decl_id(r.db, meta), all & ~opt::kIncludeImplementationSection));
  check_golden("program",
               with_details.build_symbol(r.t, project_main_unit_symbol(r.db, r.g.site),
                                          opt::kIncludeMembers | opt::kIncludeImplementationSection));
  check_golden("index", with_details.build_index(r.t, "API Documentation", all));
}

// Page threads share one memo, each over its own snapshot.
TEST(Metadata, ThreadsSharingAMemoBuildWhatOneThreadBuilds) {
  DocsRun r;
  std::vector<Sym> syms;
  for (const char* path : {"TBase", "TDerived", "TDerived.Area", "TDerived.Draw", "IShape.Draw", "TBase.Foo",
                           "TIntBox", "Boxes", "TShade"})
    syms.push_back(r.sym(path));
  // The expected results come from one thread and builders without a memo, so they cannot be
  // affected by the sharing under test.
  std::vector<SymbolMetadata> want;
  for (Sym s : syms) want.push_back(r.builder(true).build_symbol(r.t, s, opt::kAll));
  constexpr size_t kThreads = 4;
  std::vector<Analysis> snapshots;
  // All snapshots are taken before the first thread starts, and the vector outlives the threads,
  // which read their databases through it.
  for (size_t i = 0; i < kThreads; ++i) snapshots.push_back(r.g.host.snapshot());
  MetadataMemo memo;
  // Each thread writes only its own slot, so the counters need no lock. They are read after the
  // joins.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      db::TypesDb t(snapshots[i].db());
      const MetadataBuilder b = r.builder(true, &memo);
      for (size_t k = 0; k < 3 * syms.size(); ++k) {
        // Each thread starts one symbol further along, so different entries are being filled at
        // the same time. With nine symbols, thread 2 begins at index 2 and at k = 7 wraps to index
        // 0. Three rounds make 27 builds per thread, the later rounds meeting entries already
        // requested.
        const size_t j = (k + i) % syms.size();
        if (!(b.build_symbol(t, syms[j], opt::kAll) == want[j])) ++mismatches[i];
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

TEST(Metadata, ContainingTypesComeOutermostFirst) {
  DocsRun r;
  const Sym core = find_sym(r.db, r.docs, "Walks", "TOuter.TMiddle.TCore");
  ASSERT_TRUE(core);
  const SymbolMetadata m = r.builder(true).build_symbol(r.t, core, opt::kAll);
  // The symbol itself is not among its containing types: three nested classes give two entries.
  // The check is fatal because the next lines index the list.
  ASSERT_EQ(m.containing_types.size(), 2u);
  EXPECT_EQ(m.containing_types[0].uid, "T:Walks.TOuter");
  EXPECT_EQ(m.containing_types[1].uid, "T:Walks.TOuter.TMiddle");
  EXPECT_EQ(m.title, "TOuter.TMiddle.TCore Class");
  ASSERT_TRUE(m.unit);
  EXPECT_EQ(m.unit->uid, "N:Walks");
}

TEST(Metadata, IndexOfAnEmptyGroupHasAnEmptyMemberList) {
  AnalysisHost host;
  db::env_options::set(host.db(), db::EnvOptions{});
  db::project_group::set_projects(host.db(), {});
  Analysis a = host.snapshot();
  db::TypesDb t(a.db());
  DocCheckOptions collected;
  CheckedDocs comments(collected);
  // One empty map stands in for all three relation maps, as there are no symbols to relate.
  SymRelationMap none;
  const MetadataBuilder b(comments, MetadataRelations{none, none, none}, true);
  const SymbolMetadata m = b.build_index(t, "Docs", opt::kAll);
  EXPECT_EQ(m.title, "Docs");
  EXPECT_EQ(m.symbol.uid, "index");
  EXPECT_EQ(m.symbol.kind, DocKind::ProjectGroup);
  // The list must be present though it has no entries: an index asked for its members answers with
  // none, which differs from not having been asked.
  ASSERT_TRUE(m.members.has_value());
  EXPECT_TRUE(m.members->empty());
  EXPECT_FALSE(m.unit || m.package);
}

TEST(Metadata, InheritedMemberRelationsCallTheBuilder) {
  DocsRun r;
  const MetadataBuilder b = r.builder(true);
  const Sym program = project_main_unit_symbol(r.db, r.g.site);
  // The callback names a relation for the program's main unit alone, so the package's entry below
  // shows what happens when it returns nothing.
  MetadataMemberSource source(b, r.t, opt::kIncludeMembers, [&](Sym s) -> std::optional<std::string> {
    if (s == program) return "program";
    return std::nullopt;
  });
  std::vector<InheritedMemberEntry<std::optional<std::vector<MetaMember>>>> out;
  collect_inherited_member_relations(r.db, std::vector<db::Project>{r.g.site, r.g.pkg}, source, out);
  ASSERT_EQ(out.size(), 2u);
  // Built directly with the same options, so equality shows that the source passes symbol and
  // options on unchanged. The two checks after it rule out that both sides agree merely by being
  // absent or empty.
  EXPECT_EQ(out[0].members, b.build_members(r.t, program, opt::kIncludeMembers));
  ASSERT_TRUE(out[0].members.has_value());
  EXPECT_FALSE(out[0].members->empty());
  EXPECT_EQ(out[0].relation, "program");
  // Entries follow the order of the projects passed in, so this is the package, for which the
  // callback returned no relation. It is still listed.
  EXPECT_FALSE(out[1].relation.has_value());
}

}  // namespace
}  // namespace korvex::analysis
