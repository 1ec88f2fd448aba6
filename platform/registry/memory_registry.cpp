#include "platform/registry/memory_registry.h"

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "support/core/name_hash.h"
#include "support/error/panic.h"

namespace platform::registry {
namespace detail {

struct Node {
  std::string name;
  std::vector<std::unique_ptr<Node>> children;  // never removed: open keys point at nodes
  std::vector<NamedValue> values;
  bool denied = false;

  Node* child(std::string_view n) const {
    for (const auto& c : children)
      if (support::names_equal(c->name, n)) return c.get();
    return nullptr;
  }
  Node& child_or_add(std::string_view n) {
    if (Node* c = child(n)) return *c;
    children.push_back(std::make_unique<Node>());
    children.back()->name = std::string(n);
    return *children.back();
  }
  NamedValue* find_value(std::string_view n) {
    for (auto& v : values)
      if (support::names_equal(v.name, n)) return &v;
    return nullptr;
  }
};

struct Store {
  // Recursive: the persist hook walks the tree while a write holds the lock.
  mutable std::recursive_mutex mutex;
  std::array<Node, kRootCount> roots;
  MemoryRegistry::PersistHook persist;
};

}  // namespace detail

namespace {

using detail::Node;
using detail::Store;

// Splits a key path into names. A trailing backslash is allowed; an empty
// name anywhere else is not.
RegResult<std::vector<std::string_view>> split_path(std::string_view path) {
  std::vector<std::string_view> names;
  if (path.empty()) return names;
  if (path.back() == '\\') path.remove_suffix(1);
  size_t start = 0;
  while (true) {
    size_t sep = path.find('\\', start);
    std::string_view name = path.substr(start, sep == std::string_view::npos ? sep : sep - start);
    if (name.empty()) return RegError(kErrorBadPathname);
    names.push_back(name);
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return names;
}

// With the store's mutex held.
RegResult<Node*> resolve(Node* from, std::string_view path) {
  auto names = split_path(path);
  if (!names) return names.error();
  Node* node = from;
  for (auto name : *names) {
    node = node->child(name);
    if (!node) return RegError(kErrorFileNotFound);
  }
  if (node->denied) return RegError(kErrorAccessDenied);
  return node;
}

class MemoryKey : public KeyImpl {
 public:
  MemoryKey(std::shared_ptr<Store> store, Node* node, Access access)
      : store_(std::move(store)), node_(node), access_(access) {}

  RegResult<std::unique_ptr<KeyImpl>> open(std::string_view path, Access access) const override {
    std::lock_guard lock(store_->mutex);
    auto node = resolve(node_, path);
    if (!node) return node.error();
    return std::unique_ptr<KeyImpl>(std::make_unique<MemoryKey>(store_, *node, access));
  }

  RegResult<std::vector<std::string>> sub_key_names() const override {
    std::lock_guard lock(store_->mutex);
    std::vector<std::string> names;
    names.reserve(node_->children.size());
    for (const auto& c : node_->children) names.push_back(c->name);
    return names;
  }

  RegResult<std::vector<NamedValue>> values() const override {
    std::lock_guard lock(store_->mutex);
    return node_->values;
  }

  RegResult<Value> value(std::string_view name) const override {
    std::lock_guard lock(store_->mutex);
    if (NamedValue* v = node_->find_value(name)) return v->value;
    return RegError(kErrorFileNotFound);
  }

  RegStatus set_value(std::string_view name, const Value& value) override {
    if (access_ != Access::Write) return RegError(kErrorAccessDenied);
    std::lock_guard lock(store_->mutex);
    std::vector<NamedValue> before = node_->values;
    if (NamedValue* v = node_->find_value(name))
      v->value = value;
    else
      node_->values.push_back(NamedValue{std::string(name), value});
    return persist_or_undo(std::move(before));
  }

  RegStatus delete_value(std::string_view name) override {
    if (access_ != Access::Write) return RegError(kErrorAccessDenied);
    std::lock_guard lock(store_->mutex);
    NamedValue* v = node_->find_value(name);
    if (!v) return RegError(kErrorFileNotFound);
    std::vector<NamedValue> before = node_->values;
    node_->values.erase(node_->values.begin() + (v - node_->values.data()));
    return persist_or_undo(std::move(before));
  }

 private:
  RegStatus persist_or_undo(std::vector<NamedValue> before) {
    if (!store_->persist) return {};
    RegStatus saved = store_->persist(MemoryRegistry::Contents(*store_));
    if (!saved) node_->values = std::move(before);
    return saved;
  }

  std::shared_ptr<Store> store_;
  Node* node_;
  Access access_;
};

Node& make_path(Node& root, std::string_view path) {
  auto names = split_path(path);
  if (!names) support::panic("registry builder given a path with an empty name");
  Node* node = &root;
  for (auto name : *names) node = &node->child_or_add(name);
  return *node;
}

void visit(const Node& node, Root root, std::string& path, const MemoryRegistry::KeyVisitor& fn) {
  for (const auto& c : node.children) {
    size_t len = path.size();
    if (!path.empty()) path += '\\';
    path += c->name;
    fn(root, path, c->values);
    visit(*c, root, path, fn);
    path.resize(len);
  }
}

}  // namespace

MemoryRegistry::MemoryRegistry() : store_(std::make_shared<Store>()) {}
MemoryRegistry::~MemoryRegistry() = default;
MemoryRegistry::MemoryRegistry(MemoryRegistry&&) noexcept = default;
MemoryRegistry& MemoryRegistry::operator=(MemoryRegistry&&) noexcept = default;

RegResult<Key> MemoryRegistry::open(Root root, std::string_view path, Access access, View view) const {
  std::string actual = view_path(root, path, view);
  std::lock_guard lock(store_->mutex);
  auto node = resolve(&store_->roots[static_cast<size_t>(root)], actual);
  if (!node) return node.error();
  return Key(std::make_unique<MemoryKey>(store_, *node, access));
}

void MemoryRegistry::add_key(Root root, std::string_view path) {
  std::lock_guard lock(store_->mutex);
  make_path(store_->roots[static_cast<size_t>(root)], path);
}

void MemoryRegistry::set_value(Root root, std::string_view path, std::string_view name, Value value) {
  std::lock_guard lock(store_->mutex);
  Node& node = make_path(store_->roots[static_cast<size_t>(root)], path);
  if (NamedValue* v = node.find_value(name))
    v->value = std::move(value);
  else
    node.values.push_back(NamedValue{std::string(name), std::move(value)});
}

void MemoryRegistry::deny(Root root, std::string_view path) {
  std::lock_guard lock(store_->mutex);
  make_path(store_->roots[static_cast<size_t>(root)], path).denied = true;
}

void MemoryRegistry::set_persist_hook(PersistHook hook) {
  std::lock_guard lock(store_->mutex);
  store_->persist = std::move(hook);
}

void MemoryRegistry::Contents::for_each_key(const KeyVisitor& fn) const {
  std::lock_guard lock(store_.mutex);
  for (size_t r = 0; r < kRootCount; ++r) {
    std::string path;
    // Values stored on a root itself come first, with an empty path.
    if (!store_.roots[r].values.empty()) fn(static_cast<Root>(r), path, store_.roots[r].values);
    visit(store_.roots[r], static_cast<Root>(r), path, fn);
  }
}

void MemoryRegistry::for_each_key(const KeyVisitor& fn) const { Contents(*store_).for_each_key(fn); }

}  // namespace platform::registry

