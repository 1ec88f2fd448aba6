/*
 * Keeps a registry as a tree of nodes under a fixed array of roots, all guarded by one mutex in a
 * shared store. Opening a key resolves its path to a node and hands out a key object that shares
 * ownership of the store, so its node pointer stays good after the registry object is gone. Writes
 * through such a key change the node, run the persist hook and roll the values back if it fails,
 * whereas the registry's own builder calls change the tree without running the hook. The hook and
 * outside callers read the tree through the same depth-first walk.
 */
#include "platform/registry/memory_registry.h"

#include <array>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/core/name_hash.h"
#include "support/error/panic.h"

namespace platform::registry {
namespace detail {

// Both indexes must agree with the vectors beside them: child_index_ leads to the child node
// itself, value_index_ to a position in values. Code that erases from values or replaces it has to
// call reindex_values() afterwards.
struct Node {
  std::string name;
  std::vector<std::unique_ptr<Node>> children;  // registry order; never removed: open keys point at nodes
  std::vector<NamedValue> values;
  bool denied = false;

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Deep trees would overflow the stack through the children's own destructors.
  ~Node() {
    std::vector<std::unique_ptr<Node>> pending = std::move(children);
    while (!pending.empty()) {
      std::unique_ptr<Node> n = std::move(pending.back());
      pending.pop_back();
      // Handing the grandchildren to the list first means n is destroyed without children, so
      // destruction does not nest deeper however deep the tree is.
      for (auto& c : n->children) pending.push_back(std::move(c));
      n->children.clear();
    }
  }

  Node* child(std::string_view n) const {
    auto it = child_index_.find(n);
    return it == child_index_.end() ? nullptr : it->second;
  }
  Node& child_or_add(std::string_view n) {
    if (Node* c = child(n)) return *c;
    children.push_back(std::make_unique<Node>());
    Node& added = *children.back();
    added.name = std::string(n);
    child_index_.emplace(added.name, &added);  // the key views the child's own name, which never changes
    return added;
  }
  // The pointer aims into values, so adding or erasing a value can invalidate it.
  NamedValue* find_value(std::string_view n) {
    auto it = value_index_.find(n);
    return it == value_index_.end() ? nullptr : &values[it->second];
  }
  // The name must not be present yet: emplace would keep the old index entry while the vector
  // gained a second value of that name.
  void add_value(std::string_view n, Value v) {
    value_index_.emplace(std::string(n), values.size());
    values.push_back(NamedValue{std::string(n), std::move(v)});
  }
  // After the value list was replaced or shortened.
  void reindex_values() {
    value_index_.clear();
    for (size_t i = 0; i < values.size(); ++i) value_index_.emplace(values[i].name, i);
  }

 private:
  std::unordered_map<std::string_view, Node*, support::NameHash, support::NameEq> child_index_;
  // Owns its names, unlike child_index_, because the strings inside values move when the vector
  // grows or an entry is erased.
  std::unordered_map<std::string, size_t, support::NameHash, support::NameEq> value_index_;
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
  // "A\B\" gives A and B, while "\" alone is shortened to nothing and then fails as an empty name.
  // The empty path gives no names, which makes resolve() return its starting node. The names are
  // views into path and must not outlive it.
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
  // Only the last node is tested, so a denied key still lets paths through to its sub-keys. With
  // an empty path this tests the starting node itself.
  if (node->denied) return RegError(kErrorAccessDenied);
  return node;
}

// Denial is checked when a key is opened and not on later calls, so a key opened before deny()
// keeps working. The getters return copies, which the caller can use after the lock is released.
class MemoryKey : public KeyImpl {
 public:
  MemoryKey(std::shared_ptr<Store> store, Node* node, Access access)
      : store_(std::move(store)), node_(node), access_(access) {}

