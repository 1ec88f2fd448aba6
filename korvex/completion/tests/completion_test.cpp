// Completion at real cursors of a small project parsed with the real parser
// and analyser (testdata/insight), and the keyword lists of places the
// parser reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "korvex/completion/candidates.h"
#include "korvex/completion/completion.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/queries.h"
#include "korvex/db/types_db.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/front/database_front_end.h"
#include "korvex/front/db_units.h"
#include "korvex/types/memory_db.h"
#include "korvex/types/sym.h"
#include "fmt/format.h"
#include "support/error/panic.h"

namespace korvex::completion {
namespace {

// Ends in a slash, so a file name can be appended as it is.
const std::string kDir = std::string(LUMENAR_TESTDATA_DIR) + "/insight/";

// A database with the front end installed and one project, Main, whose source is Main.dpr. The
// tests use it either to parse up to a marker in a file or just as a database set to a given
// compiler version.
struct Insight {
  db::RootDatabase db = db::RootDatabase::create(db::DatabaseOptions{});
  db::Project main;

  explicit Insight(env::CompilerVersion version = env::CompilerVersion::Delphi12) {
    front::install_front_end(db);
    db::EnvOptions env;
    env.version = version;
    db::env_options::set(db, env);
    const db::SourceFile dpr = file("Main.dpr");
    main = db::project::create(db, db::ProjectData{"Main", {}, dpr, dpr});
    db::project_group::set_projects(db, {main});
  }
  // The file must exist on disk, since the optional result is dereferenced without a test.
  db::SourceFile file(const std::string& rel) { return *db.intern_existing_file(kDir + rel); }

  // `body`(result, snapshot) at the marker "{@name}" of the file, the cursor
  // on its "{"; none when the parse never reached the cursor.
  template <class F>
  auto at_cursor(const std::string& rel, std::string_view marker, F&& body)
      -> std::optional<std::invoke_result_t<F, db::KibitzResult&, db::RootDatabase&>> {
    // Works in three steps: find the marker's offset, set the cursor there, then parse until the
    // parser throws the record. The first snapshot lives in its own block and is gone before
    // set_kibitz changes the database; the second is taken afterwards, so the parse sees the
    // cursor.
    const db::SourceFile f = file(rel);
    db::UnitInfo info;
    uint32_t pos = 0;
    {
      db::RootDatabase snap = db.snapshot();
      info = db::resolve_project_file(snap, main, f);
      const std::string& text = db::source_file::text(snap, f);
      // The marker "ns" is searched as "{@ns}". Braces enclose a Pascal comment, so markers do not
      // disturb the parse of the file.
      const size_t at = text.find("{@" + std::string(marker) + "}");
      // An EXPECT and not an ASSERT, because ASSERT macros return without a value and this
      // function has a result.
      EXPECT_NE(at, std::string::npos) << marker;
      pos = static_cast<uint32_t>(at);
    }
    // The offset counts bytes from the start of the file and names the brace itself, so the parse
    // stops just before the marker.
    db.set_kibitz(db::Kibitz{db::KibitzMode::Completion, info, {f, pos}});
    std::optional<std::invoke_result_t<F, db::KibitzResult&, db::RootDatabase&>> out;
    {
      db::RootDatabase snap = db.snapshot();
      // The parser reports the cursor by throwing the record. A parse that returns normally never
      // got there and leaves `out` empty.
      try {
        (void)db::cursor_parse(snap, info);
      } catch (db::KibitzResult& result) {
        // The record is caught by non-const reference, so `body` may change it or move from it.
        // The snapshot is still alive here, which lets `body` go on asking the database.
        out = body(result, snap);
      }
    }
    // Clears the cursor so that one database can serve many cases in a row.
    db.set_kibitz(std::nullopt);
    return out;
  }

