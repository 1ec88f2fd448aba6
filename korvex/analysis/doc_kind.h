#pragma once
// Documentation kinds and member groups: the kind of every documented item,
// its display name (page titles, the "type" of the API XML) and the group
// its members are listed under. Groups are listed in ascending value order.

#include <cstdint>
#include <string_view>

namespace korvex::analysis {

enum class DocKind : std::uint8_t {
  ProjectGroup,
  Package,
  Application,
  Library,
  Unit,
  Class,
  Record,
  Object,
  Interface,
  DispInterface,
  ClassHelper,
  RecordHelper,
  Enumeration,
  Delegate,  // procedural types and method references
  Type,
  Variable,
  Constant,
  ResourceString,
  Routine,  // a stand-alone routine
  EnumMember,
  Field,
  Constructor,
  Destructor,
  ClassConstructor,
  ClassDestructor,
  Method,  // a routine of a type
  ConversionOperator,  // Implicit, Explicit
  Operator,
  Property,
  Event,
  Label,
};
inline constexpr int kDocKindCount = 31;

enum class MemberGroupKind : std::uint8_t {
  Packages,
  Units,
  Members,
  Classes,
  Records,
  Interfaces,
  Enumerations,
  Delegates,
  Types,
  Helpers,
  Variables,
  Constants,
  Routines,
  Constructors,
  Properties,
  Methods,
  Conversions,
  Operators,
  Events,
  Fields,
  Labels,
  // Projects that are not packages, on the start page after the packages.
  Applications,
  Libraries,
};
inline constexpr int kMemberGroupCount = 23;
// The same groups under the name the code-insight layer uses.
using DocGroup = MemberGroupKind;

// "Class", "Resource String", ...; both interface kinds show "Interface".
std::string_view doc_kind_name(DocKind kind);
MemberGroupKind doc_kind_group(DocKind kind);
// "Packages", "Constructors", ...
std::string_view member_group_title(MemberGroupKind group);

}  // namespace korvex::analysis
