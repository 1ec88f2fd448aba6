#include "lumenar/render/learn_env.h"

#include <array>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "lumenar/model/decode.h"
#include "lumenar/render/learn_templates.h"
#include "support/jinja/decode.h"
#include "support/url/url.h"
#include "support/utf8/utf8.h"

#ifndef LUMENAR_VERSION
#error "LUMENAR_VERSION must be defined by the build"
#endif

namespace lumenar::render {

namespace jinja = support::jinja;
using jinja::Value;
using support::Error;
using support::Result;

std::string_view lumenar_version() { return LUMENAR_VERSION; }

std::string_view builtin_template(std::string_view name) {
  for (const auto& [n, text] : kLearnTemplates)
    if (n == name) return text;
  return {};
}

jinja::Settings learn_settings() {
  jinja::Settings s;
  s.trim_blocks = true;
  s.lstrip_blocks = true;
  s.undefined = jinja::UndefinedMode::chainable;
  s.auto_escape = jinja::auto_escape_by_name;
  return s;
}

namespace {

using Args = std::span<const Value>;
using Urls = std::shared_ptr<const model::SymUrls>;

Result<void> arity(Args args, std::size_t min, std::size_t max) {
  if (args.size() < min) return jinja::missing_argument();
  if (args.size() > max) return jinja::too_many_arguments();
  return {};
}

// Keyword maps are refused wherever a positional value is expected.
std::optional<Error> kwargs_refused(const Value& v) {
  if (v.is_kwargs()) return jinja::invalid_operation("cannot deserialize from kwargs");
  return std::nullopt;
}

const std::string* url_of(const model::SymUrls& urls, std::string_view uid) {
  auto it = urls.urls.find(uid);
  return it == urls.urls.end() ? nullptr : &it->second;
}

void write_anchor(std::string& out, std::string_view url, std::string_view html_text) {
  out += "<a href=\"";
  jinja::html_escape_to(out, url);
  out += "\" data-linktype=\"relative-path\">";
  out += html_text;
  out += "</a>";
}

// Type arguments nest as deep as the value model allows; render them with
// an explicit stack.
void write_type(std::string& out, const model::TypeRef& root, const model::SymUrls& urls) {
  struct Frame {
    const model::TypeRef* type;
    std::size_t next_arg;
  };
  std::vector<Frame> stack;
  auto open = [&](const model::TypeRef& t) {
    const std::string* url = t.uid ? url_of(urls, *t.uid) : nullptr;
    if (url) {
      std::string_view shown = t.name;
      if (!t.type_args.empty()) {
        if (auto lt = shown.find('<'); lt != std::string_view::npos) shown = shown.substr(0, lt);
      }
      write_anchor(out, *url, jinja::html_escape(shown));
    } else {
      jinja::html_escape_to(out, t.name);
    }
    if (!t.type_args.empty()) out += "&lt;";
    stack.push_back(Frame{&t, 0});
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next_arg < f.type->type_args.size()) {
      if (f.next_arg > 0) out += ", ";
      const model::TypeRef& arg = f.type->type_args[f.next_arg++];
      open(arg);
      continue;
    }
    if (!f.type->type_args.empty()) out += "&gt;";
    stack.pop_back();
  }
}

// A type reference as the encoder writes it (a record whose "name" is a
// text, "uid" and "url" texts or none, "type_args" a list of the same),
// written as write_type writes its decoded form, read in place. False for
// any other shape, which the decoder then reads (and reports).
bool write_encoded_type(std::string& out, const Value& root, const model::SymUrls& urls) {
  struct Frame {
    std::span<const Value> args;
    std::size_t next;
  };
  std::vector<Frame> stack;
  // Checks one node's shape and writes its opening; its arguments follow.
  auto open = [&](const Value& v) {
    if (v.kind() != jinja::ValueKind::map || v.is_kwargs() || !v.as_map().layout()) return false;
    const jinja::ValueMap& m = v.as_map();
    const Value* name = m.find(std::string_view("name"));
    const Value* uid = m.find(std::string_view("uid"));
    const Value* url = m.find(std::string_view("url"));
    const Value* type_args = m.find(std::string_view("type_args"));
    auto optional_text = [](const Value* x) {
      return !x || x->is_none() || x->is_undefined() || x->kind() == jinja::ValueKind::text;
    };
    if (!name || name->kind() != jinja::ValueKind::text || !optional_text(uid) || !optional_text(url)) return false;
    if (type_args && type_args->kind() != jinja::ValueKind::seq) return false;
    const std::span<const Value> args = type_args ? type_args->as_list() : std::span<const Value>();
    const std::string* target =
        uid && uid->kind() == jinja::ValueKind::text ? url_of(urls, uid->as_str()) : nullptr;
    if (target) {
      std::string_view shown = name->as_str();
      if (!args.empty()) {
        if (auto lt = shown.find('<'); lt != std::string_view::npos) shown = shown.substr(0, lt);
      }
      out += "<a href=\"";
      jinja::html_escape_to(out, *target);
      out += "\" data-linktype=\"relative-path\">";
      jinja::html_escape_to(out, shown);
      out += "</a>";
    } else {
      jinja::html_escape_to(out, name->as_str());
    }
    if (!args.empty()) out += "&lt;";
    stack.push_back(Frame{args, 0});
    return true;
  };
  if (!open(root)) return false;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.args.size()) {
      if (f.next > 0) out += ", ";
      if (!open(f.args[f.next++])) return false;
      continue;
    }
    if (!f.args.empty()) out += "&gt;";
    stack.pop_back();
  }
  return true;
}

