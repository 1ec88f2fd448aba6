#pragma once
// Tokens and syntax tree of the template engine (internal to engine*.cpp).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/jinja/value.h"

namespace support::jinja::detail {

inline constexpr int kMaxExprDepth = 100;   // nested expressions
inline constexpr int kMaxBlockDepth = 100;  // nested statements
inline constexpr int kMaxCallDepth = 200;   // macro calls, includes, imports
inline constexpr int kMaxAttrPath = 8;      // attribute steps read as one path

// A variable name interned by the environment: equal names are the same
// pointer, so the renderer compares names without reading them. Each name
// also has a dense number (in order of interning) for tables indexed by name.
struct Sym {
  const std::pair<const std::string, std::uint32_t>* p = nullptr;
  std::string_view view() const { return p->first; }
  std::uint32_t id() const { return p->second; }
  friend bool operator==(Sym a, Sym b) { return a.p == b.p; }
};

struct Loc {
  std::uint32_t line = 1;
  std::uint32_t col = 1;
};

// A value that shares another's data without owning any of it: copying
// or dropping it (or a copy of it) changes no count. The engine makes one
// only of a value it knows outlives every scope the borrowed one can reach
// (the items of a loop's list, a caller's variables during a call).
struct Borrow {
  static Value of(const Value& v) {
    Value b;
    b.kind_ = v.kind_;
    b.flag_ = v.flag_;
    b.text_len_ = v.text_len_;
    b.scalar_ = v.scalar_;
    // The aliasing constructor with no owner: the pointer without a count.
    if (v.heap_) b.heap_ = std::shared_ptr<const void>(std::shared_ptr<const void>(), v.heap_.get());
    return b;
  }
  // An object the engine keeps alive for the whole render (a macro, a
  // module, a running loop), as a value that shares it the same way.
  static Value object(const Object& o) {
    Value b;
    b.kind_ = ValueKind::object;
    b.heap_ = std::shared_ptr<const void>(std::shared_ptr<const void>(), &o);
    return b;
  }
};

// Thrown inside the engine and turned into an Error at its boundary.
struct Failure {
  std::string message;
  Loc loc;
};

enum class Tok : std::uint8_t { data, var_begin, var_end, block_begin, block_end, name, text, integer, floating, op, eof };

struct Token {
  Tok kind;
  std::string text;  // data, name, text literal, operator
  Value number;
  Loc loc;
};

std::vector<Token> tokenize(std::string_view source, bool trim_blocks, bool lstrip_blocks,
                            bool keep_trailing_newline);

enum class Op : std::uint8_t {
  add, sub, mul, div, floordiv, mod, pow, concat,
  eq, ne, lt, le, gt, ge, in, not_in, and_, or_,
  not_, neg, pos,
};

enum class ExprKind : std::uint8_t { constant, name, list, map, attr, item, call, filter, test, unary, binary, cond };

// The built-in filters and tests, each named once by the parser: a render
// never compares their names.
enum class FilterKind : std::uint8_t {
  default_, safe, escape, length, lower, upper, capitalize, trim, string, replace, join, first, last, list,
  reverse, items,
};
enum class TestKind : std::uint8_t {
  defined, undefined, none, boolean, true_, false_, string, number, integer, mapping, sequence, iterable, odd,
  even, eq,
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  ExprKind kind;
  Loc loc;
  Op op = Op::add;
  bool negate = false;  // "is not"
  Value value;          // constant
  std::uint8_t builtin = 0;  // filter: its FilterKind; test: its TestKind
  std::string name;     // name, attribute, filter, test
  Sym sym;              // name, interned when the template is added
  // name: whether the frame it is read in (a macro's body, or a template's
  // code outside macros) binds the name anywhere; if not, the local
  // variables need no search.
  bool maybe_local = true;
  // name: a macro parameter or loop variable that nothing else in its frame
  // binds lives at a fixed place: the frame's scope number `slot_scope`
  // (counted from the frame's first), item `slot_index`. -1: searched for.
  std::int16_t slot_scope = -1;
  std::uint16_t slot_index = 0;
  // attr: the key's position in the record layouts it met, each entry
  // (layout id << 32 | position, RecordLayout::npos when the layout lacks
  // the key; 0 when free) written once, the first time a render meets that
  // layout here, so that renders on many threads share the template
  // without writing to it afterwards. A node meeting more layouts searches
  // the others every time.
  static constexpr std::size_t kAttrLayouts = 4;
  mutable std::atomic<std::uint64_t> attr_layouts[kAttrLayouts] = {};
  // attr: a path `a.b.c` of up to kMaxAttrPath steps from a name or a
  // constant: that base (null otherwise) and the steps, innermost first
  // (this expression last).
  const Expr* path_base = nullptr;
  std::vector<const Expr*> path;
  ExprPtr target;       // object of attr/item/call/filter/test, operand, condition's value
  std::vector<ExprPtr> args;  // operands, items, map keys and values alternating, call arguments
  std::vector<std::pair<std::string, ExprPtr>> kwargs;
  // map: when every key is a text literal (at most RecordLayout::kMaxKeys
  // of them), the layout of those keys, made when the template is added:
  // the map is built as a record of it, its attributes found as a record's.
  std::unique_ptr<const RecordLayout> record;
};

enum class StmtKind : std::uint8_t { data, output, if_, for_, set, macro, import, from_import, include };

struct Stmt;
using Body = std::vector<Stmt>;

struct Stmt {
  StmtKind kind;
  Loc loc;
  std::string text;             // data; macro name; import alias
  ExprPtr expr;                 // output, for iterable, set value, template name
  ExprPtr filter;               // for ... if
  std::vector<std::string> names;     // for targets, set target, macro parameters, imported names
  std::vector<std::string> aliases;   // from-import aliases
  // `names`, `aliases` and a macro's name or an import's alias, interned
  // when the template is added.
  std::vector<Sym> name_syms;
  std::vector<Sym> alias_syms;
  Sym text_sym;
  bool uses_loop = true;  // for: the body may read `loop`
  bool unique_params = true;  // macro: no parameter name repeats
  std::vector<ExprPtr> defaults;      // macro parameter defaults (null when none)
  std::vector<std::pair<ExprPtr, Body>> branches;  // if/elif
  Body body;
  Body else_body;
};

struct Template {
  std::string name;
  bool autoescape = false;
  // Only text and macro definitions at the top level.
  bool macros_only = false;
  Body body;
};

// Throws Failure on a syntax error.
Body parse(std::vector<Token> tokens);

}  // namespace support::jinja::detail
