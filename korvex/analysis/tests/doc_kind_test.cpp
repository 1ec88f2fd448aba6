/*
 * Pins the number, name, group and group title of each documentation kind, and the order of the
 * group titles. The first test casts plain integers to DocKind and follows them through
 * doc_kind_name, doc_kind_group and member_group_title; the second walks the group values by
 * index. Both compare with tables written out here, so renumbering an enumerator or rewording a
 * title fails a test. They share no state and can run in either order.
 */
#include "korvex/analysis/doc_kind.h"

#include <gtest/gtest.h>

namespace korvex::analysis {
namespace {

TEST(DocKindTest, NamesAndGroups) {
  using G = MemberGroupKind;
  struct Row {
    // A raw integer rather than an enumerator, so the table fixes the numeric values too.
    int kind;
    std::string_view name;
    G group;
    std::string_view title;
  };
  // Shared names differ in their group (18 and 25) or not (8/9, 10/11, 26/27);
  // several kinds fall into one group (17 and 19 under Constants, 7 under
  // Classes, 21 to 24 under Constructors).
  const Row rows[] = {
      {0, "ProjectGroup", G::Packages, "Packages"},
      {1, "Package", G::Packages, "Packages"},
      {2, "Application", G::Applications, "Applications"},
      {3, "Library", G::Libraries, "Libraries"},
      {4, "Unit", G::Units, "Units"},
      {5, "Class", G::Classes, "Classes"},
      {6, "Record", G::Records, "Records"},
      {7, "Object", G::Classes, "Classes"},
      {8, "Interface", G::Interfaces, "Interfaces"},
      {9, "Interface", G::Interfaces, "Interfaces"},
      {10, "Helper", G::Helpers, "Helpers"},
      {11, "Helper", G::Helpers, "Helpers"},
      {12, "Enumeration", G::Enumerations, "Enumerations"},
      {13, "Delegate", G::Delegates, "Delegates"},
      {14, "Type", G::Types, "Types"},
      {15, "Variable", G::Variables, "Variables"},
      {16, "Constant", G::Constants, "Constants"},
      {17, "Resource String", G::Constants, "Constants"},
      {18, "Method", G::Routines, "Routines"},
      {19, "EnumMember", G::Constants, "Constants"},
      {20, "Field", G::Fields, "Fields"},
      {21, "Constructor", G::Constructors, "Constructors"},
      {22, "Destructor", G::Constructors, "Constructors"},
      {23, "Class Constructor", G::Constructors, "Constructors"},
      {24, "Class Destructor", G::Constructors, "Constructors"},
      {25, "Method", G::Methods, "Methods"},
      {26, "Operator", G::Operators, "Operators"},
      {27, "Operator", G::Operators, "Operators"},
      {28, "Property", G::Properties, "Properties"},
      {29, "Event", G::Events, "Events"},
      {30, "Label", G::Labels, "Labels"},
  };
  // A new kind without a row stops the build; the rows number 31, for kinds 0 to 30.
  static_assert(std::size(rows) == kDocKindCount);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    const auto kind = static_cast<DocKind>(r.kind);
    EXPECT_EQ(doc_kind_name(kind), r.name);
    EXPECT_EQ(doc_kind_group(kind), r.group);
    EXPECT_EQ(member_group_title(doc_kind_group(kind)), r.title);
  }
  // Kinds 18 and 25 are both named Method, and 26 and 27 agree in name and group, so the table
  // alone cannot tell which enumerator holds which number.
  EXPECT_EQ(static_cast<int>(DocKind::Routine), 18);
  EXPECT_EQ(static_cast<int>(DocKind::Method), 25);
  EXPECT_EQ(static_cast<int>(DocKind::ConversionOperator), 26);
}

TEST(DocKindTest, GroupTitlesInListingOrder) {
  const std::string_view titles[] = {
      "Packages", "Units",     "Members",      "Classes",    "Records",     "Interfaces", "Enumerations",
      "Delegates", "Types",    "Helpers",      "Variables",  "Constants",   "Routines",   "Constructors",
      "Properties", "Methods", "Conversions",  "Operators",  "Events",      "Fields",     "Labels",
      "Applications", "Libraries",
  };
  // The position in the table is the enumerator's value, from 0 for Packages to 22 for Libraries,
  // so an inserted group shifts the titles after it.
  static_assert(std::size(titles) == kMemberGroupCount);
  for (int i = 0; i < kMemberGroupCount; ++i)
    EXPECT_EQ(member_group_title(static_cast<MemberGroupKind>(i)), titles[i]) << i;
  // No kind is listed under Members or Conversions.
  for (int k = 0; k < kDocKindCount; ++k) {
    // Both groups still have a title, at 2 and 16; even ConversionOperator goes to Operators.
    const MemberGroupKind g = doc_kind_group(static_cast<DocKind>(k));
    EXPECT_NE(g, MemberGroupKind::Members);
    EXPECT_NE(g, MemberGroupKind::Conversions);
  }
}

}  // namespace
}  // namespace korvex::analysis
