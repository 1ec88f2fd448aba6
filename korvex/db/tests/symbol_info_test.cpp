/*
 * Tests the helpers that describe symbols for display: kind codes, display options, the walk over
 * a symbol tree, section names, and source ranges. The symbol tests build their input in an
 * in-memory types database through Symbols, which makes a symbol, its type and an object's members
 * without parsing anything. The range test instead sets up two in-memory files and a source map
 * joining them, then turns positions in that map back into a file with line and column ranges.
 */
#include "korvex/db/symbol_info.h"

#include <gtest/gtest.h>

#include "korvex/db/tests/test_databases.h"
#include "korvex/db/views.h"
#include "korvex/types/memory_db.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "platform/fs/memory_file_system.h"

namespace korvex::db {
namespace {

namespace k = types::sym_kind;
namespace td = types::ty_data;
using types::MethodKind;
using types::ObjectKind;
using types::Sym;
using types::Ty;
using types::Visibility;

struct Symbols {
  types::MemoryDb db;
  Sym make(const char* name, types::SymKind kind, Ty ty = {}, Sym parent = {}) {
    return types::sym::create(db, types::sym_name::create(db, name), std::move(kind), Visibility::Public, 0, ty, parent);
  }
  // A type symbol declaring a type of `data`.
  Sym type(const char* name, types::TyData data, Sym parent = {}) {
    // The type records its declaring symbol, so the symbol must exist first and gets its type
    // afterwards. This link from type back to symbol is what tells a declaration from an alias in
    // the walk test.
    const Sym s = make(name, k::Type{}, {}, parent);
    types::sym::set_ty(db, s, types::ty::create(db, s, std::move(data), Ty()));
    return s;
  }
  // Members must be created before the object; they are entered in its table under their own names
  // and keep whatever parent they were made with.
  Sym object(const char* name, ObjectKind kind, std::vector<Sym> members = {}) {
    types::ObjectDefData d;
    d.kind = kind;
    for (Sym m : members) d.members.insert(types::NameKey{types::sym::name_text(db, m), 0}, m);
    return type(name, td::Object{types::TypeArgs(), types::object_def::create(db, std::move(d))});
  }
};

TEST(SymbolInfo, KindCodes) {
  Symbols s;
  const Sym cls = s.object("TFoo", ObjectKind::Class);
  const Sym enum_type = s.type("TColor", td::Ordinal{types::OrdRepr::U8, 0, 2, types::OrdinalKind::Enumeration, 1});
  const Ty color = types::sym::ty(s.db, enum_type);
  const Sym integer = s.type("TInt", td::Ordinal{});
  struct Case {
    Sym sym;
    SymbolKindCode code;
  };
  // Some codes depend on more than the symbol's kind. A type symbol is coded by the type it
  // carries, and one with no type gets 20, like a plain ordinal. A constant is 22 when it has no
  // type or an integer type, but 25 when its type is an enumeration, as with Red.
  const Case cases[] = {
      {s.make("Create", k::Method{MethodKind::Constructor, {}}, {}, cls), 2},
      {s.make("Free", k::Method{MethodKind::ClassOperator, {}}, {}, cls), 8},
      {s.make("Run", k::Method{MethodKind::Function, {}}), 24},
      {cls, 11},
      {s.object("TRec", ObjectKind::Record), 12},
      {s.object("TObj", ObjectKind::Object), 13},
      {s.object("IFoo", ObjectKind::Interface), 14},
      {s.object("IDisp", ObjectKind::DispInterface), 15},
      {s.object("TCH", ObjectKind::ClassHelper), 16},
      {s.object("TRH", ObjectKind::RecordHelper), 17},
      {enum_type, 18},
      {s.type("TProc", td::Procedure{}), 19},
      {integer, 20},
      {s.make("TNone", k::Type{}), 20},
      {s.make("Bad", k::Error{}), 20},
      {s.make("U", k::Unit{}), 9},
      {s.make("NS", k::Namespace{}), 9},
      {s.make("V", k::Var{}), 21},
      {s.make("TV", k::ThreadVar{}), 21},
      {s.make("C", k::Constant{}), 22},
      {s.make("CI", k::Constant{}, types::sym::ty(s.db, integer)), 22},
      {s.make("Red", k::Constant{}, color), 25},
      {s.make("TC", k::TypedConstant{}), 22},
      {s.make("RS", k::ResourceString{}), 23},
      {s.make("F", k::Field{}), 26},
      {s.make("P", k::Property{}), 28},
      {s.make("L", k::Label{}), 30},
      {s.make("T", k::TypeParam{}), 31},
      {s.make("A", k::Param{}), 32},
  };
  for (const Case& c : cases)
    EXPECT_EQ(symbol_kind_code(s.db, c.sym), c.code) << types::sym::name_text(s.db, c.sym).view();
}

TEST(SymbolInfo, DisplayOptions) {
  Symbols s;
  const Sym integer = s.type("Integer", td::Ordinal{});
  const Sym v = s.make("Count", k::Var{}, types::sym::ty(s.db, integer));
  // The 3 here is a bit number, not a mask: it becomes options 1 << 3 = 8. That bit fills in the
  // detail type and leaves the symbol's name out of the text.
  const display::SymDisplay detail = sym_display_with_option(s.db, v, 3);
  EXPECT_EQ(detail.options, 8u);
  EXPECT_EQ(detail.detail, types::sym::ty(s.db, integer));
  EXPECT_EQ(detail.str().find("Count"), std::string::npos) << detail.str();
  // This call takes the mask itself; 0x6 sets bits 1 and 2, so bit 3 is clear and just the name is
  // printed.
  const display::SymDisplay name = sym_display_with_options(s.db, v, 0x6);
  EXPECT_EQ(name.detail, Ty()) << "no detail type without bit 3";
  EXPECT_EQ(name.str(), "Count");
}

TEST(SymbolInfo, WalkVisitsOverloadsFirstAndEntersOnlyOwnTypes) {
  Symbols s;
  const Sym later = s.make("Run", k::Method{MethodKind::Procedure, {}});
  // The second field links to the next overload. `later` is not put in the class's member table,
  // so the walk can reach it only through `run`.
  const Sym run = s.make("Run", k::Method{MethodKind::Procedure, later});
  const Sym field = s.make("FCount", k::Field{});
  const Sym cls = s.object("TFoo", ObjectKind::Class, {run, field});
  // Carries the type that TFoo declares, so the type's declaring symbol is `cls` and not this one.
  const Sym alias = s.make("TBar", k::Type{}, types::sym::ty(s.db, cls));

  std::vector<Sym> seen;
  // Returning false from the callback lets the walk go on; the walk itself then returns false once
  // everything has been visited.
  auto all = [&](Sym x) {
    seen.push_back(x);
    return false;
  };
  EXPECT_FALSE(visit_symbol_tree(s.db, cls, all));
  EXPECT_EQ(seen, (std::vector<Sym>{cls, later, run, field}));
  seen.clear();
  EXPECT_FALSE(visit_symbol_tree(s.db, alias, all));
  EXPECT_EQ(seen, std::vector<Sym>{alias}) << "an alias does not enter the aliased type";
  seen.clear();
  // Returning true stops the walk at once and becomes its result, so FCount, which comes after
  // `run`, is never seen.
  EXPECT_TRUE(visit_symbol_tree(s.db, cls, [&](Sym x) {
    seen.push_back(x);
    return x == run;
  }));
  EXPECT_EQ(seen, (std::vector<Sym>{cls, later, run}));
}

TEST(SymbolInfo, SectionNames) {
  using K = sema::SectionKind;
  auto rec = [](K kind, const char* text = "", uint8_t unit_kind = 0) {
    return sema::SectionRecord{kind, unit_kind, wisp::WispText(text)};
  };
  // A heading puts a word chosen by the unit kind before the name: 2 gives "library" and 3 gives
  // "package". Required packages, used units and the uses keyword show their text unchanged, while
  // the remaining kinds have fixed names and need no text.
  const std::pair<sema::SectionRecord, const char*> cases[] = {
      {rec(K::Heading, "Lib", 2), "library Lib"},
      {rec(K::Heading, "P", 3), "package P"},
      {rec(K::Requires), "requires"},
      {rec(K::RequiredPackage, "rtl"), "rtl"},
      {rec(K::UsesKeyword, "interface uses"), "interface uses"},
      {rec(K::UsedUnit, "X"), "X"},
      {rec(K::Interface), "interface section"},
      {rec(K::Implementation), "implementation section"},
      {rec(K::Initialization), "initialization section"},
      {rec(K::Finalization), "finalization section"},
      {rec(K::End), "end"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(section_name(s), text);
}

// Main file "ab\ncd{$I x}\nef" with the include "p\nroutine Q;\n".
TEST(SymbolInfo, RangesAcrossIncludeFiles) {
  auto fs = std::make_shared<platform::fs::MemoryFileSystem>();
  fs->add_file("/u/Main.pas", "ab\ncd{$I x}\nef");
  fs->add_file("/u/x.inc", "p\nroutine Q;\n");
  RootDatabase db = testing::memory_database(fs);
  const SourceFile main = *db.intern_existing_file("/u/Main.pas");
  const SourceFile inc = *db.intern_existing_file("/u/x.inc");
  auto map = *source::SourceMap::create(main, 14);
  const source::SourcePos base = *map.add_include(inc, 13, 6, 6);

  // Declared and named inside the include file.
  SymbolRange r = symbol_range(db, DeclLocation{base + 2, base + 11, base + 10, 1}, map);
  EXPECT_EQ(r.file, inc);
  EXPECT_EQ(r.range, (source::LineColRange{1, 0, 1, 9}));
  EXPECT_EQ(r.selection_range, (source::LineColRange{1, 8, 1, 9}));

  // Begins in the main file, ends in the include: the name range twice.
  r = symbol_range(db, DeclLocation{1, base + 11, base + 10, 1}, map);
  EXPECT_EQ(r.file, inc);
  EXPECT_EQ(r.range, r.selection_range);

  // All in the main file (positions are offsets + 1), from a location table.
  r = symbol_range(db, source::LocRecord<Sym>{4, 15, 4, 2, Sym(7)}, map);
  EXPECT_EQ(r.file, main);
  EXPECT_EQ(r.range, (source::LineColRange{1, 0, 2, 2}));
  EXPECT_EQ(r.selection_range, (source::LineColRange{1, 0, 1, 2}));
}

}  // namespace
}  // namespace korvex::db
