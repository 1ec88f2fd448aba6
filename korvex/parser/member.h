#pragma once
// Member sections of structured types and the variant part of records.
// The members themselves (fields, methods, properties, nested constant and
// type sections) are read by the declaration grammar through the member
// hook of GrammarHooks.

#include <cstdint>

#include "korvex/source/source_pos.h"
#include "korvex/types/enums.h"

namespace korvex::parser {

class Parser;
struct Attrs;

enum class MemberForm : uint8_t { Method, Property, Fields, ConstSection, TypeSection };

// Field-list modes of the field reader.
namespace field_mode {
inline constexpr uint8_t kPlain = 0;
inline constexpr uint8_t kVar = 1;
inline constexpr uint8_t kClassVar = 2;
inline constexpr uint8_t kClassThreadVar = 3;
inline constexpr uint8_t kVariant = 4;
}  // namespace field_mode

// What the member hook is asked to read. The current token is the member's
// first token after attributes (and after `class`/`var`/`threadvar`, which
// the section reader consumed). Fields: one declaration up to its ";".
struct MemberRequest {
  MemberForm form = MemberForm::Fields;
  types::ObjectKind kind = types::ObjectKind::Class;
  Attrs* attrs = nullptr;
  source::SourcePos class_pos = 0;  // the word `class` of a class member; 0: none
  uint8_t field_mode = field_mode::kPlain;
};

// One visibility section; true when it held a specifier or a member.
bool parse_member_section(Parser& p, types::ObjectKind kind);
// Sections while they are not empty.
void parse_member_sections(Parser& p, types::ObjectKind kind, uint32_t* nonempty = nullptr);
// `case` [tag ":"] type `of` variants.
void parse_variant_part(Parser& p);

// The stand-in member reader until the declaration grammar installs its
// own: it declares fields (types read by the type grammar) and nested
// types, and passes over methods, properties and constants.
void read_member_standin(Parser& p, MemberRequest& request);

}  // namespace korvex::parser
