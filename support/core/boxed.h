#pragma once
// Values kept behind one pointer, for record fields that are large but
// rarely set: a record holding one pays 8 bytes instead of the value's size.
// Copies are deep and comparison is by value, so a record with a box
// behaves as if it held the value itself.

#include <memory>
#include <optional>
#include <utility>

namespace support {

// An optional value: empty is "none".
template <class T>
class BoxedOptional {
 public:
  BoxedOptional() = default;
  BoxedOptional(std::nullopt_t) {}  // NOLINT(google-explicit-constructor)
  BoxedOptional(T v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT(google-explicit-constructor)
  BoxedOptional(std::optional<T> v) {  // NOLINT(google-explicit-constructor)
    if (v) p_ = std::make_unique<T>(std::move(*v));
  }
  BoxedOptional(const BoxedOptional& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  BoxedOptional(BoxedOptional&&) noexcept = default;
  BoxedOptional& operator=(const BoxedOptional& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
  BoxedOptional& operator=(T v) {
    p_ = std::make_unique<T>(std::move(v));
    return *this;
  }

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  // Set only.
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  std::optional<T> to_optional() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }

  friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

// A value that is always there: an empty box holds T{} without allocating,
// and compares equal to a box holding T{}.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(T v) : box_(std::move(v)) {}  // NOLINT(google-explicit-constructor)
  Boxed& operator=(T v) {
    box_ = std::move(v);
    return *this;
  }

  const T& get() const { return box_ ? *box_ : empty(); }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }

  friend bool operator==(const Boxed& a, const Boxed& b) { return a.get() == b.get(); }

 private:
  static const T& empty() {
    static const T value{};
    return value;
  }
  BoxedOptional<T> box_;
};

}  // namespace support
