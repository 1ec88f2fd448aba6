/*
 * Lets fmt print the record ids as a name and a number. RecordName maps each id tag to its text,
 * and a macro stamps out one fmt::formatter specialisation per tag that reads it. The header uses
 * support::Id and the tags without declaring them, so they must come first; ids.h includes it at
 * its end.
 */
#pragma once
// Debug form of the record ids of this folder: the record's name and the
// id, "Sym(3)". Included by ids.h, so that every place that formats an id
// sees the same form.

#include <fmt/core.h>

#include <string_view>

namespace korvex::types {

// "Sym(3)" and the like: the record's name and its id.
template <class Tag>
struct RecordName;
// The primary template has no definition, so a tag without an entry here cannot be formatted. A
// new id kind needs both an entry here and a line in the macro list below.
template <> struct RecordName<SymIdTag> { static constexpr std::string_view value = "Sym"; };
template <> struct RecordName<TyIdTag> { static constexpr std::string_view value = "Ty"; };
template <> struct RecordName<ObjectDefIdTag> { static constexpr std::string_view value = "ObjectDef"; };
template <> struct RecordName<ProcDefIdTag> { static constexpr std::string_view value = "ProcDef"; };
template <> struct RecordName<EnumDefIdTag> { static constexpr std::string_view value = "EnumDef"; };
template <> struct RecordName<SymNameIdTag> { static constexpr std::string_view value = "SymName"; };
template <> struct RecordName<SymKeyIdTag> { static constexpr std::string_view value = "SymKey"; };
template <> struct RecordName<TypeArgsIdTag> { static constexpr std::string_view value = "TypeArgs"; };
template <> struct RecordName<GenericInstanceIdTag> { static constexpr std::string_view value = "GenericInstance"; };
template <> struct RecordName<UnitIdTag> { static constexpr std::string_view value = "Unit"; };

}  // namespace korvex::types

// Used at global scope because a specialisation of fmt::formatter cannot be declared inside
// korvex::types. Parsing comes from the string_view base; format writes the name and id.value, so
// an id of value 3 under SymIdTag prints as Sym(3).
#define KORVEX_TYPES_ID_FORMATTER(TAG)                                                          \
  template <>                                                                                   \
  struct fmt::formatter<support::Id<korvex::types::TAG>> : fmt::formatter<std::string_view> { \
    template <class Ctx>                                                                        \
    auto format(support::Id<korvex::types::TAG> id, Ctx& ctx) const {                           \
      return fmt::format_to(ctx.out(), "{}({})", korvex::types::RecordName<korvex::types::TAG>::value, id.value); \
    }                                                                                           \
  };
KORVEX_TYPES_ID_FORMATTER(SymIdTag)
KORVEX_TYPES_ID_FORMATTER(TyIdTag)
KORVEX_TYPES_ID_FORMATTER(ObjectDefIdTag)
KORVEX_TYPES_ID_FORMATTER(ProcDefIdTag)
KORVEX_TYPES_ID_FORMATTER(EnumDefIdTag)
KORVEX_TYPES_ID_FORMATTER(SymNameIdTag)
KORVEX_TYPES_ID_FORMATTER(SymKeyIdTag)
KORVEX_TYPES_ID_FORMATTER(TypeArgsIdTag)
KORVEX_TYPES_ID_FORMATTER(GenericInstanceIdTag)
KORVEX_TYPES_ID_FORMATTER(UnitIdTag)
#undef KORVEX_TYPES_ID_FORMATTER
