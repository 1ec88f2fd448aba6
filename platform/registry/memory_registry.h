#pragma once
// A registry held in memory: the fake for tests (built with add_key,
// set_value and deny) and the store behind the export-file registry, which
// persists every write through a hook.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/registry/registry.h"

namespace platform::registry {

// Keys nest at most this deep below a root, as in the Windows registry.
inline constexpr size_t kMaxKeyDepth = 512;

namespace detail {
struct Store;
struct Node;
}  // namespace detail

class MemoryRegistry : public Registry {
 public:
  MemoryRegistry();
  ~MemoryRegistry() override;
  MemoryRegistry(MemoryRegistry&&) noexcept;
  MemoryRegistry& operator=(MemoryRegistry&&) noexcept;

  RegResult<Key> open(Root root, std::string_view path, Access access = Access::Read,
                      View view = View::Default) const override;

  // Builders (the missing keys of the path are created, like an import).
  // `path` must not hold empty names nor more than kMaxKeyDepth of them.
  void add_key(Root root, std::string_view path);
  void set_value(Root root, std::string_view path, std::string_view name, Value value);
  void set_string(Root root, std::string_view path, std::string_view name, std::string_view text) {
    set_value(root, path, name, Value::string(text));
  }
  // Opening this key (not its sub-keys) fails with error 5 from now on.
  void deny(Root root, std::string_view path);

  using KeyVisitor = std::function<void(Root root, std::string_view path, const std::vector<NamedValue>& values)>;

  // Read access to the whole tree, handed to the persist hook.
  class Contents {
   public:
    explicit Contents(const detail::Store& store) : store_(store) {}
    // Every key below the roots depth-first, parents before children, in
    // registry order (a root itself, path "", only when it holds values).
    void for_each_key(const KeyVisitor& visit) const;

   private:
    const detail::Store& store_;
  };

  // Called after every write through a key (also a key that outlives this
  // object); when it fails the write is undone and its error returned.
  using PersistHook = std::function<RegStatus(const Contents&)>;
  void set_persist_hook(PersistHook hook);

  void for_each_key(const KeyVisitor& visit) const;

 private:
  std::shared_ptr<detail::Store> store_;
};

}  // namespace platform::registry