Result<Value> render_type(const model::SymUrls& urls, Args args) {
  if (auto r = arity(args, 1, 1); !r) return std::move(r).error();
  if (auto e = kwargs_refused(args[0])) return std::move(*e);
  // Written into the thread's own buffer, then copied into the value.
  thread_local std::string out;
  out.clear();
  if (write_encoded_type(out, args[0], urls)) return Value::copy_safe_text(out);
  Result<model::TypeRef> t = model::decode_type_ref(args[0]);
  if (!t) return std::move(t).error();
  out.clear();
  write_type(out, *t, urls);
  return Value::copy_safe_text(out);
}

Result<Value> resolve_cref(const model::SymUrls& urls, Args args) {
  if (auto r = arity(args, 0, 1); !r) return std::move(r).error();
  if (args.empty()) return Value();
  if (auto e = kwargs_refused(args[0])) return std::move(*e);
  // The table's texts outlive every render made with it.
  if (args[0].kind() == jinja::ValueKind::text) {
    if (const std::string* url = url_of(urls, args[0].as_str())) return Value::view_text(*url);
    return Value();
  }
  Result<std::optional<std::string>> text = jinja::decode::optional_text(args[0]);
  if (!text) return std::move(text).error();
  if (!*text) return Value();
  if (const std::string* url = url_of(urls, **text)) return Value::view_text(*url);
  return Value();
}

// What each byte of a cref is written as when it is shown: '|' as '.',
// the braces of generic arguments as angle brackets, escaped as the
// engine escapes text; null for a byte written as it is.
constexpr std::array<const char*, 256> kCrefShown = [] {
  std::array<const char*, 256> t{};
  t[static_cast<unsigned char>('|')] = ".";
  t[static_cast<unsigned char>('{')] = "&lt;";
  t[static_cast<unsigned char>('}')] = "&gt;";
  t[static_cast<unsigned char>('&')] = "&amp;";
  t[static_cast<unsigned char>('<')] = "&lt;";
  t[static_cast<unsigned char>('>')] = "&gt;";
  t[static_cast<unsigned char>('"')] = "&quot;";
  t[static_cast<unsigned char>('\'')] = "&#x27;";
  t[static_cast<unsigned char>('/')] = "&#x2f;";
  return t;
}();

// A cref shown as a link's text, escaped, in one pass.
void write_cref_display(std::string& out, std::string_view cref) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < cref.size(); ++i) {
    const char* shown = kCrefShown[static_cast<unsigned char>(cref[i])];
    if (!shown) continue;
    out.append(cref.data() + run, i - run);
    out += shown;
    run = i + 1;
  }
  out.append(cref.data() + run, cref.size() - run);
}

bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

