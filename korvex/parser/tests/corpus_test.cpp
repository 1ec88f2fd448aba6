// The Free Pascal sources of the fpc-source package, read in place: every
// file parses to the end without a panic, and the tree of a file without
// include files gives back its text token by token.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "korvex/parser/entry.h"
#include "korvex/parser/recording_sema.h"
#include "korvex/parser/unit_parser.h"
#include "platform/fs/linux_file_system.h"

namespace korvex::parser {
namespace {

std::vector<std::filesystem::path> corpus_files() {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& version : std::filesystem::directory_iterator("/usr/share/fpcsrc", ec)) {
    for (const char* dir : {"rtl/objpas", "rtl/inc", "rtl/unix", "rtl/linux"}) {
      for (const auto& e : std::filesystem::directory_iterator(version.path() / dir, ec)) {
        const auto ext = e.path().extension();
        if (ext == ".pp" || ext == ".pas") out.push_back(e.path());
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

SourceKind kind_of(std::string_view text) {
  lexer::Lexer lx(text);
  for (;;) {
    const lexer::TokenKind k = lx.lex_token();
    if (k.kind == lexer::TokenKind::NoToken || !lexer::is_trivia(k)) {
      if (k.kind == lexer::TokenKind::Program) return SourceKind::Program;
      if (k.kind == lexer::TokenKind::Library) return SourceKind::Library;
      return SourceKind::Unit;
    }
  }
}

TEST(Corpus, FreePascalSourcesParseAndRoundTrip) {
  const auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "fpc-source is not installed";
  platform::fs::LinuxFileSystem fs;
  size_t round_tripped = 0;
  for (const auto& path : files) {
    auto sema = std::make_unique<RecordingSema>(fs, path.string());
    RecordingSema* s = sema.get();
    const std::string text(s->source_text(s->source_file()));
    const SourceKind kind = kind_of(text);
    Parser p(std::move(sema), ParseMode::normal(true));
    ASSERT_FALSE(parse_catching_panics(p, kind)) << path;
    ImplResult r = parse_implementation_catching_panics(p, kind);
    ASSERT_EQ(r.index(), 0u) << path;
    const std::optional<syntax::SyntaxTree>& tree = std::get<0>(r);
    ASSERT_TRUE(tree) << path;
    if (!s->source_map().includes().empty()) continue;
    std::string back;
    source::SourcePos last = 0;
    for (const auto& e : tree->events()) {
      const auto* t = std::get_if<syntax::TokenEvent>(&e);
      if (!t) continue;
      ASSERT_GE(t->start, last) << path;  // in source order, none twice
      last = t->start + t->length;
      back.append(text, t->start - 1, t->length);
    }
    EXPECT_EQ(back, text) << path;
    ++round_tripped;
  }
  EXPECT_GT(round_tripped, 10u);
}

}  // namespace
}  // namespace korvex::parser
