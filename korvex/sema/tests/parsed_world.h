#pragma once
// A world of units whose fixture sources are read by the real parser with
// the production analyser binding behind it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvex/parser/entry.h"
#include "korvex/parser/parser.h"
#include "korvex/sema/parser_sema.h"
#include "korvex/sema/tests/driver.h"

namespace korvex::sema::testing {

struct ParsedWorld : World {
  ParsedWorld() { register_system_builtins(); }

  ParserSema* analyser = nullptr;  // owned by the parser
  std::optional<parser::Parser> parser;

  Sema& sema() { return analyser->analyser(); }

  // The head pass; none when it completed, else the payload that ended it.
  std::optional<parser::ParsePayload> parse_head(types::Unit unit, const std::string& path, const std::string& text,
                                                 parser::SourceKind kind,
                                                 parser::ParseMode mode = parser::ParseMode::normal(false)) {
    source::SourceFile f = file(path, text);
    auto s = std::make_unique<ParserSema>(
        Sema(db, units, unit, false, *source::SourceMap::create(f, text.size()), {}));
    analyser = s.get();
    if (mode.is_kibitz()) mode.kibitz.unit = f;
    parser.reset();
    parser.emplace(std::move(s), mode);
    return parser::parse_catching_panics(*parser, kind);
  }
  // A code-insight parse whose cursor is where `text` holds "|" (removed).
  std::optional<parser::ParsePayload> parse_at_cursor(types::Unit unit, const std::string& path, std::string text,
                                                      parser::SourceKind kind, parser::KibitzMode mode) {
    const size_t at = text.find('|');
    text.erase(at, 1);
    return parse_head(unit, path, text, kind,
                      parser::ParseMode::code_insight(parser::Kibitz{mode, {}, static_cast<uint32_t>(at)}));
  }
  // The body pass in a second analyser that receives the head's state.
  parser::ImplResult parse_body(types::Unit body_unit, bool implementation, parser::SourceKind kind) {
    parser::ParseOutput saved = std::move(*parser).finish();
    auto* head = dynamic_cast<AnalyserOutput*>(saved.sema.get());
    EXPECT_NE(head, nullptr);
    SemaOutput& out = head->output;
    Sema body(db, units, body_unit, implementation, out.source_map, {});
    body.replace_pending_bodies(std::move(out.pending_bodies));
    body.replace_main_units(std::move(out.required_packages), std::move(out.main_units));
    body.replace_kibitz_context(std::move(out.kibitz));
    auto s = std::make_unique<ParserSema>(std::move(body));
    analyser = s.get();
    parser.reset();
    parser.emplace(parser::Parser::new_for_implementation(std::move(s), std::move(saved)));
    return parser::parse_implementation_catching_panics(*parser, kind);
  }
  std::vector<std::string> used(types::Unit u) {
    std::vector<std::string> out;
    for (UnitRef r : units.used_units(u)) out.emplace_back(units.unit_ref_name(r));
    return out;
  }
  // A symbol of the unit's own table.
  Sym own(types::Unit u, const std::string& name, uint8_t arity = 0) { return units.unit_table(u).lookup(name, arity); }
};

}  // namespace korvex::sema::testing
