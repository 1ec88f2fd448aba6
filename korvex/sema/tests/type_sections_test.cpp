/*
 * Covers what a type section remembers while its declarations are read: pointers to types that
 * come later, and forward classes still waiting for their bodies. A section is opened with
 * begin_type_section, filled through declared symbols, and closed with end_type_section, which
 * resolves the pending names and reports whether the cursor was met. The fixture shares one Sema
 * and one TypeSections among these steps, so the order of calls inside a test matters.
 */
#include "korvex/sema/type_sections.h"

#include <gtest/gtest.h>

#include "korvex/sema/declarations.h"
#include "korvex/sema/tests/driver.h"
#include "korvex/sema/type_construction.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::sema::testing {
namespace {

namespace td = types::ty_data;

// The end offset follows from the text: TNode at the default start 11 ends at 16.
DeclName section_name(const std::string& text, uint32_t start = 11, bool cursor = false) {
  return DeclName{wisp::WispText(text), start, start + static_cast<uint32_t>(text.size()), cursor};
}

// The unit needs the world, and the Sema needs both, so the members must stay in this order. The
// 200 blanks in the source give the offsets used by the tests, such as 20 or 40, real text to fall
// in.
struct SectionsFixture {
  World w;
  types::Unit unit = w.units.add_unit("Foo");
  Sema s = w.sema_for(unit, false, "unit Foo;\n" + std::string(200, ' ') + "\n");
  TypeSections sections;
  Sym type_decl(const std::string& n, uint32_t doc = 0) {
    DeclPrefix prefix;
    prefix.doc_start = doc;
    prefix.doc_end = doc ? doc + 5 : 0;
    return declare_symbol(s, prefix, section_name(n), DeclKind::Type, 0);
  }
  // `PName = ^Target` with Target not yet declared.
  Sym pointer_to_later(const std::string& pname, const std::string& target, bool cursor = false) {
    Sym p = type_decl(pname);
    // The pending reference is made first, and the type it returns serves as the pointer's target
    // until the section ends.
    make_pointer_type(s, p, sections.add_pending_type_ref(s, p, section_name(target, 20, cursor)));
    return p;
  }
  // Reads through the symbol on each call, so it shows the target before and after patching.
  Ty pointee(Sym p) { return types::ty::get_if<td::Pointer>(w.db, types::sym::ty(w.db, p))->target; }
};

TEST(TypeSections, PointerToALaterTypeIsPatchedWhenTheSectionEnds) {
  SectionsFixture f;
  f.sections.begin_type_section(1);
  Sym pnode = f.pointer_to_later("PNode", "TNode");
  Ty by_name = f.pointee(pnode);
  EXPECT_EQ(types::ty::tag(f.w.db, by_name), types::TyTag::GenInst);
  Sym pmissing = f.pointer_to_later("PMissing", "TMissing");
  Sym tnode = f.type_decl("TNode");
  Ty node = make_object_type(f.s, tnode, types::ObjectKind::Record);
  // False means that no cursor was met in the section.
  EXPECT_FALSE(f.sections.end_type_section(f.s));
  EXPECT_EQ(f.pointee(pnode), node);
  // A section_name never declared keeps its by-section_name type.
  EXPECT_EQ(types::ty::tag(f.w.db, f.pointee(pmissing)), types::TyTag::GenInst);
  EXPECT_EQ(f.sections.depth(), 0u);
}

TEST(TypeSections, ForwardClassCompletedInTheSameSection) {
  SectionsFixture f;
  support::log::Capture cap;
  f.sections.begin_type_section(1);
  Sym fwd = f.type_decl("TNode", 3);
  Ty t = f.sections.declare_type_section_sym(f.s, fwd, 0);
  EXPECT_TRUE(f.sections.type_section_has_sym(fwd));
  DeclPrefix completing;
  completing.doc_start = 40;
  completing.doc_end = 48;
  completing.attributes.push_back(types::Attribute{});
  // The lower-case spelling still finds the forward symbol. Reusing it takes the attributes out of
  // the prefix, drops the symbol from the section's waiting list, and replaces the doc range 3 to
  // 8 with 40 to 48.
  Sym reused = f.sections.reuse_forward_type(f.s, completing, section_name("tnode"), 0);
  EXPECT_EQ(reused, fwd);
  EXPECT_TRUE(completing.attributes.empty());
  EXPECT_FALSE(f.sections.type_section_has_sym(fwd));
  EXPECT_EQ(f.w.units.doc_comments.at(fwd.value), std::make_pair(40u, 48u));
  // The body gets the type made by the forward declaration, so earlier references to it remain
  // correct.
  EXPECT_EQ(make_object_type(f.s, reused, types::ObjectKind::Class), t);
  f.sections.end_type_section(f.s);
  EXPECT_TRUE(cap.messages(support::log::Level::Info).empty());
}

TEST(TypeSections, ForwardClassCompletedInALaterSectionIsARedeclaration) {
  SectionsFixture f;
  support::log::Capture cap;
  f.sections.begin_type_section(1);
  Sym fwd = f.type_decl("TNode");
  f.sections.declare_type_section_sym(f.s, fwd, 2);
  // The 2 passed above makes the forward type an interface.
  EXPECT_EQ(types::object_def::kind(f.w.db, types::sym::object_def(f.w.db, fwd)), types::ObjectKind::Interface);
  f.sections.end_type_section(f.s);
  f.sections.begin_type_section(30);
  DeclPrefix prefix;
  // The new section does not see the forward declarations of the closed one, so nothing is reused
  // and the following declaration counts as a second TNode.
  EXPECT_EQ(f.sections.reuse_forward_type(f.s, prefix, section_name("TNode"), 0), Sym());
  Sym again = f.type_decl("TNode");
  EXPECT_NE(again, fwd);
  // Redeclaration errors are logged at Info level.
  auto errors = cap.messages(support::log::Level::Info);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("E2004 Identifier redeclared 'TNode'"), std::string::npos);
  f.sections.end_type_section(f.s);
}