  // Moves the record into the call, as nothing reads it afterwards.
  std::optional<std::vector<CompletionEntry>> complete(const std::string& rel, std::string_view marker,
                                                       const CompletionOptions& options = {}) {
    return at_cursor(rel, marker, [&](db::KibitzResult& result, db::RootDatabase& snap) {
      return build_completion_entries(std::move(result), snap, options);
    });
  }
};

// The form in which the cases name an entry: a unit "B" reads "B/9" and a namespace "C" reads
// "C/10".
std::string shown(const CompletionEntry& e) { return std::string(e.label.view()) + "/" + std::to_string(e.kind); }

std::vector<std::string> labels(const std::vector<CompletionEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.emplace_back(e.label.view());
  return out;
}

bool has_label(const std::vector<CompletionEntry>& entries, std::string_view label) {
  return std::any_of(entries.begin(), entries.end(), [&](const CompletionEntry& e) { return e.label.view() == label; });
}

// Used in failure messages, to show the whole list beside the entry that was looked for.
std::string dump(const std::vector<CompletionEntry>& entries) {
  std::string out;
  for (const auto& e : entries) out += shown(e) + " ";
  return out;
}

// Unit and namespace names follow every other entry but keywords.
bool units_after_symbols(const std::vector<CompletionEntry>& entries) {
  // One pass with a flag: once a unit or namespace has been met, any later symbol fails the check.
  // Kinds 5, 9, 10 pass, while 5, 9, 5 fail at the third entry.
  bool unit_seen = false;
  for (const auto& e : entries) {
    if (e.kind == kKeywordKind) continue;
    const bool unit = e.kind == kUnitNameKind || e.kind == kNamespaceKind;
    if (unit_seen && !unit) return false;
    unit_seen = unit_seen || unit;
  }
  return true;
}

// Each case names a file, a marker and the options, then what must and what must not be in the
// list. The lists are not compared in full except where `exactly` is set, so the test data can
// gain declarations without changing every case.
TEST(Completion, EntriesAtRealCursors) {
  struct Case {
    const char* file;
    const char* marker;
    CompletionOptions options;
    std::vector<std::string> present;  // "label/kind", or a label of any kind
    std::vector<std::string> absent;   // labels
    std::optional<std::vector<std::string>> exactly;
  };
  // The fields are keywords, symbols and unit_namespaces in that order, so only the namespace
  // prefixes are off.
  const CompletionOptions no_namespaces{true, true, false};
  const std::vector<Case> cases = {
      // A typed qualifier: the rest of each unit name, and its namespace.
      {"Uses1.pas", "ns", {}, {"B/9", "C.D/9", "C/10"}, {"A.B", "A.C.D", "Shapes", "Uses1"}, {}},
      {"Uses1.pas", "ns", no_namespaces, {"B/9", "C.D/9"}, {"C"}, {}},
      // The qualifier is compared byte for byte.
      {"Uses2.pas", "case", {}, {}, {"B", "C.D", "C", "b"}, std::vector<std::string>{}},
      // A used unit (whatever its case) and the unit itself are not offered.
      {"Uses3.pas", "used", {}, {"A.B/9", "A.C.D/9", "Uses1/9", "A/10"}, {"Shapes", "Uses3"}, {}},
      // The unit's own name: the rest after a matching qualifier, else all.
      {"Zed.Named.pas", "unitname", {}, {}, {}, std::vector<std::string>{"Named/9"}},
      {"Other.pas", "other", {}, {}, {}, std::vector<std::string>{"Other/9"}},
      // A type place inside the declared type's own definition keeps it once
      // it declares a type; an alias being declared is left out.
      {"Shapes.pas", "fieldtype", {}, {"TShape", "TColor", "Integer", "Shapes/9"}, {"clRed", "TPoint"}, {}},
      {"Shapes.pas", "alias", {}, {"TPoint", "TShape"}, {"TAlias", "Total"}, {}},
      // An ancestor: classes only, never the class being declared.
      {"Shapes.pas", "base", {}, {"TShape"}, {"TCircle", "IDrawable", "TColor", "TPoint"}, {}},
      // An index type: ordinal types only.
      {"Shapes.pas", "ord", {}, {"TColor", "TSmall"}, {"TShape", "TPoint", "Title"}, {}},
      // A read specifier: instance members but the property itself.
      {"Shapes.pas", "accessor", {}, {"FWidth", "Draw"}, {"Width", "Count", "Reset"}, {}},
      // After Self. in a descendant: own and inherited members.
      {"Shapes.pas", "self", {}, {"Radius", "Draw", "FWidth", "Width", "Next"}, {"Total", "TShape"}, {}},
      // A statement: what is visible there, then the statement keywords.
      {"Shapes.pas", "stmt", {}, {"Total", "FWidth", "Area", "if/33", "end/33"}, {}, {}},
      {"Shapes.pas", "stmt", CompletionOptions{false, false, false}, {}, {}, std::vector<std::string>{}},
  };
  // One database serves all cases, which works because at_cursor takes the cursor away after each
  // parse.
  Insight g;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.marker);
    const auto entries = g.complete(c.file, c.marker, c.options);
    // Must be an ASSERT, as the optional is dereferenced from here on. A failure ends the whole
    // test, and the cases after it do not run.
    ASSERT_TRUE(entries.has_value()) << "the parse never reached the cursor";
    for (const auto& want : c.present) {
      const bool found = std::any_of(entries->begin(), entries->end(),
                                     [&](const CompletionEntry& e) {
                                       // A wanted text with a slash has to match label and kind,
                                       // as "C/10" does only for a namespace. Without a slash the
                                       // label alone decides, so "TShape" is found under any kind.
                                       return want.find('/') == std::string::npos ? e.label.view() == want
                                                                                  : shown(e) == want;
                                     });
      EXPECT_TRUE(found) << want << " in " << dump(*entries);
    }
    for (const auto& label : c.absent) EXPECT_FALSE(has_label(*entries, label)) << label << " in " << dump(*entries);
    // An empty vector is a real expectation, namely no entries at all, and differs from an unset
    // optional, which skips the comparison. Both the order and the kinds must agree.
    if (c.exactly) {
      std::vector<std::string> got;
      for (const auto& e : *entries) got.push_back(shown(e));
      EXPECT_EQ(got, *c.exactly);
    }
    // Checked for every case, since the rule holds whatever the place. The cases with few or no
    // entries pass it trivially.
    EXPECT_TRUE(units_after_symbols(*entries)) << dump(*entries);
  }
}

