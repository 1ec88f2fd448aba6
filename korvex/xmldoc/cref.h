#pragma once
// Cross-references in documentation comments (`cref` attributes): an
// optional unit qualifier closed by "|", a dotted path of names with
// optional type parameters in <...> or {...}, and an optional parameter
// list with an optional "~" result type. The parser builds syntax only;
// resolving a reference is the analyser's job.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/error/error.h"
#include "wisp-text/wisp_text.h"

namespace korvex::xmldoc {

enum class CrefTokenKind : uint8_t {
  Dot,
  Bar,
  Comma,
  LParen,
  RParen,
  LAngle,
  RAngle,
  LBrace,
  RBrace,
  Tilde,
  Array,
  Of,
  Const,
  Ident,
  Eof,
};

std::string_view cref_token_kind_name(CrefTokenKind kind);

struct CrefToken {
  CrefTokenKind kind;
  // A view into the cref text; meaningful for Ident only.
  std::string_view text;
};

// Debug form: the kind's name; Ident adds its text as a quoted, escaped
// string in parentheses, e.g. Ident("Foo").
std::string debug_string(const CrefToken& token);

// Reads the tokens of a cref text one at a time, so a parse holds one token
// however long the text is; a read past the last token sees Eof. The text
// must tokenize (`check_cref_tokens`): a bad token reads as Eof.
class CrefCursor {
 public:
  explicit CrefCursor(std::string_view text);

  CrefToken peek() const { return current_; }
  void advance();
  // Whether the text holds a Bar anywhere ("|" is never part of another token).
  bool has_bar() const { return text_.find('|') != std::string_view::npos; }

 private:
  std::string_view text_;
  size_t next_ = 0;  // where the token after `current_` starts
  CrefToken current_{CrefTokenKind::Eof, {}};
};

enum class TypeParamStyle : uint8_t { Angle = 0, Brace = 1 };

struct TypeParamList {
  TypeParamStyle style;
  std::vector<wisp::WispText> type_params;
  bool operator==(const TypeParamList&) const = default;
};

struct SimpleName {
  wisp::WispText ident;
  std::optional<TypeParamList> type_param_list;
  bool operator==(const SimpleName&) const = default;
};

struct TypeName {
  struct Simple {
    SimpleName name;
    bool operator==(const Simple&) const = default;
  };
  // Two or more names, a dotted path.
  struct Qualified {
    std::vector<SimpleName> names;
    bool operator==(const Qualified&) const = default;
  };
  std::variant<Simple, Qualified> value;
  bool operator==(const TypeName&) const = default;
};

struct ParamType {
  struct Void {
    bool operator==(const Void&) const = default;
  };
  // array of const
  struct VariantOpenArray {
    bool operator==(const VariantOpenArray&) const = default;
  };
  // array of <type>
  struct OpenArray {
    TypeName element;
    bool operator==(const OpenArray&) const = default;
  };
  struct Type {
    TypeName type;
    bool operator==(const Type&) const = default;
  };
  std::variant<Void, VariantOpenArray, OpenArray, Type> value;
  bool operator==(const ParamType&) const = default;
};
static_assert(std::variant_size_v<decltype(ParamType::value)> == 4);

struct Signature {
  std::vector<ParamType> param_types;
  std::optional<TypeName> result_type;
  bool operator==(const Signature&) const = default;
};

struct Cref {
  // The unit qualifier, its identifiers joined with ".".
  std::optional<std::string> unit;
  // At least one name.
  std::vector<SimpleName> names;
  std::optional<Signature> signature;
  bool operator==(const Cref&) const = default;
};

// Errors are plain texts ("Invalid token: 35", "Expected RParen, got Eof").
support::Result<std::vector<CrefToken>> tokenize_cref(std::string_view text);
// The first error tokenize_cref would give, without keeping the tokens.
support::Status check_cref_tokens(std::string_view text);
// Consumes the whole list (requires Eof at the end).
support::Result<Cref> parse_cref(CrefCursor& cursor);
// check_cref_tokens (its errors come first), then parse_cref from the start.
support::Result<Cref> parse_cref_text(std::string_view text);

// The grammar's rules, each on the shared cursor.
support::Status expect_token(CrefCursor& cursor, CrefTokenKind kind);
support::Result<SimpleName> parse_simple_name(CrefCursor& cursor);
support::Result<std::vector<wisp::WispText>> parse_type_param_names(CrefCursor& cursor);
support::Result<TypeName> parse_type_name(CrefCursor& cursor);
support::Result<ParamType> parse_param_type(CrefCursor& cursor);

}  // namespace korvex::xmldoc
