#pragma once
// A small Handlebars-style template engine over JSON values: `{{path}}`
// (HTML-escaped), `{{{path}}}` / `{{&path}}` (raw), comments, `each`, `if`,
// `unless` and `with` blocks (with `else`), inverted sections, partials with
// a context, `~` whitespace control, standalone lines (a partial standing
// alone on its line indents its output) and helpers with positional and
// hash parameters that write straight into the output.
//
// Non-strict: a missing value renders as nothing. Values print as a
// JavaScript engine would print them (numbers, "true", items joined by
// ","), so the same templates and data give the same bytes there.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error/error.h"
#include "support/json/value.h"

namespace support::handlebars {

using Value = support::json::Value;

// The default escaping: & < > " ' ` = as entities.
void escape_html(std::string_view text, std::string& out);
std::string escape_html(std::string_view text);
// A value as the engine prints it.
void print_value(const Value& value, std::string& out);

// Where helpers write. A failed write ends the render with an I/O error.
class Output {
 public:
  virtual ~Output() = default;
  virtual support::Status write(std::string_view text) = 0;
};

struct HelperCall {
  std::string_view name;
  std::vector<Value> params;
  std::vector<std::pair<std::string, Value>> hash;  // in the order written

  const Value* param(std::size_t i) const { return i < params.size() ? &params[i] : nullptr; }
  const Value* hash_value(std::string_view key) const;
};

// What a helper sees of the render: the template being rendered and the
// current context.
struct RenderState {
  std::string_view template_name;
  const Value& context;
};

// A helper writes its result into the output, so it has no value to give:
// one used as a sub-expression or a parameter is the not-implemented error.
// Helpers are shared by every template of a registry and by every thread
// rendering with it.
class Helper {
 public:
  virtual ~Helper() = default;
  virtual support::Status call(const HelperCall& call, const RenderState& state, Output& out) const = 0;
};

// The render errors, with the texts the helpers share.
support::Error param_not_found_error(std::string_view helper, std::string_view param);
support::Error missing_variable_error(std::string_view name);
support::Error invalid_param_error(std::string_view message);
support::Error not_implemented_error();
support::Error io_render_error(const support::Error& cause);

struct Template;  // handlebars.cpp

// Templates and helpers by name. Registering is not thread-safe; rendering
// from several threads at once is.
class Registry {
 public:
  Registry();
  ~Registry();
  Registry(Registry&&) noexcept;
  Registry& operator=(Registry&&) noexcept;

  void register_helper(std::string name, std::shared_ptr<const Helper> helper);
  // Compiles `text`; every template is also a partial under its name. The
  // error names the template, the line and column, the segment and the
  // reason.
  support::Status register_template(std::string name, std::string_view text);

  support::Result<std::string> render(std::string_view name, const Value& data) const;
  // Appends to `out`; on failure `out` may hold part of the text.
  support::Status render_to(std::string_view name, const Value& data, std::string& out) const;

  bool has_template(std::string_view name) const;

 private:
  std::map<std::string, std::shared_ptr<const Helper>, std::less<>> helpers_;
  std::map<std::string, std::unique_ptr<Template>, std::less<>> templates_;
  friend class Renderer;
};

// Nesting of blocks in one template, and of partials and blocks while
// rendering: deeper input is refused rather than followed.
inline constexpr std::size_t kMaxBlockDepth = 64;
inline constexpr std::size_t kMaxRenderDepth = 512;

}  // namespace support::handlebars
