/*
 * Holds the backend-independent half of the registry interface: root names, the path rewrite
 * behind the 32-bit view, and the Key calls that wrap a backend's results. The typed reads share
 * one route: fetch the raw value, pass a lookup error on unchanged, then let the converter for the
 * wanted type accept or refuse it.
 */
#include "platform/registry/registry.h"

#include "support/core/name_hash.h"

namespace platform::registry {

std::string_view root_name(Root root) {
  switch (root) {
    case Root::CurrentUser: return "HKEY_CURRENT_USER";
    case Root::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Root::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case Root::Users: return "HKEY_USERS";
    case Root::CurrentConfig: return "HKEY_CURRENT_CONFIG";
  }
  return "";
}

// Under LocalMachine, "Software\Vendor" becomes "Software\WOW6432Node\Vendor" and a bare
// "Software" becomes "Software\WOW6432Node"; the caller's spelling of the first name is kept.
std::string view_path(Root root, std::string_view path, View view) {
  if (view != View::Registry32 || root != Root::LocalMachine) return std::string(path);
  size_t sep = path.find('\\');
  std::string_view first = path.substr(0, sep);
  if (!support::names_equal(first, "Software")) return std::string(path);
  std::string_view rest = sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1);
  std::string_view second = rest.substr(0, rest.find('\\'));
  // A path already inside the node comes back as it is, so applying the view twice is harmless.
  if (support::names_equal(second, "WOW6432Node")) return std::string(path);
  std::string out(first);
  out += "\\WOW6432Node";
  if (!rest.empty()) {
    out += '\\';
    out += rest;
  }
  return out;
}

RegResult<Key> Key::open(std::string_view path, Access access) const {
  auto sub = impl_->open(path, access);
  if (!sub) return sub.error();
  return Key(std::move(*sub));
}

RegResult<std::string> Key::string_value(std::string_view name) const {
  auto v = value(name);
  if (!v) return v.error();
  return value_text(*v);
}

RegResult<uint32_t> Key::dword_value(std::string_view name) const {
  auto v = value(name);
  if (!v) return v.error();
  return value_dword(*v);
}

RegResult<std::vector<std::string>> Key::multi_string_value(std::string_view name) const {
  auto v = value(name);
  if (!v) return v.error();
  return value_multi_string(*v);
}

}  // namespace platform::registry
