#pragma once
// Sema: the analyser state of one parse. A database unit query creates it,
// the parser owns it and calls it while it reads the unit, and `finish` (or
// `into_kibitz_result` at the code-insight cursor) consumes it.
//
// A broken contract between parser and analyser (popping the global scope,
// a scope kind that does not fit its type, ...) is a support::Panic with a
// fixed text; the query runner turns it into that unit's failure. Errors in
// the analysed source are logged (information level, target "korvex_sema")
// and never stop the analysis.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvex/options/compiler_options.h"
#include "korvex/sema/builtins.h"
#include "korvex/sema/kibitz.h"
#include "korvex/sema/lookup.h"
#include "korvex/sema/section_record.h"
#include "korvex/sema/type_sections.h"
#include "korvex/sema/unit_services.h"
#include "korvex/source/qualified_ident.h"
#include "korvex/source/source_map.h"
#include "korvex/syntax/diagnostic.h"
#include "korvex/types/db.h"
#include "korvex/types/scopes.h"
#include "support/core/index_map.h"
#include "support/core/name_hash.h"
#include "support/error/error.h"

namespace korvex::sema {

using ScopeId = uint32_t;

// The byte the parser passes when it pushes a scope.
enum class ScopeKind : uint8_t { Object, Enum, WithTypeParams, WithContainer, Routine, Section, With, Block };

// The push argument: kind in bits 0-7, bit 8 set for a finalization
// section, the type in bits 32-63.
constexpr uint64_t scope_word(ScopeKind kind, types::Ty ty = {}, bool finalization = false) {
  return static_cast<uint64_t>(kind) | (finalization ? 0x100u : 0u) | (static_cast<uint64_t>(ty.value) << 32);
}

// A unit named together with a file; the path uses forward slashes.
struct MainUnitEntry {
  std::optional<std::string> path;
  friend bool operator==(const MainUnitEntry&, const MainUnitEntry&) = default;
};
// Keys compare ignoring ASCII case; insertion order is kept.
using MainUnits = support::IndexMap<wisp::WispText, MainUnitEntry, support::NameHash, support::NameEq>;

using PendingBodies = std::unordered_set<uint32_t>;

struct SemaOutput {
  std::vector<wisp::WispText> required_packages;
  MainUnits main_units;
  source::SourceMap source_map;
  options::CompilerOptions options;
  KibitzContext kibitz;
  PendingBodies pending_bodies;
};

struct LineColumn {
  source::SourceFile file;
  uint32_t line = 0;    // from 0
  uint32_t column = 0;  // from 0
};

struct DescribedLocation {
  std::string path;
  uint32_t line = 0;    // from 0
  uint32_t column = 0;  // from 0
  // "path:line:column", both counted from 1.
  std::string display() const;
};

class Sema {
 public:
  Sema(types::Db& db, UnitServices& units, types::Unit unit, bool implementation, source::SourceMap source_map,
       options::CompilerOptions options);
  Sema(Sema&&) = default;
  Sema(const Sema&) = delete;
  Sema& operator=(const Sema&) = delete;

  // --- Unit entry and ending ---
  SemaOutput finish() &&;
  KibitzResult into_kibitz_result(KibitzMode mode) &&;
  void replace_pending_bodies(PendingBodies bodies) { pending_bodies_ = std::move(bodies); }
  void replace_main_units(std::vector<wisp::WispText> required_packages, MainUnits main_units);
  void replace_kibitz_context(KibitzContext kibitz) { kibitz_ = std::move(kibitz); }

  // --- Accessors ---
  KibitzContext& kibitz_context() { return kibitz_; }
  // How many errors this analyser reported about the source so far.
  uint64_t diagnostic_count() const { return diagnostics_; }
  options::CompilerOptions& compiler_options() { return options_; }
  source::SourceFile source_file() const { return source_map_.main_file(); }
  const source::SourceMap& source_map() const { return source_map_; }
  std::string_view source_text(source::SourceFile file) { return units_.source_text(file); }
  // The text of a range of the unit's combined text; a range past the end
  // of its file's text panics.
  std::string_view range_view(source::SourcePos start, uint32_t length);
  std::string range_text(source::SourcePos start, uint32_t length) { return std::string(range_view(start, length)); }
  LineColumn line_col(source::SourcePos pos);
  DescribedLocation describe_location(source::SourcePos pos);
  source::SourceFile resolve_include(std::string_view name, source::SourceFile base);
  std::string include_file_path(source::SourceFile file) { return units_.file_path(file); }
  support::Result<std::string_view> include_file_text(source::SourceFile file) { return units_.include_text(file); }
  support::Result<source::SourcePos> add_include(source::SourceFile file, uint64_t text_len,
                                                 source::SourcePos directive_pos, uint32_t directive_len) {
    return source_map_.add_include(file, text_len, directive_pos, directive_len);
  }
  // Logs the error at information level under "korvex_sema"; never stored.
  void report_error(source::SourcePos start, uint32_t length, const syntax::DiagnosticKind& kind);
  types::Ty special_type(uint8_t kind);
  bool kibitz_stop_at(types::Sym sym, KibitzMode mode);
  // Where a "type definition" request on the symbol goes: the declaring
  // symbol of the type it stands for (0 when none).
  types::Sym kibitz_target(types::Sym sym);
  // The cursor on a namespace of a dotted unit name (Geo in
  // Geo.Units.TMeasure) follows the name into the namespace `found` in it,
  // so that it ends on the unit the whole name gives.
  void follow_cursor_namespace(types::Ty qualifier, types::Sym found);
  bool in_local_scope() const;

