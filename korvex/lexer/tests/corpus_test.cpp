// Property test over Debian's Free Pascal sources, read in place: the tokens
// cover the input exactly (their texts concatenate back to it), every call
// makes progress, and every directive body decodes without trouble. Every
// run reads the fixed sample; the whole tree is the opt-in "corpus" test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "korvex/lexer/directive_body.h"
#include "korvex/lexer/lexer.h"
#include "korvex/lexer/testing/fpc_sample.h"

namespace korvex::lexer {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCorpus = "/usr/share/fpcsrc";

std::vector<fs::path> corpus_files() {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(kCorpus, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    const std::string ext = it->path().extension().string();
    if (ext == ".pas" || ext == ".pp" || ext == ".inc") out.push_back(it->path());
  }
  return out;
}

// Lexes the window [start, end) in one mode; false (with a failure) when the
// tokens do not tile the window.
bool tiles(Lexer& lx, uint32_t start, uint32_t end, LexMode mode, std::string& rebuilt,
           std::vector<std::pair<uint32_t, uint32_t>>* directives, const fs::path& file) {
  lx.set_window(start, end);
  const std::string_view text = lx.text();
  uint32_t at = start;
  for (;;) {
    const TokenKind k = lx.lex_token(mode);
    const uint32_t next = lx.position().cursor;
    if (k.kind == TokenKind::NoToken) break;
    if (next <= at || next > end) {
      ADD_FAILURE() << file << ": no progress at byte " << at << " (" << debug_text(k) << ")";
      return false;
    }
    rebuilt.append(text.substr(at, next - at));
    if (directives && k.kind == TokenKind::CompilerDirective) {
      const uint32_t open = k.directive_bits().is_paren_star() ? 3 : 2;
      const uint32_t close = !k.directive_bits().is_terminated() ? 0 : (k.directive_bits().is_paren_star() ? 2 : 1);
      directives->emplace_back(at + open, next - close);
    }
    at = next;
  }
  if (at != end) {
    ADD_FAILURE() << file << ": tokens end at " << at << ", window at " << end;
    return false;
  }
  return true;
}

// Checks every file; the counts of directives are the caller's to judge.
struct TilingCounts {
  size_t directives = 0;
  size_t unknown = 0;
};
TilingCounts check_tiling(const std::vector<fs::path>& files) {
  size_t bytes = 0, directives = 0, unknown = 0;
  std::string text, rebuilt;
  std::vector<std::pair<uint32_t, uint32_t>> bodies;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    bytes += text.size();
    Lexer lx(text);
    rebuilt.clear();
    bodies.clear();
    if (!tiles(lx, 0, lx.source_length(), LexMode::Normal, rebuilt, &bodies, file)) continue;
    if (rebuilt != text) ADD_FAILURE() << file << ": tokens do not rebuild the text";
    for (auto [start, end] : bodies) {
      // Body as tokens, as an $IF condition is read.
      std::string body;
      if (!tiles(lx, start, end, LexMode::DirectiveBody, body, nullptr, file)) break;
      if (body != std::string_view(text).substr(start, end - start)) ADD_FAILURE() << file << ": body";
      // Body decoded as a directive.
      lx.set_window(start, end);
      DecodedDirective d = decode_directive(lx, true);
      const auto pos = lx.position();
      if (pos.cursor < start || pos.cursor > end || pos.window_end != end)
        ADD_FAILURE() << file << ": decoding left the window at " << start;
      ++directives;
      unknown += d.is_unknown();
    }
  }
  ::testing::Test::RecordProperty("bytes", std::to_string(bytes));
  ::testing::Test::RecordProperty("files", std::to_string(files.size()));
  return {directives, unknown};
}

TEST(FpcSample, TokensRebuildEveryFileExactly) {
  const std::vector<fs::path> files = fpc_sample::files({".pas", ".pp", ".inc"});
  if (files.empty()) GTEST_SKIP() << kCorpus << " is missing (package fpc-source)";
  ASSERT_GT(files.size(), 200u);
  const TilingCounts n = check_tiling(files);
  // Free Pascal has directives of its own, so some names are unknown; most
  // are recognised.
  EXPECT_GT(n.directives, 8000u);
  EXPECT_LT(n.unknown, n.directives / 2);
}

TEST(WholeCorpus, TokensRebuildEveryFileExactly) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << kCorpus << " is missing (package fpc-source)";
  const std::vector<fs::path> files = corpus_files();
  ASSERT_GT(files.size(), 1000u);
  const TilingCounts n = check_tiling(files);
  EXPECT_GT(n.directives, 10000u);
  EXPECT_LT(n.unknown, n.directives / 2);
}

}  // namespace
}  // namespace korvex::lexer
