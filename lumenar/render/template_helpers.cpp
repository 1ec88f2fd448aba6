/*
 * Turns the path of an output file into a URL relative to the page being rendered, and registers
 * the two helpers through which templates get this and the product name. Both paths are split into
 * components, the base folder's are matched against the target's, and what is left is joined as a
 * Windows path, then split again to be written with forward slashes. Where no relative path can be
 * formed, the target itself goes through that last step. Components hold views into the text they
 * were split from, so that text has to outlive them.
 */
#include "lumenar/render/template_helpers.h"

#include <memory>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "support/winpath/winpath.h"

namespace lumenar::render {

namespace hb = support::handlebars;
namespace wp = support::winpath;

namespace {

struct Component {
  enum class Kind { Prefix, Root, Cur, Parent, Name };
  Kind kind;
  std::string_view text;  // prefix or name
  // Names are compared byte for byte, so two that differ only in case count as different folders.
  bool operator==(const Component& o) const { return kind == o.kind && text == o.text; }
};

// Components as Windows splits a path: a prefix, a root, then names with
// "." kept only at the start of a path without prefix or root.
std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  const wp::Prefix prefix = wp::parse_prefix(path);
  std::size_t i = prefix.length;
  if (prefix.kind != wp::PrefixKind::None) out.push_back({Component::Kind::Prefix, path.substr(0, i)});
  const bool rooted = wp::has_root(path);
  if (rooted) out.push_back({Component::Kind::Root, {}});
  while (i < path.size() && wp::is_separator(path[i])) ++i;
  bool first = out.empty();
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && !wp::is_separator(path[j])) ++j;
    const std::string_view name = path.substr(i, j - i);
    if (name == "..") {
      out.push_back({Component::Kind::Parent, name});
    } else if (name == ".") {
      if (first) out.push_back({Component::Kind::Cur, name});
    } else if (!name.empty()) {
      out.push_back({Component::Kind::Name, name});
    }
    first = false;
    i = j;
    while (i < path.size() && wp::is_separator(path[i])) ++i;
  }
  return out;
}

// Joined with backslashes, as a Windows path buffer joins them.
std::string join(const std::vector<Component>& comps) {
  std::string text;
  // What follows a prefix is added without a separator: "C:" and "a" give "C:a", since "C:\a"
  // would name a different place.
  bool after_drive = false;
  for (const Component& c : comps) {
    switch (c.kind) {
      case Component::Kind::Prefix:
        text += c.text;
        after_drive = true;
        continue;
      case Component::Kind::Root:
        text += '\\';
        break;
      case Component::Kind::Cur:
      case Component::Kind::Parent:
      case Component::Kind::Name:
        if (!text.empty() && !after_drive && !wp::is_separator(text.back())) text += '\\';
        text += c.kind == Component::Kind::Cur ? "." : c.kind == Component::Kind::Parent ? ".." : c.text;
        break;
    }
    after_drive = false;
  }
  return text;
}

std::string url_form(std::string_view path) {
  std::string text;
  for (const Component& c : components(path)) {
    switch (c.kind) {
      case Component::Kind::Prefix: text += c.text; break;
      case Component::Kind::Root: text += '/'; break;
      case Component::Kind::Cur: text += "./"; break;
      case Component::Kind::Parent: text += "../"; break;
      case Component::Kind::Name:
        text += c.text;
        text += '/';
        break;
    }
  }
  // A prefix keeps its own separators; the URL uses forward slashes only.
  for (char& ch : text)
    if (ch == '\\') ch = '/';
  // Each name was written with a slash after it, so "a\b" stands as "a/b/" here and loses the last
  // one. A path that ends in a backslash keeps it, and a lone "/" is the root and must stay.
  if (!(path.size() > 0 && path.back() == '\\') && text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Drops the leading components the two share, then climbs once for each component left in the base
// and appends the rest of the target. "css\style.css" from "topics\sub" gives
// "..\..\css\style.css"; "a\b.html" from "a" gives "b.html"; equal paths give an empty string.
std::optional<std::string> path_difference(std::string_view target, std::string_view base) {
  if (wp::is_absolute(target) != wp::is_absolute(base)) return std::nullopt;
  const std::vector<Component> p = components(target);
  const std::vector<Component> b = components(base);
  const Component parent{Component::Kind::Parent, ".."};
  std::vector<Component> r;
  std::size_t i = 0, j = 0;
  while (true) {
    const bool p_end = i == p.size(), b_end = j == b.size();
    if (p_end && b_end) break;
    if (b_end) {
      r.insert(r.end(), p.begin() + static_cast<std::ptrdiff_t>(i), p.end());
      break;
    }
    if (p_end) {
      r.push_back(parent);
      ++j;
      continue;
    }
    const Component& pc = p[i];
    const Component& bc = b[j];
    // Components are matched only while nothing has been emitted: after the first difference,
    // equal names further on lie in different folders.
    if (r.empty() && pc == bc) {
      ++i, ++j;
    } else if (bc.kind == Component::Kind::Cur) {
      r.push_back(pc);
      ++i, ++j;
    } else if (bc.kind == Component::Kind::Parent) {
      // The name of the folder that ".." leaves is not known from the text, so no way back into it
      // can be written.
      return std::nullopt;
    } else {
      for (; j < b.size(); ++j) r.push_back(parent);
      r.insert(r.end(), p.begin() + static_cast<std::ptrdiff_t>(i), p.end());
      break;
    }
  }
  return join(r);
}

}  // namespace

std::string relative_url(std::string_view target, std::string_view base) {
  // diff owns the joined text and lives until url_form has returned, which the view into it needs.
  const std::optional<std::string> diff = path_difference(target, base);
  return url_form(diff ? std::string_view(*diff) : target);
}

support::Status GeneratorHelper::call(const hb::HelperCall&, const hb::RenderState&, hb::Output& out) const {
  return out.write("Lumenar");
}

support::Status RelativePathHelper::call(const hb::HelperCall& call, const hb::RenderState&, hb::Output& out) const {
  const hb::Value* target_value = call.param(0);
  if (!target_value) return hb::param_not_found_error("relative_path", "path");
  const hb::Value* rel_path = call.hash_value("rel_path");
  if (!rel_path) return hb::missing_variable_error("rel_path");
  std::string target;
  hb::print_value(*target_value, target);
  if (!rel_path->is_string()) return hb::invalid_param_error("rel_path must be string");
  // Links are resolved against the folder of the page, so its file name is cut off first.
  const std::optional<std::string_view> base = wp::parent(rel_path->as_string());
  if (!base) return hb::invalid_param_error(fmt::format("rel_path has no parent folder: '{}'", rel_path->as_string()));
  const support::Status written = out.write(relative_url(target, *base));
  if (!written.ok()) return hb::io_render_error(written.error());
  return {};
}

void register_template_helpers(hb::Registry& registry) {
  registry.register_helper("generator", std::make_shared<GeneratorHelper>());
  registry.register_helper("relative_path", std::make_shared<RelativePathHelper>());
}

}  // namespace lumenar::render
