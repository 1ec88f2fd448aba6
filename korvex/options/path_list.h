#pragma once
// A list of search paths whose copies share one array. A package's options
// are copied for every parse of its units and kept with each unit's parse
// state, and a project's path list can hold a thousand folders: copies that
// share it cost a pointer. A change to one copy copies the array first, so
// the list behaves as a value.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvex::options {

class PathList {
 public:
  using value_type = std::string;
  using size_type = std::size_t;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  PathList() = default;
  PathList(std::vector<std::string> items)  // NOLINT: a list converts like its array
      : items_(items.empty() ? nullptr : std::make_shared<std::vector<std::string>>(std::move(items))) {}
  PathList(std::initializer_list<std::string> items) : PathList(std::vector<std::string>(items)) {}

  const std::vector<std::string>& items() const { return items_ ? *items_ : no_items(); }
  operator const std::vector<std::string>&() const { return items(); }  // NOLINT

  const_iterator begin() const { return items().begin(); }
  const_iterator end() const { return items().end(); }
  size_type size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  const std::string& operator[](size_type i) const { return (*items_)[i]; }

  void push_back(std::string path) { own().push_back(std::move(path)); }
  void clear() { items_.reset(); }

  friend bool operator==(const PathList& a, const PathList& b) {
    return a.items_ == b.items_ || a.items() == b.items();
  }
  friend bool operator==(const PathList& a, const std::vector<std::string>& b) { return a.items() == b; }

 private:
  static const std::vector<std::string>& no_items() {
    static const std::vector<std::string> none;
    return none;
  }
  // The array for a change: this copy's own. A use count of one stays one
  // while this copy changes: nobody else can copy it meanwhile.
  std::vector<std::string>& own() {
    if (!items_) items_ = std::make_shared<std::vector<std::string>>();
    else if (items_.use_count() > 1) items_ = std::make_shared<std::vector<std::string>>(*items_);
    return *items_;
  }

  std::shared_ptr<std::vector<std::string>> items_;  // none when empty
};

}  // namespace korvex::options
