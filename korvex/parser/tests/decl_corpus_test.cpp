// The declaration grammar over the Free Pascal sources of the fpc-source
// package, read in place: every file parses to the end without a panic and
// the tree of a file without include files gives back its text.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "korvex/parser/decl_sections.h"
#include "korvex/parser/entry.h"
#include "korvex/parser/recording_sema.h"
#include "korvex/parser/unit_parser.h"
#include "platform/fs/linux_file_system.h"

namespace korvex::parser {
namespace {

TEST(DeclCorpus, FreePascalUnitsParseWithTheDeclarationGrammar) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& version : std::filesystem::directory_iterator("/usr/share/fpcsrc", ec))
    for (const char* dir : {"rtl/objpas", "rtl/unix", "packages/fcl-base/src"})
      for (const auto& e : std::filesystem::directory_iterator(version.path() / dir, ec))
        if (e.path().extension() == ".pp" || e.path().extension() == ".pas") files.push_back(e.path());
  if (files.empty()) GTEST_SKIP() << "fpc-source is not installed";
  std::sort(files.begin(), files.end());
  platform::fs::LinuxFileSystem fs;
  size_t round_tripped = 0;
  for (const auto& path : files) {
    auto sema = std::make_unique<RecordingSema>(fs, path.string());
    RecordingSema* s = sema.get();
    const std::string text(s->source_text(s->source_file()));
    if (text.find("program") == 0 || text.find("library") == 0) continue;
    Parser p(std::move(sema), ParseMode::normal(true));
    p.hooks().declarations = parse_declarations;
    ASSERT_FALSE(parse_catching_panics(p, SourceKind::Unit)) << path;
    ImplResult r = parse_implementation_catching_panics(p, SourceKind::Unit);
    ASSERT_EQ(r.index(), 0u) << path;
    const std::optional<syntax::SyntaxTree>& tree = std::get<0>(r);
    ASSERT_TRUE(tree) << path;
    if (!s->source_map().includes().empty()) continue;
    std::string back;
    for (const auto& e : tree->events())
      if (const auto* t = std::get_if<syntax::TokenEvent>(&e)) back.append(text, t->start - 1, t->length);
    EXPECT_EQ(back, text) << path;
    ++round_tripped;
  }
  EXPECT_GT(round_tripped, 10u);
}

}  // namespace
}  // namespace korvex::parser