// Looks at the end of the list: the last 19 entries have to be the statement keywords in table
// order, and none of the entries before them may be a keyword.
TEST(Completion, StatementKeywordsFollowTheSymbolsInListOrder) {
  Insight g;
  const auto entries = g.complete("Shapes.pas", "stmt");
  ASSERT_TRUE(entries.has_value());
  const std::vector<std::string> words = {"if",   "case",  "repeat", "while", "for",   "try",    "goto",
                                          "raise", "inherited", "begin", "asm", "with", "var",   "const",
                                          "until", "else", "except", "finally", "end"};
  // Strictly greater, so at least one symbol precedes the keywords. It also keeps the subtraction
  // below from wrapping around, as both sizes are unsigned.
  ASSERT_GT(entries->size(), words.size());
  const size_t first = entries->size() - words.size();
  for (size_t i = 0; i < first; ++i) EXPECT_NE((*entries)[i].kind, kKeywordKind) << shown((*entries)[i]);
  for (size_t i = 0; i < words.size(); ++i) {
    const CompletionEntry& e = (*entries)[first + i];
    EXPECT_EQ(e.label.view(), words[i]);
    EXPECT_EQ(e.kind, kKeywordKind);
    ASSERT_TRUE(e.sort_text.has_value());
    // Runs from "~00if" to "~18end".
    EXPECT_EQ(e.sort_text->view(), fmt::format("~{:02}{}", i, words[i]));
  }
  // Symbols carry no sort text, which leaves the "~" form to the keywords.
  for (size_t i = 0; i < first; ++i) EXPECT_FALSE((*entries)[i].sort_text.has_value());
}