Result<Value> render_link(const model::SymUrls& urls, Args args) {
  if (auto r = arity(args, 3, 3); !r) return std::move(r).error();
  for (const Value& a : args)
    if (auto e = kwargs_refused(a)) return std::move(*e);
  // The encoder's shape is read in place; any other goes through the
  // decoder (for its errors), and is then read as the same view.
  std::optional<model::LinkTargetView> target;
  std::optional<model::LinkTarget> decoded;
  if (!args[0].is_none() && !args[0].is_undefined()) {
    target = model::link_target_view(args[0]);
    if (!target) {
      Result<model::LinkTarget> t = model::decode_link_target(args[0]);
      if (!t) return std::move(t).error();
      decoded = std::move(*t);
      target.emplace();
      target->variant = static_cast<int>(decoded->index());
      std::visit([&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, model::link_target::Href>) target->first = x.href;
        else if constexpr (std::is_same_v<T, model::link_target::Cref>) {
          target->first = x.cref;
          if (x.resolved) target->resolved = std::string_view(x.resolved->value);
        } else if constexpr (std::is_same_v<T, model::link_target::Xref>) target->first = x.uid.value;
        else target->first = x.keyword;
      }, *decoded);
    }
  }
  // Texts are read in place; other kinds go through the decoders for their
  // errors.
  std::optional<std::string_view> text;
  std::optional<std::string> decoded_text;
  if (args[1].kind() == jinja::ValueKind::text) {
    text = args[1].as_str();
  } else {
    Result<std::optional<std::string>> t = jinja::decode::optional_text(args[1]);
    if (!t) return std::move(t).error();
    decoded_text = std::move(*t);
    if (decoded_text) text = *decoded_text;
  }
  if (args[2].kind() != jinja::ValueKind::text) {
    Result<std::string> mode = jinja::decode::text(args[2]);
    if (!mode) return std::move(mode).error();
  }

  const std::string* url = nullptr;
  std::optional<std::string_view> href, cref, keyword;
  bool unsafe = false;
  if (target) {
    switch (target->variant) {
      case 0:
        href = target->first;
        // A comment's "javascript:" (or other scheme) link is shown as text.
        unsafe = !support::url::is_safe_link(*href);
        break;
      case 1:
        cref = target->first;
        if (target->resolved) url = url_of(urls, *target->resolved);
        break;
      case 3: keyword = target->first; break;
      default: break;
    }
  }
  // The link text, escaped straight into the result when it falls back to
  // the target.
  auto write_text = [&](std::string& out) {
    if (text && !blank(*text)) {
      out += *text;
    } else if (href) {
      jinja::html_escape_to(out, *href);
    } else if (cref) {
      write_cref_display(out, *cref);
    } else if (keyword) {
      out += "<code>";
      jinja::html_escape_to(out, *keyword);
      out += "</code>";
    }
  };
  // Written into the thread's own buffer, then copied into the value.
  thread_local std::string out;
  out.clear();
  if ((!href && !url) || unsafe) {
    write_text(out);
    return Value::copy_safe_text(out);
  }
  out += "<a href=\"";
  jinja::html_escape_to(out, href ? *href : std::string_view(*url));
  out += "\" data-linktype=\"relative-path\">";
  write_text(out);
  out += "</a>";
  return Value::copy_safe_text(out);
}

}  // namespace

Result<jinja::Environment> build_template_env(std::span<const std::pair<std::string_view, std::string_view>> templates,
                                              std::shared_ptr<const model::SymUrls> sym_urls) {
  jinja::Environment env(learn_settings());
  env.add_global("lumenar_version", Value::from_text(std::string(lumenar_version())));
  for (const auto& [name, text] : templates) {
    if (auto bad = support::utf8::find_invalid(text))
      return Error(fmt::format("invalid utf-8 sequence in template {} at byte {}", name, *bad));
    if (auto s = env.add_template(std::string(name), std::string(text)); !s.ok()) return std::move(s).error();
  }
  env.add_function("render_type", [urls = sym_urls](Args args) { return render_type(*urls, args); });
  env.add_function("resolve_cref", [urls = sym_urls](Args args) { return resolve_cref(*urls, args); });
  env.add_function("render_link", [urls = sym_urls](Args args) { return render_link(*urls, args); });
  return env;
}

Result<jinja::Environment> load_template_env(std::shared_ptr<const model::SymUrls> sym_urls) {
  return build_template_env(kLearnTemplates, std::move(sym_urls));
}

}  // namespace lumenar::render
