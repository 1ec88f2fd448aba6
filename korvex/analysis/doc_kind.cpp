/*
 * Maps documentation kinds and member groups to their display texts through two constant tables. A
 * kind's value picks a row that holds its name and the group it is listed under; the group's value
 * in turn picks a title. A value outside its table ends in a panic rather than a read past the
 * end, and the returned views point at string literals, so they stay valid for the whole run.
 */
#include "korvex/analysis/doc_kind.h"

#include <string>

#include "support/error/panic.h"

namespace korvex::analysis {

namespace {

struct KindRow {
  std::string_view name;
  MemberGroupKind group;
};

using G = MemberGroupKind;
// Rows are found by position, so they must follow the order of DocKind. The assert below catches a
// missing row but not two swapped ones. Names may repeat: rows 18 (Routine) and 25 (Method) both
// show "Method" and differ only in their group.
constexpr KindRow kKinds[] = {
    {"ProjectGroup", G::Packages},
    {"Package", G::Packages},
    {"Application", G::Applications},
    {"Library", G::Libraries},
    {"Unit", G::Units},
    {"Class", G::Classes},
    {"Record", G::Records},
    {"Object", G::Classes},
    {"Interface", G::Interfaces},
    {"Interface", G::Interfaces},
    {"Helper", G::Helpers},
    {"Helper", G::Helpers},
    {"Enumeration", G::Enumerations},
    {"Delegate", G::Delegates},
    {"Type", G::Types},
    {"Variable", G::Variables},
    {"Constant", G::Constants},
    {"Resource String", G::Constants},
    {"Method", G::Routines},
    {"EnumMember", G::Constants},
    {"Field", G::Fields},
    {"Constructor", G::Constructors},
    {"Destructor", G::Constructors},
    {"Class Constructor", G::Constructors},
    {"Class Destructor", G::Constructors},
    {"Method", G::Methods},
    {"Operator", G::Operators},
    {"Operator", G::Operators},
    {"Property", G::Properties},
    {"Event", G::Events},
    {"Label", G::Labels},
};
static_assert(std::size(kKinds) == kDocKindCount);

// Indexed by the value of MemberGroupKind, so a new group needs its title at the same position.
constexpr std::string_view kGroupTitles[] = {
    "Packages",  "Units",     "Members",   "Classes",      "Records",    "Interfaces",
    "Enumerations", "Delegates", "Types",  "Helpers",      "Variables",  "Constants",
    "Routines",  "Constructors", "Properties", "Methods",  "Conversions", "Operators",
    "Events",    "Fields",    "Labels",    "Applications", "Libraries",
};
static_assert(std::size(kGroupTitles) == kMemberGroupCount);

const KindRow& row(DocKind kind) {
  const auto i = static_cast<unsigned>(kind);
  if (i >= std::size(kKinds)) support::panic("documentation kind out of range: " + std::to_string(i));
  return kKinds[i];
}

}  // namespace

std::string_view doc_kind_name(DocKind kind) { return row(kind).name; }

MemberGroupKind doc_kind_group(DocKind kind) { return row(kind).group; }

std::string_view member_group_title(MemberGroupKind group) {
  const auto i = static_cast<unsigned>(group);
  if (i >= std::size(kGroupTitles))
    support::panic("member group out of range: " + std::to_string(i));
  return kGroupTitles[i];
}

}  // namespace korvex::analysis
