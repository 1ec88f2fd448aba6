// The structure, outline and symbol search of real code: fcl-passrc's
// pastree.pp and pasresolver.pp through a generated program, checked
// against what a plain scan of the files finds.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "korvex/analysis/analysis_host.h"
#include "korvex/analysis/tests/passrc_program.h"
#include "korvex/db/views.h"
#include "support/log/log.h"

namespace korvex::analysis {
namespace {

namespace fs = std::filesystem;
using testing::kPassrc;
using testing::PassrcProgram;

// Folds only the ASCII letters A to Z and leaves other bytes as they are, so the result does not
// depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The cast matters because isalnum is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool symbols_ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Class -> methods defined by a line `[class] procedure TClass.Method` then
// "(", ";" or ":" (any routine kind), names lowered; definitions inside
// conditional blocks are not counted (they may be compiled out).
std::map<std::string, std::set<std::string>> defined_methods(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::map<std::string, std::set<std::string>> out;
  // Skips blanks, cuts the next identifier off the front of `s` and returns it lowered. It returns
  // an empty string when the next character cannot be part of an identifier, and `s` then starts
  // at that character, which the callers below test.
  auto word = [](std::string_view& s) {
    while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s.remove_prefix(1);
    size_t n = 0;
    while (n < s.size() && symbols_ident_char(s[n])) ++n;
    const std::string w = lower(s.substr(0, n));
    s.remove_prefix(n);
    return w;
  };
  // Nesting depth of open conditional blocks, carried from line to line. A line is read only at
  // depth 0.
  int conditional = 0;
  for (std::string line; std::getline(in, line);) {
    const std::string folded = lower(line);
    // The blank in "{$if " keeps that pattern from matching {$ifdef, {$ifndef or {$ifopt, which
    // would count one directive twice. Openers and closers are both counted before the depth is
    // tested, so a line that opens and closes a block itself is still read.
    for (const char* open : {"{$ifdef", "{$ifndef", "{$ifopt", "{$if "})
      for (size_t at = folded.find(open); at != std::string::npos; at = folded.find(open, at + 1)) ++conditional;
    for (const char* close : {"{$endif", "{$ifend"})
      for (size_t at = folded.find(close); at != std::string::npos; at = folded.find(close, at + 1)) --conditional;
    if (conditional != 0) continue;
    // For `procedure TPasResolver.Clear;` the kind is "procedure", the class "tpasresolver", the
    // method "clear", and the ";" left over accepts the line.
    std::string_view s = line;
    std::string kind = word(s);
    if (kind == "class") kind = word(s);
    if (kind != "procedure" && kind != "function" && kind != "constructor" && kind != "destructor") continue;
    const std::string cls = word(s);
    // Without a dot the line is a plain routine or a declaration inside a class body, not a method
    // definition.
    if (cls.empty() || s.empty() || s[0] != '.') continue;
    s.remove_prefix(1);
    const std::string method = word(s);
    while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
    // A second dot also fails here: `procedure TOuter.TInner.Run;` reads "tinner" as the method
    // and stops at ".", so methods of nested classes are left out.
    if (method.empty() || s.empty() || (s[0] != '(' && s[0] != ';' && s[0] != ':')) continue;
    // Overloads share one entry, since the set holds names and not signatures.
    out[cls].insert(method);
  }
  return out;
}

// Walks the whole tree with an explicit stack, so nested items are checked as well as the top
// ones. It fits both structure entries and outline items, needing just `name`, `location` and
// `children`. The stack holds pointers into `items`, which must not change meanwhile.
template <class Item>
void check_ranges(db::RootDatabase& db, const std::vector<Item>& items, const std::string& what) {
  std::vector<const Item*> stack;
  for (const Item& i : items) stack.push_back(&i);
  while (!stack.empty()) {
    const Item* i = stack.back();
    stack.pop_back();
    const db::SymbolRange& r = i->location;
    // Fatal, because the line map on the next line is looked up by this file.
    ASSERT_TRUE(r.file) << what << " " << i->name.view();
    const uint32_t lines = db::source_file::line_map(db, r.file).line_count();
    // Line numbers start at 0, so the last valid one is the line count minus 1.
    EXPECT_LT(r.range.end_line, lines) << what << " " << i->name.view();
    // Pairs compare line first and column second: (5, 10) to (6, 2) is in order although the
    // column shrinks.
    EXPECT_LE(std::pair(r.range.start_line, r.range.start_col), std::pair(r.range.end_line, r.range.end_col))
        << what << " " << i->name.view();
    for (const Item& c : i->children) stack.push_back(&c);
  }
}

// Compares the text scan with the tree in one direction: each scanned method must be a child of
// its class, while extra children are accepted.
template <class Item>
void check_methods_under_classes(const std::vector<Item>& top, const fs::path& file, const std::string& what) {
  std::map<std::string, const Item*> classes;
  // Names are lowered on both sides because Pascal ignores case and a definition may be spelled
  // differently from its declaration.
  for (const Item& i : top)
    if (i.kind == 11) classes[lower(i.name.view())] = &i;
  size_t checked = 0;
  for (const auto& [cls, methods] : defined_methods(file)) {
    const auto it = classes.find(cls);
    if (it == classes.end()) continue;  // a nested or foreign type
    std::set<std::string> children;
    for (const Item& c : it->second->children) children.insert(lower(c.name.view()));
    for (const std::string& m : methods) {
      EXPECT_TRUE(children.contains(m)) << what << ": " << cls << "." << m << " not under its class";
      ++checked;
    }
  }
  // Keeps the test from passing on nothing, as it would if no scanned class matched a top-level
  // item.
  EXPECT_GT(checked, 100u) << what;
}

TEST(FpcSymbols, StructureAndOutlineOfPassrcUnits) {
  if (!fs::is_directory(kPassrc)) GTEST_SKIP() << "no " << kPassrc;
  support::log::set_target_level("korvex_db", support::log::Level::Warn);
  PassrcProgram p;
  for (const char* name : {"pastree.pp", "pasresolver.pp"}) {
    const fs::path path = kPassrc / name;
    Analysis a = p.host.snapshot();
    const db::SourceFile file = *a.db().intern_existing_file(path.string());
    const auto structure = a.document_structure(p.project, file);
    const auto outline = a.document_symbols(p.project, file);
    ASSERT_TRUE(structure && outline) << name;
    ASSERT_FALSE(structure->empty()) << name;
    ASSERT_FALSE(outline->empty()) << name;
    check_ranges(a.db(), *structure, std::string(name) + " structure");
    check_ranges(a.db(), *outline, std::string(name) + " outline");
    // Adjacent top-level entries are compared. False sorts before true, so section entries come
    // after all others, and each of the two groups is in source order: (false, 900, 2) precedes
    // (true, 3, 0).
    for (size_t i = 1; i < structure->size(); ++i) {
      const StructureEntry &x = (*structure)[i - 1], &y = (*structure)[i];
      const bool sx = x.kind == kSectionKindCode, sy = y.kind == kSectionKindCode;
      EXPECT_TRUE(std::tuple(sx, x.location.range.start_line, x.location.range.start_col) <=
                  std::tuple(sy, y.location.range.start_line, y.location.range.start_col))
          << name << ": " << x.name.view() << " before " << y.name.view();
    }
    // The outline has no such grouping; its top-level items follow source position alone.
    for (size_t i = 1; i < outline->size(); ++i) {
      const OutlineItem &x = (*outline)[i - 1], &y = (*outline)[i];
      EXPECT_LE(std::pair(x.location.range.start_line, x.location.range.start_col),
                std::pair(y.location.range.start_line, y.location.range.start_col))
          << name << ": " << x.name.view() << " before " << y.name.view();
    }
    check_methods_under_classes(*structure, path, std::string(name) + " structure");
    check_methods_under_classes(*outline, path, std::string(name) + " outline");
  }
}

TEST(FpcSymbols, SearchRanksTheClassOfTheQueryFirst) {
  if (!fs::is_directory(kPassrc)) GTEST_SKIP() << "no " << kPassrc;
  support::log::set_target_level("korvex_db", support::log::Level::Warn);
  PassrcProgram p;
  Analysis a = p.host.snapshot();
  const auto hits = a.workspace_symbols(p.project, SymbolSearch{"TPasResolver", 256});
  ASSERT_TRUE(hits);
  ASSERT_FALSE(hits->empty());
  // The first hit sets the best score, and the loop stops at the first hit that scores
  // differently. The class may therefore stand anywhere among equally scored leading hits.
  const auto best = fuzzy_score((*hits)[0].name.view(), "TPasResolver");
  bool found = false;
  for (const db::SymbolEntry& e : *hits) {
    if (fuzzy_score(e.name.view(), "TPasResolver") != best) break;
    // An entry with a container does not count, so a member of the same name could not satisfy the
    // test.
    if (e.name == "TPasResolver" && !e.container && e.kind == 11) found = true;
  }
  EXPECT_TRUE(found) << "TPasResolver is not among the best hits";
}

}  // namespace
}  // namespace korvex::analysis