TEST(TypeSections, CursorInAPendingNameStopsTheSection) {
  SectionsFixture f;
  f.sections.begin_type_section(1);
  Sym pa = f.pointer_to_later("PA", "TA", true);
  Sym pb = f.pointer_to_later("PB", "TB");
  Ty ta = make_object_type(f.s, f.type_decl("TA"), types::ObjectKind::Record);
  make_object_type(f.s, f.type_decl("TB"), types::ObjectKind::Record);
  EXPECT_TRUE(f.sections.end_type_section(f.s));
  EXPECT_EQ(f.pointee(pa), ta);
  // PA was added first and carries the cursor, so resolving stops after it. PB keeps its by-name
  // target although TB was declared.
  EXPECT_EQ(types::ty::tag(f.w.db, f.pointee(pb)), types::TyTag::GenInst);
  EXPECT_EQ(f.s.kibitz_context().sym, types::ty::declaring_sym(f.w.db, ta));
}

TEST(TypeSections, ContractsAndEnclosingTypes) {
  SectionsFixture f;
  DeclPrefix prefix;
  try {
    f.sections.reuse_forward_type(f.s, prefix, section_name("X"), 0);
    FAIL() << "no panic";
  } catch (const support::Panic& p) {
    EXPECT_EQ(p.message, "Expect type section");
  }
  EXPECT_THROW(f.sections.end_type_section(f.s), support::Panic);
  // Unlike the two calls before it, this query simply answers false when no section is open.
  EXPECT_FALSE(f.sections.type_section_has_sym(Sym(1)));

  f.sections.begin_type_section(1);
  Sym tfoo = f.type_decl("TFoo");
  Ty foo = f.sections.declare_type_section_sym(f.s, tfoo, 0);
  f.s.push_scope(ScopeKind::Object, foo);
  Sym inner = declare_symbol(f.s, DeclPrefix{}, section_name("TInner"), DeclKind::Type, 0);
  Ty inner_ty = make_object_type(f.s, inner, types::ObjectKind::Record);
  EXPECT_EQ(lookup_container_type(f.s, "tinner", 0), inner_ty);
  EXPECT_EQ(lookup_container_type(f.s, "TOther", 0), Ty());
  // A second scope on top shows that the enclosing type is found beyond the innermost scope.
  f.s.push_scope(ScopeKind::WithTypeParams);
  EXPECT_TRUE(is_enclosing_object_type(f.s, tfoo));
  // TInner is declared inside TFoo, but its own scope was never opened.
  EXPECT_FALSE(is_enclosing_object_type(f.s, inner));
  f.sections.mark_type_section(f.s, tfoo);
  EXPECT_EQ(f.s.kibitz_context().sym, tfoo);
  f.s.pop_scope();
  f.s.pop_scope();
  EXPECT_FALSE(is_enclosing_object_type(f.s, tfoo));
  // No pending name held the cursor here; the true comes from mark_type_section.
  EXPECT_TRUE(f.sections.end_type_section(f.s));
}

}  // namespace
}  // namespace korvex::sema::testing
