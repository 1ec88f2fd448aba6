/*
 * Tests how cref texts become records, how the token reader beneath behaves, and the exact error
 * messages. The render overloads turn a record into one line of text, so a table row can check a
 * whole result at once, and parse_or_error puts failures into the same form. The global operator
 * new and delete are replaced for the whole test binary; a thread-local switch limits the byte
 * count to a single parse.
 */
#include "korvex/xmldoc/cref.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// The bytes this thread allocates while counting is on: this test binary's
// own operator new.
thread_local bool cref_counting = false;
// A running sum of requested sizes. Frees are not subtracted, so a limit on it bounds the total
// requested, not just the peak.
thread_local std::size_t cref_allocated = 0;

void* cref_allocate(std::size_t n) {
  if (cref_counting) cref_allocated += n;
  // malloc(0) may return null, which would look like running out of memory, so a request for zero
  // bytes asks for one.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The replaced forms of new take memory from malloc, so the matching deletes must go to std::free.
// Changing one side alone would hand memory to the wrong allocator.
void* operator new(std::size_t n) { return cref_allocate(n); }
void* operator new[](std::size_t n) { return cref_allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace korvex::xmldoc {
namespace {

// A compact rendering that shows every field of the record: the unit with
// "|", names with their list style, parameters tagged by kind.
std::string render(const SimpleName& n) {
  std::string out(n.ident.view());
  if (n.type_param_list) {
    // The bracket records the list style, so a brace list rendered as "TDict{K,V}" can't pass for
    // the angle form "TDict<K,V>".
    bool angle = n.type_param_list->style == TypeParamStyle::Angle;
    out += angle ? '<' : '{';
    for (size_t i = 0; i < n.type_param_list->type_params.size(); ++i) {
      if (i) out += ',';
      out += n.type_param_list->type_params[i].view();
    }
    out += angle ? '>' : '}';
  }
  return out;
}

std::string render(const TypeName& t) {
  if (const auto* s = std::get_if<TypeName::Simple>(&t.value)) return render(s->name);
  const auto& q = std::get<TypeName::Qualified>(t.value);
  // The mark separates a qualified name from a simple one: "System.string" renders as
  // "Q:System.string", "Integer" as itself.
  std::string out = "Q:";
  for (size_t i = 0; i < q.names.size(); ++i) {
    if (i) out += '.';
    out += render(q.names[i]);
  }
  return out;
}

std::string render(const ParamType& p) {
  // The labels depend on the order of the variant's alternatives. After a reorder the first two
  // cases would still compile and give wrong labels, while std::get in the others would throw on a
  // mismatch.
  switch (p.value.index()) {
    case 0: return "#void";
    case 1: return "#array-of-const";
    case 2: return "#array-of " + render(std::get<ParamType::OpenArray>(p.value).element);
    default: return render(std::get<ParamType::Type>(p.value).type);
  }
}

std::string render(const Cref& c) {
  std::string out;
  if (c.unit) out += *c.unit + "|";
  for (size_t i = 0; i < c.names.size(); ++i) {
    if (i) out += '.';
    out += render(c.names[i]);
  }
  // An empty signature differs from none: "Foo()" renders with its parentheses, "Foo" without. The
  // result type belongs to the signature, so it is written only inside this branch.
  if (c.signature) {
    out += '(';
    for (size_t i = 0; i < c.signature->param_types.size(); ++i) {
      if (i) out += ", ";
      out += render(c.signature->param_types[i]);
    }
    out += ')';
    if (c.signature->result_type) out += "~" + render(*c.signature->result_type);
  }
  return out;
}

std::string parse_or_error(std::string_view text) {
  auto r = parse_cref_text(text);
  // The prefix keeps a failure apart from a rendered record, so both kinds of row share one
  // expected column.
  if (!r) return "error: " + r.error().message();
  return render(*r);
}

TEST(Cref, ParsesAndFailsWithExactMessages) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // The number in a token error is the decimal value of a byte, not of a character: ":" gives 58,
  // and a name starting with the bytes C3 84 gives 195 for C3, although the character is 196.
  const Case cases[] = {
      // paths, units, type parameters
      {"TFoo", "TFoo"},
      {"  TFoo . Bar\t", "TFoo.Bar"},
      {"tFOO.bAr", "tFOO.bAr"},
      {"System.Classes|TList<T>.Add", "System.Classes|TList<T>.Add"},
      {"TDict{K, V}", "TDict{K,V}"},
      {"TDict<K,V>", "TDict<K,V>"},
      {"_x1", "_x1"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"&\xC3\x84rger", "\xC3\x84rger"},
      {"&&begin", "begin"},
      {"&array", "array"},
      // signatures
      {"Foo()", "Foo()"},
      {"Foo(Integer, System.string)", "Foo(Integer, Q:System.string)"},
      {"TFoo.Implicit(TFoo)~Integer", "TFoo.Implicit(TFoo)~Integer"},
      {"TFoo.Implicit()~Sys.TBar", "TFoo.Implicit()~Q:Sys.TBar"},
      {"Foo(array of const)", "Foo(#array-of-const)"},
      {"Foo(ARRAY OF Integer)", "Foo(#array-of Integer)"},
      {"Foo(Array Of TList<T>)", "Foo(#array-of TList<T>)"},
      {"Foo(VOID)", "Foo(#void)"},
      {"Foo(&void)", "Foo(#void)"},
      {"Foo(voids)", "Foo(voids)"},
      {"Foo(TList{T})", "Foo(TList{T})"},
      // tokenizer errors
      {"", "error: Expected identifier, got Eof"},
      {" \t\r\n\f", "error: Expected identifier, got Eof"},
      {"T:TFoo", "error: Invalid token: 58"},
      {"Foo#", "error: Invalid token: 35"},
      {"1Foo", "error: Invalid token: 49"},
      {"\xC3\x84rger", "error: Invalid token: 195"},
      {"Foo\vBar", "error: Invalid token: 11"},
      {"&", "error: Invalid identifier: 38"},
      {"&&1", "error: Invalid identifier: 38"},
      {"Foo(&)", "error: Invalid identifier: 38"},
      {"Foo) #", "error: Invalid token: 35"},  // before the parse's own error
      // parser errors
      {"|Foo", "error: Expected identifier, got Bar"},
      {"Foo.", "error: Expected identifier, got Eof"},
      {"Foo~Bar", "error: Expected Eof, got Tilde"},
      {"Foo(a b)", "error: Expected RParen, got Ident(\"b\")"},
      {"Foo(a", "error: Expected RParen, got Eof"},
      {"Foo(a,)", "error: Expected identifier, got RParen"},
      {"Foo(array Integer)", "error: Expected Of, got Ident(\"Integer\")"},
      {"Foo(a)~", "error: Expected identifier, got Eof"},
      {"Foo() Bar", "error: Expected Eof, got Ident(\"Bar\")"},
      {"TList<T}", "error: Expected RAngle, got RBrace"},
      {"TList{T>", "error: Expected RBrace, got RAngle"},
      {"TList<>", "error: Expected identifier, got RAngle"},
      {"TList<T,>", "error: Expected identifier, got RAngle"},
      {"TList<TList<T>>", "error: Expected RAngle, got LAngle"},
      {"TList{TPair{K,V}}", "error: Expected RBrace, got LBrace"},
      {"array", "error: Expected identifier, got Array"},
      {"Foo.of", "error: Expected identifier, got Of"},
      // a "|" anywhere makes the front a unit qualifier
      {"Foo(a|b)", "error: Expected Bar, got LParen"},
      {"A.B(x)|C", "error: Expected Bar, got LParen"},
      {"Unit|", "error: Expected identifier, got Eof"},
      {"A|B|C", "error: Expected Eof, got Bar"},
      {"A.|B", "error: Expected identifier, got Bar"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_or_error(c.input), c.expected) << "cref: " << c.input;
  }
}

TEST(Cref, BraceAndAngleListsCarryTheSameNames) {
  auto a = parse_cref_text("TDict<TKey,TValue>.Add");
  auto b = parse_cref_text("TDict{TKey,TValue}.Add");
  // Stops the test here on a failed parse, since the lines below dereference both results.
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(a->names[0].type_param_list && b->names[0].type_param_list);
  EXPECT_EQ(a->names[0].type_param_list->style, TypeParamStyle::Angle);
  EXPECT_EQ(b->names[0].type_param_list->style, TypeParamStyle::Brace);
  // Only the style may differ between the two spellings; the names in the list must be equal.
  EXPECT_EQ(a->names[0].type_param_list->type_params, b->names[0].type_param_list->type_params);
  EXPECT_FALSE(a->signature);
}

TEST(Cref, RecordsOwnTheirTextAfterTheInputIsGone) {
  Cref kept;
  {
    std::string text = "Some.Unit.Name|TAVeryLongTypeNameThatIsNotInline<TFirstTypeParameterName>";
    auto r = parse_cref_text(text);
    ASSERT_TRUE(r.ok());
    kept = std::move(*r);
    // Overwrites the characters at the same length before the string is destroyed, so a record
    // that still pointed into the input would show "x" instead of the expected names.
    text.assign(text.size(), 'x');
  }
  EXPECT_EQ(kept.unit, "Some.Unit.Name");
  EXPECT_EQ(kept.names[0].ident.view(), "TAVeryLongTypeNameThatIsNotInline");
  EXPECT_EQ(kept.names[0].type_param_list->type_params[0].view(), "TFirstTypeParameterName");
}

TEST(CrefTokens, DebugFormsAndKeywords) {
  auto t = tokenize_cref("array OF Const &of x\"y");
  // The quote is an invalid token; check a clean list first.
  EXPECT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "Invalid token: 34");

  // Keywords match in any letter case, while "&" turns "of" into a plain identifier whose text
  // lacks the ampersand.
  auto ok = tokenize_cref("aRRay OF Const &of .|,()<>{}~");
  ASSERT_TRUE(ok.ok());
  std::string kinds;
  for (const auto& tok : *ok) kinds += debug_string(tok) + " ";
  EXPECT_EQ(kinds,
            "Array Of Const Ident(\"of\") Dot Bar Comma LParen RParen LAngle RAngle LBrace RBrace Tilde Eof ");

  EXPECT_EQ(debug_string(CrefToken{CrefTokenKind::Ident, "a\"b\\c\n"}), "Ident(\"a\\\"b\\\\c\\n\")");
  // Valid UTF-8 passes through unescaped; the stray byte FF is not valid and comes out as the four
  // characters \xff.
  EXPECT_EQ(debug_string(CrefToken{CrefTokenKind::Ident, "\xC3\xA9\xFF"}), "Ident(\"\xC3\xA9\\xff\")");
}

// The parse reads one token at a time: a long text costs what its result
// holds, not a token list (24 bytes a token, held to the end).
TEST(Cref, ParseHoldsNoTokenList) {
  // The parser's own error comes at the second token, but the text after it still has to be read
  // for bad tokens. The loop adds 524287 identifiers to reach 1 MiB; at 24 bytes each, a list
  // would need about 12.6 million bytes, far above the limit of 4096.
  std::string text = "A)";
  while (text.size() < (1 << 20)) text += " B";
  cref_allocated = 0;
  cref_counting = true;
  auto r = parse_cref_text(text);
  // Counting stops before the assertions, so what the test framework and the message comparison
  // allocate is left out.
  cref_counting = false;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Expected Eof, got RParen");
  EXPECT_LT(cref_allocated, 4096u);
}

TEST(CrefTokens, CursorReadsEofPastTheEnd) {
  CrefCursor cursor(" a ");
  EXPECT_EQ(cursor.peek().kind, CrefTokenKind::Ident);
  cursor.advance();
  EXPECT_EQ(cursor.peek().kind, CrefTokenKind::Eof);
  // Advancing at the end is allowed and stays on Eof, so a caller needs no bounds check of its
  // own.
  cursor.advance();
  EXPECT_EQ(cursor.peek().kind, CrefTokenKind::Eof);
  // A bad token ends the reading: the parse must check the text first.
  CrefCursor bad("a \"b");
  // Moves from "a" onto the quote, which the cursor reports as Eof. Eof alone therefore doesn't
  // prove that the text was read to its end; check_cref_tokens supplies the error for the same
  // text.
  bad.advance();
  EXPECT_EQ(bad.peek().kind, CrefTokenKind::Eof);
  EXPECT_EQ(check_cref_tokens("a \"b").error().message(), "Invalid token: 34");
  EXPECT_EQ(check_cref_tokens("a &1").error().message(), "Invalid identifier: 38");
  EXPECT_TRUE(check_cref_tokens(" a.b ").ok());
}

}  // namespace
}  // namespace korvex::xmldoc