  types::Db& db() { return db_; }
  UnitServices& unit_services() { return units_; }
  types::Unit unit() const { return unit_; }
  bool implementation() const { return implementation_; }
  types::Visibility default_visibility() const { return default_visibility_; }
  // The visibility of the members that follow (a visibility section).
  void set_default_visibility(types::Visibility visibility) { default_visibility_ = visibility; }
  // The System unit as seen from this unit (computed once).
  types::Unit system_unit();
  bool analysing_system_interface() const { return special_names_active_; }
  PendingBodies& pending_bodies() { return pending_bodies_; }
  // While the System unit's interface is analysed, a structured type whose
  // name is a special type's is marked and remembered as that special type.
  void note_special_type(types::Sym sym, types::Ty ty);

  // --- Built-in types (of the System unit, fetched once) ---
  // All slots 0 when this project has no System unit.
  const BuiltinTypes& builtins();
  types::Ty builtin(BuiltinSlot slot) { return builtins()[slot]; }
  types::Ty untyped_type() { return builtin(BuiltinSlot::Untyped); }
  types::Ty string_type() { return builtin(BuiltinSlot::String); }
  types::Ty file_type() { return builtin(BuiltinSlot::File); }

  // --- Type sections ---
  TypeSections& type_sections() { return type_sections_; }

  // --- Locations (the unit's location table) ---
  UnitLocTable& loc_table() { return units_.loc_table(unit_); }
  // A declaration's range and its name; returns the record's id.
  source::LocId add_loc(types::Sym sym, source::SourcePos start, source::SourcePos end, source::SourcePos name_start,
                        uint32_t name_len) {
    return loc_table().add_for_key(sym, start, end, name_start, name_len);
  }
  source::LocId add_named_loc(SectionRecord item, source::SourcePos start, uint32_t length) {
    return loc_table().add_with_item(std::move(item), start, start + length, start, length);
  }
  const std::vector<wisp::WispText>& required_packages() const { return required_packages_; }
  const MainUnits& main_units() const { return main_units_; }

  // --- Scope stack ---
  void push_scope(uint64_t word);
  void push_scope(ScopeKind kind, types::Ty ty = {}, bool finalization = false) {
    push_scope(scope_word(kind, ty, finalization));
  }
  void pop_scope();
  void end_scope() { pop_scope(); }
  ScopeId current_scope() const { return current_scope_; }
  uint32_t scope_count() const { return static_cast<uint32_t>(scopes_.size()); }
  // The scope with this id; an id outside the stack panics.
  types::SemaScope& scope(ScopeId id);
  types::Ty current_container();
  // Declares into the scope with this id; returns the previous symbol, 0 when none.
  types::Sym declare_in_scope(ScopeId id, wisp::WispText name, uint8_t arity, types::Sym sym);
  types::Sym declare_in_current_scope(wisp::WispText name, uint8_t arity, types::Sym sym) {
    return declare_in_scope(current_scope_, std::move(name), arity, sym);
  }
  types::Sym lookup_in_current_scope(std::string_view name, uint8_t arity);

  // --- Name lookup ---
  LookupResult lookup(types::Ty qualifier, std::string_view name, uint8_t arity, uint16_t flags);
  uint8_t classify_type_name(std::string_view name);
  // `type_args` are the explicit type arguments (empty when none written);
  // `cursor` marks a name that holds the code-insight cursor.
  types::Ty resolve_type_name(types::Ty qualifier, std::string_view name, bool cursor,
                              const std::vector<types::Ty>& type_args, bool attribute);
  types::Sym lookup_type_sym(types::Ty qualifier, std::string_view name, uint8_t arity, bool attribute);
  types::Sym lookup_member(std::string_view name);
  types::Sym lookup_inherited(std::string_view name);
  // Enumeration form over this stack, from the top.
  void visit_scope_chain(types::Ty qualifier, uint16_t flags, const Collector& collect);

  // --- Uses clauses and unit references ---
  types::Sym declare_main_file_name(uint8_t heading_kind, const source::QualifiedIdent& name, uint32_t doc_start,
                                    uint32_t doc_end);
  void use_implicit_units();
  // 0 when the name is the unit's own.
  UnitRef use_unit(const source::QualifiedIdent& name);
  void add_main_unit(const source::QualifiedIdent& name, std::optional<std::string_view> path);
  void use_main_units();
  void add_required_package(wisp::WispText name) { required_packages_.push_back(std::move(name)); }
  UnitRef use_unit_by_name(std::string_view name);
  void register_used_unit(std::string_view written, UnitRef ref);
  void resolve_uses_clause(std::string_view name, UnitRef ref);

 private:
  SearchContext search_context(std::string_view name, uint8_t arity);
  void recompute_current_scope(size_t removed_position);
  void end_local_level(types::LocalScope& local);
  bool is_system_unit() const;
  types::Sym unit_decl_of(UnitRef ref);

  types::Db& db_;
  UnitServices& units_;
  source::SourceMap source_map_;
  options::CompilerOptions options_;
  std::vector<types::SemaScope> scopes_;
  TypeSections type_sections_;
  std::vector<wisp::WispText> required_packages_;
  MainUnits main_units_;
  KibitzContext kibitz_;
  uint64_t diagnostics_ = 0;
  types::Unit system_unit_;
  bool system_unit_known_ = false;
  const BuiltinTypes* builtins_ = nullptr;
  PendingBodies pending_bodies_;
  SpecialTypes special_types_;
  // Present only while the System unit's interface is analysed.
  bool special_names_active_ = false;
  types::Unit unit_;
  ScopeId current_scope_ = 1;
  bool implementation_ = false;
  types::Visibility default_visibility_ = types::Visibility::Public;
};

}  // namespace korvex::sema