// Covers the mapping from place to keyword table without parsing: the completion kind is written
// straight into an otherwise empty record.
TEST(Completion, KeywordsOfThePlace) {
  using TK = lexer::TokenKind;
  struct Case {
    parser::CompletionKind kind;
    env::CompilerVersion version;
    std::vector<std::string> labels;
  };
  const auto v12 = env::CompilerVersion::Delphi12;
  // The empty expectations matter as much as the others: warning codes and levels, procedure
  // directives, ordinal types and labels must give no keywords. The constraint place appears twice
  // because its table depends on the compiler version.
  const std::vector<Case> cases = {
      {TK(TK::Then), v12, {"then"}},
      {TK::directive(lexer::DirectiveKind::Deprecated), v12, {"deprecated"}},
      {parser::KeywordClass::WarningCode, v12, {}},
      {parser::KeywordClass::WarningLevel, v12, {}},
      {parser::KeywordClass::ProcedureDirective, v12, {}},
      {parser::KeywordClass::PropertySpecifier, v12, {"index", "read", "write", "stored", "default", "nodefault",
                                                      "implements"}},
      {parser::completion::TypeParamConstraint{}, v12, {"class", "constructor", "record"}},
      {parser::completion::TypeParamConstraint{}, env::CompilerVersion::Delphi13,
       {"class", "constructor", "record", "interface", "unmanaged", "nonnull"}},
      {parser::DeclContext{parser::DeclContext::MemberDecl, types::ObjectKind::Interface}, v12,
       {"procedure", "function", "property", "end"}},
      {parser::DeclContext{parser::DeclContext::Interface, {}}, v12,
       {"uses", "type", "const", "resourcestring", "var", "threadvar", "procedure", "function", "exports",
        "implementation"}},
      {parser::TypeContext{parser::TypeContext::ParamType, {}, {}, {}}, v12, {"array"}},
      {parser::TypeContext{parser::TypeContext::OrdinalType, {}, {}, {}}, v12, {}},
      {parser::ExprContext::Normal, v12, {"if"}},
      {parser::completion::Label{}, v12, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(parser::debug_text(c.kind));
    // Made anew for each case, because the compiler version is set when the fixture is
    // constructed.
    Insight g(c.version);
    db::KibitzResult result;
    result.context.completion_kind = c.kind;
    // Symbols off: the result needs no scopes.
    const auto entries = build_completion_entries(result, g.db, CompletionOptions{true, false, true});
    EXPECT_EQ(labels(entries), c.labels);
    for (size_t i = 0; i < entries.size(); ++i) {
      ASSERT_TRUE(entries[i].sort_text.has_value());
      EXPECT_EQ(entries[i].sort_text->view(), fmt::format("~{:02}{}", i, c.labels[i]));
      EXPECT_EQ(entries[i].kind, kKeywordKind);
    }
  }
}

// Two is the least number of digits and not a limit: 0 is padded to "00", while 123 keeps its
// three digits.
TEST(Completion, KeywordEntryWritesAtLeastTwoDigits) {
  EXPECT_EQ(keyword_entry(0, lexer::TokenKind(lexer::TokenKind::Then)).sort_text->view(), "~00then");
  EXPECT_EQ(keyword_entry(123, lexer::TokenKind(lexer::TokenKind::ResourceString)).sort_text->view(),
            "~123resourcestring");
}

// A name equal to the prefix still matches and gives an empty label, which differs from no match.
// "System." fails on "Sys" because the prefix is longer than the name, and "system." fails on the
// case of one letter.
TEST(CompletionCandidates, PrefixIsMatchedByteForByte) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> prefix;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases = {
      {"System.Classes", std::nullopt, "System.Classes"},
      {"System.Classes", "System.", "Classes"},
      {"System.Classes", "system.", std::nullopt},
      {"System.Classes", "System.Classes", ""},
      {"Sys", "System.", std::nullopt},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const auto entry = match_completion_prefix(c.name, c.prefix, kUnitNameKind);
    // Compares presence first, so that the label of the expectation is read only when both sides
    // have a value.
    ASSERT_EQ(entry.has_value(), c.label.has_value()) << c.name;
    if (entry) {
      EXPECT_EQ(entry->label.view(), *c.label);
      EXPECT_EQ(entry->kind, kUnitNameKind);
      EXPECT_FALSE(entry->sort_text.has_value());
    }
  }
}

// Kinds 9 and 10 are the ones that move; the kinds 5 and 0 used here stand for ordinary symbols.
TEST(CompletionCandidates, UnitAndNamespaceEntriesMoveLastKeepingOrder) {
  auto entry = [](std::string_view label, uint8_t kind) {
    CompletionEntry e;
    e.label = wisp::WispText(label);
    e.kind = kind;
    return e;
  };
  // U1 and U2 stand between the others, so T1, x and T2 each have to pass at least one of them.
  // Within both groups the order of the input must survive.
  std::vector<CompletionEntry> items = {entry("U1", 9), entry("T1", 5), entry("U2", 9), entry("x", 0),
                                        entry("T2", 5)};
  insertion_sort_completion_items(items, 1);
  EXPECT_EQ(labels(items), (std::vector<std::string>{"T1", "x", "T2", "U1", "U2"}));
  // The list has five entries, so 6 lies past its end. Both calls must panic, for a start of 0
  // leaves no sorted first entry to insert against.
  EXPECT_THROW(insertion_sort_completion_items(items, 0), support::Panic);
  EXPECT_THROW(insertion_sort_completion_items(items, 6), support::Panic);
}

