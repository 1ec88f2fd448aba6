/*
 * Sets up the analyser state of one unit, answers the parser's questions from it and hands the
 * results over. The constructor pushes the unit scope; the System unit, its built-in types and the
 * special types are looked up on first use and cached. Source positions pass through source_map_
 * to a file and offset before text or lines are read. finish and into_kibitz_result move the
 * members out, so either one must be the last call.
 */
#include "korvex/sema/sema.h"

#include <fmt/format.h>

#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "support/error/panic.h"
#include "support/log/log.h"

namespace korvex::sema {

using types::Sym;
using types::Ty;

std::string DescribedLocation::display() const { return fmt::format("{}:{}:{}", path, line + 1, column + 1); }

Sema::Sema(types::Db& db, UnitServices& units, types::Unit unit, bool implementation, source::SourceMap source_map,
           options::CompilerOptions options)
    : db_(db),
      units_(units),
      source_map_(std::move(source_map)),
      options_(std::move(options)),
      unit_(unit),
      implementation_(implementation) {
  scopes_.reserve(16);
  scopes_.emplace_back(types::sema_scope::Unit{unit, {}, types::HelperMap{unit, {}, std::nullopt}});
  // Set in the body because this member is declared before unit_, which is_system_unit reads: an
  // initializer would run before unit_ had its value.
  special_names_active_ = !implementation && is_system_unit();
}

bool Sema::is_system_unit() const { return support::names_equal(units_.unit_name(unit_), "System"); }

types::Unit Sema::system_unit() {
  // A separate flag marks the answer as known, so a System unit that was not found is not searched
  // for again.
  if (!system_unit_known_) {
    if (is_system_unit()) {
      types::Unit intf = units_.unit_intf(unit_);
      system_unit_ = intf ? intf : unit_;
    } else {
      system_unit_ = units_.unit(units_.resolve_unit("System", units_.unit_package(unit_)));
    }
    system_unit_known_ = true;
  }
  return system_unit_;
}

const BuiltinTypes& Sema::builtins() {
  if (!builtins_) {
    // Used when there is no System unit, so that a null builtins_ keeps meaning "not fetched yet".
    static const BuiltinTypes kNone{};
    types::Unit sys = system_unit();
    builtins_ = sys ? &units_.unit_builtin_types(sys) : &kNone;
  }
  return *builtins_;
}

void Sema::note_special_type(Sym sym, Ty ty) {
  if (!special_names_active_ || !sym) return;
  std::string_view name = types::sym::name_text(db_, sym).view();
  for (uint8_t kind = 0; kind < 9; ++kind) {
    if (!support::names_equal(name, types::special_type_name(kind))) continue;
    types::sym::add_flags(db_, sym, types::sym_flag::kSpecialType);
    special_types_[kind] = ty;
    return;
  }
}

void Sema::replace_main_units(std::vector<wisp::WispText> required_packages, MainUnits main_units) {
  required_packages_ = std::move(required_packages);
  main_units_ = std::move(main_units);
}

SemaOutput Sema::finish() && {
  // Must come before special_types_ is cleared; placeholders cached by special_type are handed
  // over too.
  if (special_names_active_) units_.specify_unit_special_types(unit_, special_types_);
  SemaOutput out{std::move(required_packages_), std::move(main_units_), std::move(source_map_),
                 std::move(options_),           std::move(kibitz_),     std::move(pending_bodies_)};
  scopes_.clear();
  type_sections_ = TypeSections();
  special_types_.clear();
  return out;
}

KibitzResult Sema::into_kibitz_result(KibitzMode mode) && {
  if (scopes_.empty() || scopes_.size() - 1 > kMaxScopeIndex) support::panic(std::string(kMaxValueAssert));
  units_.specify_unit_source_map(unit_, std::move(source_map_));
  KibitzResult r;
  r.mode = mode;
  r.unit = unit_;
  // Read before the stack is moved away. This is the topmost scope, transparent or not, and so can
  // differ from current_scope_.
  r.current_scope = static_cast<uint32_t>(scopes_.size());
  r.scopes = std::move(scopes_);
  // A namespace of a dotted unit name stands for the unit it names.
  if (const Sym at = kibitz_.sym; at && std::holds_alternative<types::sym_kind::Namespace>(types::sym::kind(db_, at)))
    if (const Ty ns = types::sym::ty(db_, at))
      if (const UnitRef ref = units_.namespace_unit(ns))
        if (const Sym decl = unit_decl_of(ref)) kibitz_.sym = decl;
  r.context = std::move(kibitz_);
  return r;
}

void Sema::follow_cursor_namespace(Ty qualifier, Sym found) {
  const Sym at = kibitz_.sym;
  if (!at || !found || !qualifier || types::ty::declaring_sym(db_, qualifier) != at) return;
  if (!std::holds_alternative<types::sym_kind::Namespace>(types::sym::kind(db_, at))) return;
  // With the cursor on Geo in Geo.Units.TMeasure, finding the namespace Units moves it to Units;
  // finding TMeasure, which is no namespace, then leaves it there.
  if (std::holds_alternative<types::sym_kind::Namespace>(types::sym::kind(db_, found))) kibitz_.sym = found;
}

std::string_view Sema::range_view(source::SourcePos start, uint32_t length) {
  source::ResolvedRange r = source_map_.resolve_range(start, length);
  std::string_view text = units_.source_text(r.file);
  // Added in 64 bits so that a 32-bit offset and length cannot wrap. The check is needed because
  // substr would silently shorten a range that runs over the end of the text.
  uint64_t end = uint64_t{r.offset} + r.length;
  if (end > text.size())
    support::panic(fmt::format("range end index {} out of range for slice of length {}", end, text.size()));
  return text.substr(r.offset, r.length);
}

LineColumn Sema::line_col(source::SourcePos pos) {
  source::FileOffset at = source_map_.resolve(pos);
  source::LineCol lc = units_.line_map(at.file).line_col(at.offset);
  return LineColumn{at.file, lc.line, lc.col};
}

DescribedLocation Sema::describe_location(source::SourcePos pos) {
  LineColumn lc = line_col(pos);
  return DescribedLocation{units_.file_path(lc.file), lc.line, lc.column};
}

source::SourceFile Sema::resolve_include(std::string_view name, source::SourceFile base) {
  return units_.resolve_include(unit_, name, base);
}

void Sema::report_error(source::SourcePos start, uint32_t length, const syntax::DiagnosticKind& kind) {
  // Counted before the log check, so diagnostic_count does not depend on the log level.
  ++diagnostics_;
  // Placing and formatting is the costly part, and the log is its only reader.
  if (!support::log::enabled(syntax::kDiagnosticLogTarget, support::log::Level::Info)) return;
  source::ResolvedRange r = source_map_.resolve_range(start, length);
  syntax::Diagnostic d = syntax::format_diagnostic_message(kind, syntax::locate(r, units_.line_map(r.file)));
  syntax::log_diagnostic(d, units_.file_path(r.file));
}

// Looks in the cache, then in the System unit's declared types, and last makes a placeholder that
// holds Error data. The outcome is cached, so repeated requests do not create a second
// placeholder.
Ty Sema::special_type(uint8_t kind) {
  if (auto it = special_types_.find(kind); it != special_types_.end()) return it->second;
  // A project whose System unit cannot be found gets placeholders too.
  if (types::Unit sys = is_system_unit() ? types::Unit() : system_unit()) {
    const SpecialTypes& declared = units_.unit_special_types(sys);
    if (auto it = declared.find(kind); it != declared.end()) {
      special_types_.emplace(kind, it->second);
      return it->second;
    }
  }
  // The System unit itself, or a kind it does not declare: a placeholder.
  using namespace types::sym_flag;
  Sym s = types::sym::create(db_, types::sym_name::create(db_, types::special_type_name(kind)),
                             types::sym_kind::Type{}, types::Visibility::Public,
                             kInterface | kSpecialType | kSystemCreated, Ty(), units_.unit_decl(unit_));
  Ty t = types::ty::create(db_, s, types::ty_data::Error{}, units_.unit_ty(unit_));
  types::sym::set_ty(db_, s, t);
  special_types_.emplace(kind, t);
  return t;
}

bool Sema::in_local_scope() const {
  if (scopes_.empty() || scopes_.size() - 1 > kMaxScopeIndex) support::panic(std::string(kMaxValueAssert));
  // Looks at the top of the stack, not at current_scope_: a WithTypeParams scope opened on a
  // routine scope gives false.
  return std::holds_alternative<types::sema_scope::Local>(scopes_.back());
}

namespace {

// The type whose declaring symbol a code-insight "type definition" goes to.
Ty navigation_type(types::Db& db, Sym s) {
  const types::SymKind& k = types::sym::kind(db, s);
  // A method stands for the type it returns, not for its own procedure type; without a signature
  // it yields no type.
  if (types::kind_is_method(k)) {
    types::ProcDef p = types::sym::signature_proc_def(db, s);
    return p ? types::ty::resolve_generic_instance(db, types::proc_def::result_ty(db, p)) : Ty();
  }
  return types::ty::resolve_generic_instance(db, types::sym::ty(db, s));
}

Sym kibitz_target(types::Db& db, Sym s) {
  const types::SymKind& k = types::sym::kind(db, s);
  if (types::kind_is_property(k) && (types::sym::flags(db, s) & types::sym_flag::kOverride)) {
    // Follow the overridden members to the last one; ids only go back, so
    // a bounded walk cannot loop.
    for (size_t guard = 0; guard < 4096; ++guard) {
      Sym next = types::sym::overridden_member(db, s);
      if (!next || next == s) break;
      s = next;
    }
  }
  Ty t = navigation_type(db, s);
  return t ? types::ty::declaring_sym(db, t) : Sym();
}

}  // namespace

// The sema:: qualifier selects the free function above; unqualified, the name would find this
// member instead.
Sym Sema::kibitz_target(Sym sym) { return sym ? sema::kibitz_target(db_, sym) : Sym(); }

// Tells whether the cursor's symbol is complete enough to stop at. A type must be finished, a
// method must not be waiting in pending_bodies_, and symbols of other kinds give false.
bool Sema::kibitz_stop_at(Sym sym, KibitzMode mode) {
  if (!sym || sym != kibitz_.sym) return false;
  if (mode == KibitzMode::TypeDefinition) {
    sym = kibitz_target(sym);
    // The target takes the symbol's place, so later calls compare with the target. When there is
    // none, the cursor symbol is cleared and later calls return false until it is set again.
    kibitz_.sym = sym;
    if (!sym) return false;
  }
  const types::SymKind& k = types::sym::kind(db_, sym);
  if (types::kind_is_type(k)) {
    // A structured type a later declaration of its section may still complete.
    if (type_sections_.type_section_has_sym(sym)) return false;
    Ty own = types::sym::ty(db_, sym);
    // current_scope_ counts from 1, so the walk starts at the current scope's index. With Unit,
    // Object A, Object B and id 3 it checks B, then A, then stops at the unit with true; if the
    // symbol is A or B itself the answer is false, since that type's scope is still open.
    for (size_t i = current_scope_; i-- > 0;) {
      const types::SemaScope& sc = scopes_[i];
      if (std::holds_alternative<types::sema_scope::WithTypeParams>(sc)) continue;
      if (auto* o = std::get_if<types::sema_scope::Object>(&sc)) {
        if (o->ty == own) return false;
        continue;
      }
      return true;
    }
    return true;
  }
  if (types::kind_is_method(k)) return !pending_bodies_.contains(sym.value);
  return false;
}

}  // namespace korvex::sema
