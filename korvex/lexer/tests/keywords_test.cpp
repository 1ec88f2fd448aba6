/*
 * Checks that the keyword table, keyword_lookup and the lexer agree on one set of words and kinds.
 * The first test walks the table and lets each entry drive the lookup, a new Lexer and the name
 * functions, so a row added out of order fails there. The later tests pin words that must miss,
 * the predicates on token kinds, and the debug text with its packed flag bits. The tests share no
 * state.
 */
#include "korvex/lexer/keywords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "korvex/lexer/tests/lex_helpers.h"

namespace korvex::lexer {
namespace {

// Upper-cases the even positions when upper_first is true and the odd ones when it is false, and
// lower-cases the rest: "begin" gives "BeGiN" or "bEgIn". Bytes that are not ASCII letters pass
// through unchanged.
std::string alternate_case(std::string_view w, bool upper_first) {
  std::string s(w);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool up = ((i % 2) == 0) == upper_first;
    if (up && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!up && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    s[i] = c;
  }
  return s;
}

std::string lower(std::string_view w) {
  std::string s(w);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

TEST(Keywords, TableIsExactAndEveryEntryMatchesInAnyAsciiCase) {
  auto entries = keyword_entries();
  ASSERT_EQ(entries.size(), 126u);
  std::set<std::string> seen;
  for (size_t i = 0; i < entries.size(); ++i) {
    const KeywordEntry& e = entries[i];
    // Lower-cased before the insert, so two rows that differ only in case count as duplicates.
    EXPECT_TRUE(seen.insert(lower(e.word)).second) << e.word;
    // Position alone decides the kind: rows 0 to 63 are reserved words counted up from And, and
    // rows 64 to 125 are directives counted from 0, so row 70 must be directive 6.
    if (i < 64) {
      EXPECT_EQ(e.kind, TokenKind(static_cast<TokenKind::Kind>(TokenKind::And + i)));
      EXPECT_EQ(token_kind_name(e.kind.kind), e.word);
    } else {
      EXPECT_EQ(e.kind, TokenKind::directive(static_cast<DirectiveKind>(i - 64)));
      EXPECT_EQ(directive_kind_name(as_directive(e.kind)), e.word);
    }
    for (const std::string& form : {std::string(e.word), lower(e.word), alternate_case(e.word, true),
                                    alternate_case(e.word, false)}) {
      auto k = keyword_lookup(form);
      // Fatal, because the next line dereferences the optional.
      ASSERT_TRUE(k.has_value()) << form;
      EXPECT_EQ(*k, e.kind) << form;
      // The lexer turns the same word into the same kind.
      Lexer lx(form);
      EXPECT_EQ(lx.lex_token(), e.kind) << form;
      EXPECT_TRUE(lx.is_exhausted()) << form;
    }
    // One byte more or less is no keyword.
    EXPECT_FALSE(keyword_lookup(std::string(e.word) + "x").has_value()) << e.word;
    // A shortened word may be another keyword, so only a hit of the same kind fails here.
    EXPECT_FALSE(keyword_lookup(e.word.substr(0, e.word.size() - 1)).has_value() &&
                 keyword_lookup(e.word.substr(0, e.word.size() - 1)) == e.kind)
        << e.word;
  }
}

TEST(Keywords, NearMissesAreNoKeywords) {
  for (const char* w : {"", "_begin", "begin1", "beginx", "begi", "b\x01gin", "\x7f", "Xor_"}) {
    EXPECT_FALSE(keyword_lookup(w).has_value()) << w;
  }
  // Non-ASCII letters are never folded: the long s is no "s".
  EXPECT_FALSE(keyword_lookup("\xC5\xBF" "et").has_value());
}

TEST(Keywords, Predicates) {
  const TokenKind read = *keyword_lookup("read");
  EXPECT_EQ(read, TokenKind::directive(DirectiveKind::Read));
  EXPECT_EQ(read.payload, 42);
  EXPECT_EQ(debug_text(read), "Directive(Read)");
  for (const char* w : {"private", "STRICT", "Protected", "public", "published", "automated"}) {
    EXPECT_TRUE(is_visibility_directive(*keyword_lookup(w))) << w;
  }
  EXPECT_EQ(keyword_lookup("private")->payload, 38);
  EXPECT_FALSE(is_visibility_directive(read));
  EXPECT_FALSE(is_visibility_directive(TokenKind::Ident));
  EXPECT_FALSE(is_reserved_word(read));
  EXPECT_FALSE(is_reserved_word(TokenKind::Ident));
  EXPECT_TRUE(is_reserved_word(TokenKind::And));
  EXPECT_TRUE(is_reserved_word(TokenKind::Xor));
  EXPECT_FALSE(is_reserved_word(TokenKind::StringLiteral));
  EXPECT_EQ(as_directive(read), DirectiveKind::Read);
  // A kind that is no directive yields None, so the result can be tested without checking the kind
  // first.
  EXPECT_EQ(as_directive(TokenKind::Begin), DirectiveKind::None);
  EXPECT_TRUE(is_directive(read, DirectiveKind::Read));
  EXPECT_FALSE(is_directive(read, DirectiveKind::Write));
  EXPECT_TRUE(is_string_literal(TokenKind::string_literal(true, false)));
}

TEST(TokenKindDebug, NamesAndPayloads) {
  EXPECT_EQ(debug_text(TokenKind::Semicolon), "Semicolon");
  EXPECT_EQ(debug_text(TokenKind::End), "End");
  EXPECT_EQ(debug_text(TokenKind::end_of_line(LineEnding::CrLf)), "EndOfLine(CrLf)");
  // The first flag is bit 0 and the second is bit 7, so both set print as 128 + 1 = 129, and the
  // second alone as 128.
  EXPECT_EQ(debug_text(TokenKind::block_comment(true, true)), "BlockComment(BlockCommentToken(129))");
  EXPECT_EQ(debug_text(TokenKind::compiler_directive(false, true)),
            "CompilerDirective(CompilerDirectiveToken(128))");
  EXPECT_EQ(debug_text(TokenKind::string_literal(true, false)), "StringLiteral(StringLiteralToken(1))");
  EXPECT_EQ(debug_text(TokenKind::NoToken), "NoToken");
  auto bits = TokenKind::block_comment(true, false).block_comment_bits();
  EXPECT_TRUE(bits.is_paren_star());
  EXPECT_FALSE(bits.is_terminated());
}

}  // namespace
}  // namespace korvex::lexer
