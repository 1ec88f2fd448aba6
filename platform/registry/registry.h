#pragma once
// The Windows registry as the program sees it: predefined roots, keys opened
// by path (never created), typed values, enumeration in registry order, and
// setting or deleting a value through a key opened for writing. On Linux the
// registry is a text file in the registry-export format (reg_file.h).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/reg_error.h"
#include "platform/registry/value.h"

namespace platform::registry {

enum class Root : uint8_t { CurrentUser, LocalMachine, ClassesRoot, Users, CurrentConfig };
inline constexpr size_t kRootCount = 5;

// "HKEY_CURRENT_USER", ...
std::string_view root_name(Root root);

enum class Access : uint8_t {
  Read,   // KEY_READ
  Write,  // KEY_READ | KEY_WRITE: values may be set and deleted
};

// Which half of HKEY_LOCAL_MACHINE\Software a 64-bit process sees.
enum class View : uint8_t {
  Default,     // the process's own (64-bit) view
  Registry32,  // KEY_WOW64_32KEY: Software\X is Software\WOW6432Node\X
  Registry64,  // KEY_WOW64_64KEY
};

// The path a view turns `path` into under `root` (only HKLM\Software is
// redirected, and never twice).
std::string view_path(Root root, std::string_view path, View view);

// One backend's open key. Key wraps it.
class KeyImpl {
 public:
  virtual ~KeyImpl() = default;
  virtual RegResult<std::unique_ptr<KeyImpl>> open(std::string_view path, Access access) const = 0;
  virtual RegResult<std::vector<std::string>> sub_key_names() const = 0;
  virtual RegResult<std::vector<NamedValue>> values() const = 0;
  virtual RegResult<Value> value(std::string_view name) const = 0;
  virtual RegStatus set_value(std::string_view name, const Value& value) = 0;
  virtual RegStatus delete_value(std::string_view name) = 0;
};

// An open key; closed when dropped. Names of keys and values compare
// ignoring ASCII case, as the registry does.
class Key {
 public:
  explicit Key(std::unique_ptr<KeyImpl> impl) : impl_(std::move(impl)) {}
  Key(Key&&) noexcept = default;
  Key& operator=(Key&&) noexcept = default;

  // Opens a sub-key (a path of names joined by backslashes; empty opens this
  // key again). A missing key is error 2, a refused one error 5.
  RegResult<Key> open(std::string_view path, Access access = Access::Read) const;
  // Sub-key names in registry order.
  RegResult<std::vector<std::string>> sub_key_names() const { return impl_->sub_key_names(); }
  // Values with their data, in registry order.
  RegResult<std::vector<NamedValue>> values() const { return impl_->values(); }
  // One value; "" names the default value. Missing: error 2.
  RegResult<Value> value(std::string_view name) const { return impl_->value(name); }

  // Typed reads: see value_text, value_dword and value_multi_string.
  RegResult<std::string> string_value(std::string_view name) const;
  RegResult<uint32_t> dword_value(std::string_view name) const;
  RegResult<std::vector<std::string>> multi_string_value(std::string_view name) const;

  // Writes need a key opened with Access::Write (error 5 otherwise). An
  // existing value keeps its place and the letters of its name.
  RegStatus set_value(std::string_view name, const Value& value) { return impl_->set_value(name, value); }
  RegStatus set_string_value(std::string_view name, std::string_view text) {
    return set_value(name, Value::string(text));
  }
  // Missing value: error 2.
  RegStatus delete_value(std::string_view name) { return impl_->delete_value(name); }

 private:
  std::unique_ptr<KeyImpl> impl_;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens an existing key below a root; never creates one. The path is
  // names joined by backslashes; an empty name inside it is error 161.
  virtual RegResult<Key> open(Root root, std::string_view path, Access access = Access::Read,
                              View view = View::Default) const = 0;
};

// The machine's registry. On Linux: the export file named by
// LUMENAR_REGISTRY_FILE, read once on first use; empty when the variable is
// unset. A file that cannot be read or parsed is logged, and every open then
// fails with error 1009 whose detail names the file and line.
Registry& system_registry();

}  // namespace platform::registry