// Takes two symbols of the unit Shapes with types of different classes and runs them through the
// same filter, first one at a time and then as a list.
TEST(CompletionCandidates, FormsFilterByTypeClass) {
  Insight g;
  db::RootDatabase snap = g.db.snapshot();
  db::TypesDb t(snap);
  const db::UnitInfo info = db::resolve_unit_name(snap, db::project_package(snap, g.main), "Shapes");
  const types::SymTable& table = db::unit::symtable(snap, db::unit_of(snap, info));
  const types::Sym total = table.lookup("Total", 0);
  const types::Sym title = table.lookup("Title", 0);
  // Stops the test if either lookup failed, before a null symbol reaches the filter.
  ASSERT_TRUE(total && title);
  const ValidType numbers{ValidType::Forms, {}, {types::TypeClass::Int, types::TypeClass::Real}};
  EXPECT_TRUE(passes_valid_type(t, total, numbers));
  EXPECT_FALSE(passes_valid_type(t, title, numbers));
  // A default ValidType has the kind Any, so the symbol refused a moment ago now passes.
  EXPECT_TRUE(passes_valid_type(t, title, ValidType{}));
  // The refused symbol is given first, which shows that the filter skips it and goes on to the
  // next.
  EXPECT_EQ(labels(collect_completion_items(t, {title, total}, numbers)), std::vector<std::string>{"Total"});

  // A symbol without a type passes any filter.
  types::MemoryDb m;
  // Built in a separate in-memory database, with a null type. The form set below is empty and
  // would refuse any class, so the pass can come only from the rule for symbols without a type.
  const types::Sym bare = types::sym::create(m, types::sym_name::create(m, "Here"), types::sym_kind::Label{},
                                             types::Visibility::Public, 0, types::Ty(), types::Sym());
  EXPECT_TRUE(passes_valid_type(m, bare, ValidType{ValidType::Forms, {}, {}}));
}

// With the single-walk bit the types come first, and the full walk adds
// only what they did not list.
TEST(CompletionCandidates, SingleWalkListsTypesFirstWithoutDuplicates) {
  Insight g;
  // Both walks run on the same record and snapshot, so their results can be compared by symbol id.
  const auto checked = g.at_cursor("Shapes.pas", "stmt", [](db::KibitzResult& result, db::RootDatabase& snap) {
    front::NamespaceStore namespaces;
    front::DbUnits units(snap, namespaces, types::Unit());
    const std::vector<types::Sym> full =
        collect_scope_completions(snap, units, result, scope_filter::kResolveGenerics);
    const std::vector<types::Sym> single =
        collect_scope_completions(snap, units, result, scope_filter::kResolveGenerics | scope_filter::kSingleWalk);
    db::TypesDb t(snap);
    // What the full walk adds comes once, after the types.
    std::vector<uint32_t> added;
    // Gathers what is neither a type nor a scope. The types-only walk cannot have listed these, so
    // each of them stems from the full walk and must occur once.
    for (types::Sym s : single)
      if (!types::kind_is_type_or_scope(types::sym::kind(t, s))) added.push_back(s.value);
    std::sort(added.begin(), added.end());
    // In the sorted vector equal ids are neighbours, so a search for an equal pair finds any
    // duplicate.
    EXPECT_EQ(std::adjacent_find(added.begin(), added.end()), added.end()) << "a symbol listed twice";
    std::vector<uint32_t> ids;
    for (types::Sym s : single) ids.push_back(s.value);
    std::sort(ids.begin(), ids.end());
    // Both sides are reduced to distinct ids before the comparison: it asks whether the two ways
    // of walking reach the same symbols, not how often or in what order.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<uint32_t> distinct_full;
    for (types::Sym s : full) distinct_full.push_back(s.value);
    std::sort(distinct_full.begin(), distinct_full.end());
    distinct_full.erase(std::unique(distinct_full.begin(), distinct_full.end()), distinct_full.end());
    EXPECT_EQ(ids, distinct_full);
    // Counts the types that come before the first symbol of another kind. More than zero means
    // that the list opens with types; types found later are not counted and are no failure.
    bool past_types = false;
    size_t types_first = 0;
    for (types::Sym s : single) {
      const bool is_type = types::kind_is_type_or_scope(types::sym::kind(t, s));
      if (!is_type) past_types = true;
      if (is_type && !past_types) ++types_first;
    }
    EXPECT_GT(types_first, 0u);
    // at_cursor wraps the result of the body in an optional, which cannot hold void, so the body
    // returns a value. The check below then proves that the cursor was reached and the body ran.
    return true;
  });
  EXPECT_TRUE(checked.has_value());
}

