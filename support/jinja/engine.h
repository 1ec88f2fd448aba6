#pragma once
// A Jinja-style template engine over the value model of value.h.
//
// The subset it implements (anything else is a syntax error when the
// template is added, never undefined behaviour at render time):
// - tags {{ }}, {% %}, {# #} with "-" trimming on either side and "+" to
//   keep the space before a block tag; the whitespace options of Settings;
// - statements: if/elif/else, for (one or several targets, optional "if"
//   filter, else branch, the `loop` variable with index, index0, revindex,
//   revindex0, first, last, length, previtem, nextitem), set (expression
//   form), macro (positional and keyword arguments with defaults; recursion
//   up to kMaxCallDepth), import "t" as m, from "t" import a, b as c,
//   include "t" (the current context, not the local variables);
// - expressions: literals (texts, integers, floats, true/false/none in
//   either case, lists, maps), names, attribute and item access, calls,
//   filters, tests, not/and/or, comparisons, in/not in, + - * / // % **,
//   "~" concatenation and "a if c else b";
// - filters: capitalize, default (d), escape (e), first, items, join,
//   last, length (count), list, lower, replace, reverse, safe, string,
//   trim, upper; tests: defined, undefined, none, boolean, string, number,
//   integer, mapping, sequence, iterable, odd, even, eq (equalto, ==),
//   true, false; the global function range.
//
// Macros and included or imported templates see the environment's globals;
// a macro also sees the variables of the template it was defined in.
// Template and expression nesting is capped at parse time and calls at
// render time, so nothing recurses as deep as its input.
//
// An environment is read-only after building; any number of threads may
// render with it at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/error/error.h"
#include "support/jinja/value.h"

namespace support::jinja {

enum class UndefinedMode : std::uint8_t {
  // Printing undefined writes nothing; using its attributes is an error.
  lenient,
  // As lenient, and an attribute or item of undefined is undefined.
  chainable,
  // Any use but a test or `default` is an error.
  strict,
};

// ".html", ".htm" and ".xml" (after one final ".j2", ".jinja2" or ".jinja"
// is removed) are HTML-escaped; every other name is not.
bool auto_escape_by_name(std::string_view name);

struct Settings {
  bool trim_blocks = false;     // drop the first newline after a block tag
  bool lstrip_blocks = false;   // drop blanks before a block tag on its line
  bool keep_trailing_newline = false;
  UndefinedMode undefined = UndefinedMode::lenient;
  std::function<bool(std::string_view name)> auto_escape = auto_escape_by_name;
};

// & < > " ' / as &amp; &lt; &gt; &quot; &#x27; &#x2f;.
void html_escape_to(std::string& out, std::string_view text);
std::string html_escape(std::string_view text);

// Errors a global function returns; the engine adds where it was called.
Error missing_argument();
Error too_many_arguments();
Error invalid_operation(std::string_view detail);

// A global function: positional arguments in order, keyword arguments (if
// any) as one last kwargs map. Arguments (and copies of them) are good for
// the render only: the engine may share a loop's items and a caller's
// variables without counting, so a function keeps nothing it is given.
using Function = std::function<Result<Value>(std::span<const Value> args)>;

// What renders on one thread keep between them: the module of each
// imported template whose top level only defines macros (so importing it
// depends on nothing a render is given). Emptied when the environment
// changes; one thread at a time.
class ImportCache {
 public:
  ImportCache();
  ~ImportCache();
  ImportCache(const ImportCache&) = delete;
  ImportCache& operator=(const ImportCache&) = delete;

  struct Impl;  // internal to the engine's sources

 private:
  friend class Environment;
  std::unique_ptr<Impl> impl_;
};

class Environment {
 public:
  Environment();
  explicit Environment(Settings settings);
  ~Environment();
  Environment(Environment&&) noexcept;
  Environment& operator=(Environment&&) noexcept;

  // Parses the text; a syntax error names the template, line and column.
  Status add_template(std::string name, std::string source);
  void add_global(std::string name, Value value);
  void add_function(std::string name, Function function);

  bool has_template(std::string_view name) const;
  // Renders a template added before with `context` (a map) as its
  // variables. Errors name the template, line and column at fault.
  Result<std::string> render(std::string_view name, const Value& context) const;
  // The same, with the modules `imports` kept from the renders before it.
  Result<std::string> render(std::string_view name, const Value& context, ImportCache& imports) const;

  struct Impl;  // internal to the engine's sources

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace support::jinja
