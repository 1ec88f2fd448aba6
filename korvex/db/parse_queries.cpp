#include "korvex/db/parse_queries.h"

#include <fmt/format.h>

#include "korvex/db/input_ops.h"
#include "korvex/db/project_model.h"
#include "korvex/db/queries.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/engine/unwind.h"
#include "korvex/options/compiler_options_format.h"
#include "support/core/id_format.h"
#include "support/log/log.h"

namespace korvex::db {

using engine::Query;

namespace {
constexpr std::string_view kParseQueriesLog = "korvex_db";

uint32_t index_of(uint32_t id) { return id - 1; }

std::string kibitz_result_debug(const KibitzResult& r) {
  return fmt::format("KibitzResult {{ mode: {}, unit: {}, scopes: {}, current_scope: {} }}",
                     kibitz_mode_name(static_cast<KibitzMode>(r.mode)), r.unit, r.scopes.size(), r.current_scope);
}

// Ends a parse that stopped early: a code-insight stop becomes the
// KibitzResult payload, anything else unwinds on unchanged.
[[noreturn]] void abort_parse(UnitParse& parse, const ParseStop& stop) {
  if (const KibitzMode* mode = std::get_if<KibitzMode>(&stop.payload)) {
    support::log::debug(kParseQueriesLog, "Parser terminated at location: {} current: {}", parse.current_location(),
                        parse.current_token());
    KibitzResult result = parse.finish_kibitz(*mode);
    support::log::debug(kParseQueriesLog, "{}", kibitz_result_debug(result));
    throw result;
  }
  // A thread that yields the parse to take other work first is no failure.
  if (engine::Yielded::unwinding()) stop.rethrow();
  support::log::error(kParseQueriesLog, "Parser panic location: {} current: {}", parse.current_location(),
                      parse.current_token());
  stop.rethrow();
}

// The unit record of a key with its symbol and type; System gets the
// built-ins before its source (if any) is analysed.
Unit create_unit_record(RootDatabase& db, FrontEnd& fe, UnitInfo info) {
  const wisp::WispText& name = unit_info::name(db, info);
  const types::Sym sym = fe.new_unit_symbol(db, sym_name::intern(db, name));
  UnitData data;
  data.decl_id = sym;
  data.info = info;
  const Unit unit = unit::create(db, std::move(data));
  specify_unit_ty(db, unit, fe.new_unit_type(db, sym, unit, true));
  if (is_system_name(name.view())) fe.register_builtins(db, env_options::version(db), env_options::platform(db), unit);
  return unit;
}

bool special_type_declared(size_t index, env::CompilerVersion v) {
  if (index == 7) return v >= env::CompilerVersion::Delphi2007;
  if (index == 8) return v >= env::CompilerVersion::Delphi2010;
  return true;
}

source::SourceMap source_map_of(SourceFile file, size_t main_len) {
  auto map = source::SourceMap::create(file, main_len);
  // Texts are capped below 2 GiB when read.
  if (!map) support::panic(map.error().message());
  return std::move(*map);
}

source::SourceMap fresh_source_map(RootDatabase& db, SourceFile file) {
  return source_map_of(file, source_file::text(db, file).size());
}

// Optional syntax trees compare as their events.

}  // namespace

bool operator==(const ParseOutput& a, const ParseOutput& b) {
  const bool saved_equal = a.saved == b.saved || (a.saved && b.saved && a.saved->equals(*b.saved));
  return saved_equal && source_maps_equal(a.source_map, b.source_map) && a.options == b.options &&
         a.project_info == b.project_info && a.mode == b.mode;
}

void ParseStop::rethrow() const {
  if (const auto* panic = std::get_if<support::Panic>(&payload)) throw *panic;
  if (const auto* ex = std::get_if<std::exception_ptr>(&payload)) std::rethrow_exception(*ex);
  support::panic("a code-insight stop cannot be thrown on as it is");
}

std::string project_info_debug(const ProjectInfo& info) {
  std::string out = "ProjectInfo { required: [";
  for (size_t i = 0; i < info.required.size(); ++i) {
    if (i) out += ", ";
    out += options::debug_quoted(info.required[i].view());
  }
  out += "], main_uses: {";
  for (size_t i = 0; i < info.main_uses.size(); ++i) {
    if (i) out += ", ";
    const auto& e = info.main_uses[i];
    out += options::debug_quoted(e.key.view());
    out += ": ";
    out += e.value ? fmt::format("Some({})", options::debug_quoted(*e.value)) : std::string("None");
  }
  return out + "} }";
}

types::Ty unit_ty(RootDatabase& db, Unit unit) { return fetch_Unit_ty(db, unit); }

void specify_unit_ty(RootDatabase& db, Unit unit, types::Ty ty) { specify_Unit_ty(db, unit, ty); }

const types::SpecialTypes& unit_special_types(RootDatabase& db, Unit unit) { return fetch_Unit_special_types(db, unit); }

void specify_unit_special_types(RootDatabase& db, Unit unit, types::SpecialTypes types) {
  specify_Unit_special_types(db, unit, types);
}

const ParseOutput& parse_state(RootDatabase& db, Unit unit) { return fetch_parse_state(db, unit); }

const std::optional<syntax::SyntaxTree>& syntax_tree(RootDatabase& db, UnitModule module) {
  return fetch_syntax_tree(db, module);
}

Unit unit_of(RootDatabase& db, UnitInfo info) { return fetch_unit(db, info); }

namespace {

// Whether a head parsed over a guessed head text ended inside it: at or
// before the guessed `implementation`, or in an included text. Past it the
// parse met the guess's end, which the whole text does not have.
bool head_ended_inside(const ParseOutput& out, size_t guessed_len) {
  const std::optional<source::SourcePos> start = out.saved ? out.saved->body_start() : std::nullopt;
  if (!start || !out.source_map) return false;
  const std::optional<source::FileOffset> at = out.source_map->try_resolve(*start);
  if (!at) return false;
  return at->file != out.source_map->main_file() || at->offset < guessed_len;
}

// The head of a source unit parsed in `mode` into a fresh unit record, its
// end state assigned to parse_state. Throws the KibitzResult of a cursor
// it meets. An ordinary unit head reads only the file's head text when
// there is one, so that an edit after it does not parse the head again (nor
// anything that used it); a guess the parse passed is parsed again over
// the whole text.
Unit parse_head(RootDatabase& db, const UnitInfo& info, const UnitOrigin& origin, const ParseMode& mode) {
  FrontEnd& fe = db.front_end();
  const std::string& path = source_file::path(db, origin.file);
  support::log::debug(kParseQueriesLog, "Parsing {} '{}' ({}) from path '{}'", unit_kind_name(origin.source_kind),
                      unit_info::name(db, info).view(), index_of(info.value), path);
  const std::optional<std::string>* head_text = nullptr;
  if (origin.source_kind == UnitKind::Unit && std::holds_alternative<NormalParse>(mode))
    if (const std::optional<std::string>& h = source_file::head_text(db, origin.file)) head_text = &h;
  for (;;) {
    std::optional<std::string_view> main_text;
    if (head_text) main_text = **head_text;
    source::SourceMap map =
        main_text ? source_map_of(origin.file, main_text->size()) : fresh_source_map(db, origin.file);
    options::CompilerOptions opts = package_options(db, unit_info::package(db, info)).clone();
    const Unit unit = create_unit_record(db, fe, info);
    std::unique_ptr<UnitParse> parse = fe.new_parse(
        db, ParseRequest{unit, info, origin.source_kind, 0, std::move(map), std::move(opts), mode, main_text});
    std::optional<ParseStop> stop = parse->parse_catching_panics();
    if (stop && main_text && std::holds_alternative<support::Panic>(stop->payload)) {
      head_text = nullptr;
      continue;
    }
    if (stop) abort_parse(*parse, *stop);
    ParseOutput out = parse->finish();
    if (main_text && !head_ended_inside(out, main_text->size())) {
      // The records of this try stay with the query's outputs until it runs again.
      support::log::debug(kParseQueriesLog, "The head of '{}' ends past its guessed end: parsing the whole text",
                          unit_info::name(db, info).view());
      head_text = nullptr;
      continue;
    }
    out.mode = mode;
    unit::shrink_to_fit(db, unit);
    unit::specify_source_map(db, unit, out.source_map);
    specify_parse_state(db, unit, std::move(out));
    return unit;
  }
}

// The body of a source unit resumed from its head's end state, parsed in
// `mode` into a fresh implementation unit. Throws the KibitzResult of a
// cursor it meets.
UnitModule parse_body(RootDatabase& db, Unit unit, const UnitInfo& info, const UnitOrigin& origin,
                      const ParseOutput& head, const ParseMode& mode) {
  support::log::info(kParseQueriesLog, "Parsing unit impl '{}' ({})", unit_info::name(db, info).view(), index_of(unit.value));
  if (!head.source_map) support::panic("Parse state without a source map");
  FrontEnd& fe = db.front_end();

  const UnitData& intf = unit::fields(db, unit);
  UnitData data;
  data.decl_id = intf.decl_id;
  data.info = intf.info;
  data.shared_symtable = intf.shared_symtable;
  data.doc_comments = intf.doc_comments;
  data.decl_texts = intf.decl_texts;
  data.loc = intf.loc;
  const Unit impl = unit::create(db, std::move(data));
  unit::specify_intf(db, impl, unit);
  specify_unit_ty(db, impl, fe.new_unit_type(db, intf.decl_id, impl, false));

  std::unique_ptr<UnitParse> parse = fe.resume_parse(
      db, ParseRequest{impl, info, origin.source_kind, 1, *head.source_map, head.options.clone(), mode, std::nullopt}, head);
  auto result = parse->parse_implementation_catching_panics();
  if (const ParseStop* stop = std::get_if<ParseStop>(&result)) abort_parse(*parse, *stop);
  std::optional<syntax::SyntaxTree> tree = std::move(std::get<0>(result));
  unit::specify_source_map(db, impl, parse->finish_implementation());
  unit::shrink_to_fit(db, impl);
  const UnitModule module = unit_module::create(db, impl);
  specify_syntax_tree(db, module, std::move(tree));
  return module;
}

// Whether the cursor lies surely past a unit's head, so that the body may
// resume from the ordinary head: in the main file after the head's last
// token, or in an included file the head did not include. Anything else
// (an unknown end, a head ending inside an included file) says no.
bool cursor_past_head(const UnitOrigin& origin, const ParseOutput& head, source::FileOffset cursor) {
  if (origin.source_kind != UnitKind::Unit || !head.saved || !head.source_map) return false;
  const std::optional<source::SourcePos> start = head.saved->body_start();
  if (!start) return false;
  const std::optional<source::FileOffset> end = head.source_map->try_resolve(*start);
  const SourceFile main = head.source_map->main_file();
  if (!end || end->file != main) return false;
  if (cursor.file == main) return cursor.offset > end->offset;
  for (const source::IncludeSpan& span : head.source_map->includes())
    if (span.file == cursor.file) return false;
  return true;
}

}  // namespace

Unit unit_body(RootDatabase& db, const UnitInfo& info) {
  const UnitOrigin origin = unit_info::origin(db, info);
  if (origin.tag == UnitOrigin::Compiled) support::panic("not yet implemented: unit_symbol for compiled unit");
  if (origin.tag == UnitOrigin::Unresolved) {
    FrontEnd& fe = db.front_end();
    const Unit unit = create_unit_record(db, fe, info);
    if (is_system_name(unit_info::name(db, info).view())) {
      const env::CompilerVersion version = env_options::version(db);
      const types::Sym unit_sym = unit::decl_id(db, unit);
      const types::Ty owner = unit_ty(db, unit);
      types::SpecialTypes special{};
      for (size_t i = 0; i < std::size(kSpecialTypeNames); ++i)
        if (special_type_declared(i, version))
          special[i] = fe.declare_special_type(db, unit, unit_sym, owner, kSpecialTypeNames[i]);
      specify_unit_special_types(db, unit, special);
    }
    return unit;
  }
  return parse_head(db, info, origin, unit_parse_mode(db, info));
}

UnitModule module_of(RootDatabase& db, Unit unit) { return fetch_unit_module(db, unit); }

UnitModule unit_module_body(RootDatabase& db, const Unit& unit) {
  const UnitInfo info = unit::info(db, unit);
  const UnitOrigin origin = unit_info::origin(db, info);
  if (origin.tag == UnitOrigin::Compiled) support::panic("not yet implemented: unit_module for compiled unit");
  if (origin.tag == UnitOrigin::Unresolved) return unit_module::create(db, unit);
  const ParseOutput& head = parse_state(db, unit);
  return parse_body(db, unit, info, origin, head, head.mode);
}

UnitModule cursor_parse(RootDatabase& db, UnitInfo info) { return fetch_cursor_parse(db, info); }

UnitModule cursor_parse_body(RootDatabase& db, const UnitInfo& info) {
  const std::optional<Kibitz>& cursor = db.cursor();
  if (!cursor || cursor->unit != info) return UnitModule();
  const UnitOrigin origin = unit_info::origin(db, info);
  if (origin.tag != UnitOrigin::Source) return UnitModule();
  const ParseMode mode = KibitzParse{cursor->mode, cursor->pos};
  // A cursor in the body reads the declarations of the ordinary head, the
  // same records every other unit sees; only the body is parsed again.
  const Unit ordinary = unit_of(db, info);
  const ParseOutput& head = parse_state(db, ordinary);
  if (cursor_past_head(origin, head, cursor->pos)) return parse_body(db, ordinary, info, origin, head, mode);
  const Unit own = parse_head(db, info, origin, mode);
  return parse_body(db, own, info, origin, parse_state(db, own), mode);
}

UnitModule unit_module_of(RootDatabase& db, UnitInfo info) { return module_of(db, unit_of(db, info)); }

UnitModule resolve_project_unit(RootDatabase& db, Project project, SourceFile file) {
  return unit_module_of(db, resolve_project_file(db, project, file));
}

const ProjectInfo& parse_project_info(RootDatabase& db, UnitInfo info) { return fetch_parse_project_info(db, info); }

ProjectInfo parse_project_info_body(RootDatabase& db, const UnitInfo& info) {
  const SourceFile file = unit_info::source_file(db, info);
  const UnitKind kind = unit_info::origin(db, info).source_kind;
  support::log::debug(kParseQueriesLog, "Parsing project info: {} '{}'", unit_kind_name(kind),
                      unit_info::name(db, info).view());
  source::SourceMap map = fresh_source_map(db, file);
  options::CompilerOptions opts = package_options(db, unit_info::package(db, info)).clone();
  FrontEnd& fe = db.front_end();
  const Unit unit = create_unit_record(db, fe, info);
  // Never a code-insight parse and never a tree: opening the file changes nothing.
  const ParseMode mode = NormalParse{false, true, db.default_parse_flag()};
  std::unique_ptr<UnitParse> parse =
      fe.new_parse(db, ParseRequest{unit, info, kind, 0, std::move(map), std::move(opts), mode, std::nullopt});
  parse->parse_source_file();
  ProjectInfo project_info = std::move(parse->finish().project_info);
  support::log::debug(kParseQueriesLog, "{}", project_info_debug(project_info));
  return project_info;
}

}  // namespace korvex::db
