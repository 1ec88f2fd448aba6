// The Free Pascal sources of the fpc-source package, read in place: every
// file parses to the end with the full grammar (bodies skimmed as the
// database does) without a panic, and the tree of a file without include
// files gives back its text token by token. Every run reads the fixed
// sample; the tree's Delphi-mode files are the opt-in "corpus" test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "korvex/lexer/testing/fpc_sample.h"
#include "korvex/parser/entry.h"
#include "korvex/parser/testing/recording_sema.h"
#include "korvex/parser/unit_parser.h"
#include "platform/fs/linux_file_system.h"

namespace korvex::parser {
namespace {

bool is_source(const std::filesystem::path& p) { return p.extension() == ".pp" || p.extension() == ".pas"; }

// Whether the text switches to Delphi mode ({$mode delphi}, any case).
bool in_delphi_mode(std::string_view text) {
  static constexpr std::string_view kWanted = "{$mode delphi";
  for (size_t i = text.find("{$"); i != std::string_view::npos; i = text.find("{$", i + 1)) {
    if (text.size() - i < kWanted.size()) return false;
    bool same = true;
    for (size_t k = 0; k < kWanted.size() && same; ++k) {
      char c = text[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == kWanted[k];
    }
    if (same) return true;
  }
  return false;
}

// The run-time library's own directories, and every unit or program of the
// whole tree that is written in Delphi mode.
std::vector<std::filesystem::path> corpus_files() {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& version : std::filesystem::directory_iterator("/usr/share/fpcsrc", ec)) {
    for (const char* dir : {"rtl/objpas", "rtl/inc", "rtl/unix", "rtl/linux", "packages/fcl-base/src"})
      for (const auto& e : std::filesystem::directory_iterator(version.path() / dir, ec))
        if (is_source(e.path())) out.push_back(e.path());
    for (auto it = std::filesystem::recursive_directory_iterator(version.path(), ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (!it->is_regular_file() || !is_source(it->path())) continue;
      std::ifstream in(it->path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (in_delphi_mode(text)) out.push_back(it->path());
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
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

// Parses every file; returns how many were rebuilt from their trees.
size_t parse_and_round_trip(const std::vector<std::filesystem::path>& files) {
  platform::fs::LinuxFileSystem fs;
  size_t round_tripped = 0;
  size_t diagnostics = 0;
  for (const auto& path : files) {
    auto sema = std::make_unique<RecordingSema>(fs, path.string());
    RecordingSema* s = sema.get();
    const std::string text(s->source_text(s->source_file()));
    const SourceKind kind = kind_of(text);
    Parser p(std::move(sema), ParseMode::normal(true));
    const bool stopped = parse_catching_panics(p, kind).has_value();
    EXPECT_FALSE(stopped) << path;
    if (stopped) return round_tripped;
    ImplResult r = parse_implementation_catching_panics(p, kind);
    EXPECT_EQ(r.index(), 0u) << path;
    if (r.index() != 0) return round_tripped;
    const std::optional<syntax::SyntaxTree>& tree = std::get<0>(r);
    EXPECT_TRUE(tree) << path;
    if (!tree) return round_tripped;
    // Free Pascal's own dialect gives diagnostics; they are counted, not failed on.
    diagnostics += s->diagnostics.size();
    if (!s->source_map().includes().empty()) continue;
    std::string back;
    source::SourcePos last = 0;
    for (const auto& e : tree->events()) {
      const auto* t = std::get_if<syntax::TokenEvent>(&e);
      if (!t) continue;
      EXPECT_GE(t->start, last) << path;  // in source order, none twice
      if (t->start < last) return round_tripped;
      last = t->start + t->length;
      back.append(text, t->start - 1, t->length);
    }
    EXPECT_EQ(back, text) << path;
    ++round_tripped;
  }
  std::printf("%zu files, %zu round-tripped, %zu diagnostics\n", files.size(), round_tripped, diagnostics);
  return round_tripped;
}

TEST(FpcSample, SourcesParseAndRoundTrip) {
  const auto files = fpc_sample::files({".pp", ".pas"});
  if (files.empty()) GTEST_SKIP() << "fpc-source is not installed";
  EXPECT_GT(parse_and_round_trip(files), 10u);
}

TEST(WholeCorpus, FreePascalSourcesParseAndRoundTrip) {
  const auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "fpc-source is not installed";
  EXPECT_GT(parse_and_round_trip(files), 10u);
}

}  // namespace
}  // namespace korvex::parser

namespace korvex::parser {
namespace {

// Code-insight parses with the cursor all over a real unit: each ends in a
// code-insight stop, never in a panic, whichever body (skimmed or not) the
// cursor falls into.
TEST(Corpus, CodeInsightStopsAnywhereInARealUnit) {
  std::filesystem::path path;
  std::error_code ec;
  for (const auto& version : std::filesystem::directory_iterator("/usr/share/fpcsrc", ec))
    if (std::filesystem::exists(version.path() / "packages/fcl-base/src/inifiles.pp", ec))
      path = version.path() / "packages/fcl-base/src/inifiles.pp";
  if (path.empty()) GTEST_SKIP() << "fpc-source is not installed";
  platform::fs::LinuxFileSystem fs;
  const uint32_t size = static_cast<uint32_t>(std::filesystem::file_size(path, ec));
  const KibitzMode modes[] = {KibitzMode::Completion, KibitzMode::Hover, KibitzMode::Definition};
  int n = 0;
  for (uint32_t pos = 0; pos <= size; pos += 211, ++n) {
    auto sema = std::make_unique<RecordingSema>(fs, path.string());
    const source::SourceFile main = sema->source_file();
    Parser p(std::move(sema), ParseMode::code_insight({modes[n % 3], main, pos}));
    std::optional<ParsePayload> payload = parse_catching_panics(p, SourceKind::Unit);
    if (!payload) {
      ImplResult r = parse_implementation_catching_panics(p, SourceKind::Unit);
      ASSERT_EQ(r.index(), 1u) << pos;
      payload = std::get<1>(std::move(r));
    }
    ASSERT_TRUE(payload->is_kibitz()) << "cursor at " << pos;
  }
}

}  // namespace
}  // namespace korvex::parser