// The unit names of a package and, depth first, of those it depends on:
// a name two packages offer is listed once, and a package that depends on
// itself, directly or through another, is walked once.
TEST(CompletionCandidates, UnitNamesOfPackagesComeOnceEach) {
  // Starts from a bare database without a project or front end: packages, their units and their
  // dependencies are all set by hand, so no file is read.
  db::RootDatabase db = db::RootDatabase::create();
  db::env_options::set(db, db::EnvOptions{});
  auto package = [&](const char* name) {
    // Enough for this walk, which needs a package with a name and takes its units and dependencies
    // from the setters below.
    return db::new_error_package(db, db::sym_name::intern(db, wisp::WispText(name)));
  };
  const db::Package app = package("App"), rtl = package("Rtl"), vcl = package("Vcl");
  // Stores the given names as the unit map of one package. Rtl and Vcl both receive "Classes", the
  // duplicate that the cases rely on.
  auto offer = [&](db::Package p, std::initializer_list<const char*> names) {
    db::PackageUnits units;
    for (const char* n : names)
      units.map.insert_or_assign(wisp::WispText(n), db::unit_info::intern(db, db::UnitOrigin{}, wisp::WispText(n), p, false));
    db::set_package_units(db, p, std::move(units));
  };
  offer(app, {"Main"});
  offer(rtl, {"SysUtils", "Classes"});
  offer(vcl, {"Classes", "Forms"});
  using Deps = std::vector<db::Package>;
  struct Case {
    const char* what;
    Deps app_deps, rtl_deps, vcl_deps;
    std::optional<std::string_view> prefix;
    std::vector<std::string> expected;
  };
  // In the first case App gives Main, Rtl gives SysUtils and Classes, and Vcl adds only Forms
  // because Classes has been seen. Under the prefix "Cl" only Classes matches, leaving one
  // "asses". In the last case App leads to Rtl, Rtl to Vcl and Vcl back to App, where the walk has
  // to end.
  const Case cases[] = {
      {"a name two packages offer", {rtl, vcl}, {}, {}, std::nullopt, {"Main", "SysUtils", "Classes", "Forms"}},
      {"the same, under a prefix", {rtl, vcl}, {}, {}, "Cl", {"asses"}},
      {"a package that depends on itself", {app, rtl}, {rtl}, {}, std::nullopt, {"Main", "SysUtils", "Classes"}},
      {"a cycle through two others", {rtl}, {vcl}, {app}, std::nullopt, {"Main", "SysUtils", "Classes", "Forms"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All three lists are set on every round, the empty ones too, so no dependency is left over
    // from the case before.
    db::set_package_deps(db, app, c.app_deps);
    db::set_package_deps(db, rtl, c.rtl_deps);
    db::set_package_deps(db, vcl, c.vcl_deps);
    std::vector<CompletionEntry> out;
    // Fresh for each case, as is `visited`: names or packages remembered from an earlier round
    // would be skipped in this one.
    UnitNameContext cx;
    cx.prefix = c.prefix;
    cx.out = &out;
    std::unordered_set<uint32_t> visited;
    collect_package_unit_names(db, app, cx, visited);
    EXPECT_EQ(labels(out), c.expected);
    for (const CompletionEntry& e : out) EXPECT_EQ(e.kind, kUnitNameKind);
  }
}

TEST(CompletionCandidates, CurrentScopeOutsideTheListIsABrokenInvariant) {
  db::KibitzResult result;
  // The default record has no scopes, so its current scope cannot name one.
  EXPECT_THROW(kibitz_current_scope(result), support::Panic);
  // Scope numbers count from 1, with 0 standing for none. In a list of one scope 1 would be valid,
  // which makes 2 the first number past the end.
  result.current_scope = 2;
  result.scopes.resize(1);
  EXPECT_THROW(kibitz_current_scope(result), support::Panic);
}

}  // namespace
}  // namespace korvex::completion