  RegResult<std::unique_ptr<KeyImpl>> open(std::string_view path, Access access) const override {
    std::lock_guard lock(store_->mutex);
    auto node = resolve(node_, path);
    if (!node) return node.error();
    // The new key gets the access asked for here, whatever access this key has.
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
    // Has to be copied before the edit, since persist_or_undo() puts this list back when the hook
    // fails.
    std::vector<NamedValue> before = node_->values;
    if (NamedValue* v = node_->find_value(name))
      v->value = value;
    else
      node_->add_value(name, value);
    return persist_or_undo(std::move(before));
  }

  RegStatus delete_value(std::string_view name) override {
    if (access_ != Access::Write) return RegError(kErrorAccessDenied);
    std::lock_guard lock(store_->mutex);
    NamedValue* v = node_->find_value(name);
    if (!v) return RegError(kErrorFileNotFound);
    std::vector<NamedValue> before = node_->values;
    node_->values.erase(node_->values.begin() + (v - node_->values.data()));
    // Erasing shifts the later values down: with three values, deleting index 1 moves the one at 2
    // to 1, and its old index entry would point past the end.
    node_->reindex_values();
    return persist_or_undo(std::move(before));
  }

 private:
  // The caller holds the mutex from before the edit until this returns, so no other thread sees a
  // write that is then undone. Without a hook the write simply stands.
  RegStatus persist_or_undo(std::vector<NamedValue> before) {
    if (!store_->persist) return {};
    RegStatus saved = store_->persist(MemoryRegistry::Contents(*store_));
    if (!saved) {
      node_->values = std::move(before);
      node_->reindex_values();
    }
    return saved;
  }

  std::shared_ptr<Store> store_;
  Node* node_;
  Access access_;
};

// Adds whichever names are missing on the way down. Both checks come before the first node is
// added, so a refused path leaves the tree unchanged; 512 names pass, 513 panic.
Node& make_path(Node& root, std::string_view path) {
  auto names = split_path(path);
  if (!names) support::panic("registry builder given a path with an empty name");
  if (names->size() > kMaxKeyDepth) support::panic("registry builder given a path deeper than the registry allows");
  Node* node = &root;
  for (auto name : *names) node = &node->child_or_add(name);
  return *node;
}

// Depth-first, parents before children, without recursion.
void visit(const Node& top, Root root, std::string& path, const MemoryRegistry::KeyVisitor& fn) {
  struct Frame {
    const Node* node;
    size_t next_child;
    size_t path_length;  // of the node's own path
  };
  const size_t start = path.size();
  std::vector<Frame> stack{{&top, 0, start}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next_child == f.node->children.size()) {
      stack.pop_back();
      continue;
    }
    const Node& c = *f.node->children[f.next_child++];
    // Cuts off what an earlier sibling's subtree left behind: after A\B the path is 3 long, and
    // back in A's frame it is cut to 1 before \C is added.
    path.resize(f.path_length);
    if (!path.empty()) path += '\\';
    path += c.name;
    // The path buffer is reused for the next key, so a visitor that wants to keep the path needs
    // its own copy.
    fn(root, path, c.values);
    // May move the frames in memory, so f must not be used after this.
    stack.push_back({&c, 0, path.size()});
  }
  path.resize(start);
}

}  // namespace

MemoryRegistry::MemoryRegistry() : store_(std::make_shared<Store>()) {}
MemoryRegistry::~MemoryRegistry() = default;
MemoryRegistry::MemoryRegistry(MemoryRegistry&&) noexcept = default;
MemoryRegistry& MemoryRegistry::operator=(MemoryRegistry&&) noexcept = default;

RegResult<Key> MemoryRegistry::open(Root root, std::string_view path, Access access, View view) const {
  // The view is applied only here; a path opened relative to a key is looked up as given.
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
  // Setting a name again replaces its data but keeps its place in the order.
  if (NamedValue* v = node.find_value(name))
    v->value = std::move(value);
  else
    node.add_value(name, std::move(value));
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
  // Held while fn runs. When the persist hook calls this, the writing thread already owns the
  // mutex and locks it a second time.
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

