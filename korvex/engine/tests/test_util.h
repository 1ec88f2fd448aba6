#pragma once
// Small helpers shared by the engine tests.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>

#include "korvex/engine/word_hash.h"
#include "support/core/name_hash.h"
#include "support/error/panic.h"

namespace korvex::engine::testing {

// A case-insensitive name that counts its live copies.
struct Name {
  static inline std::atomic<int> live{0};
  std::string text;

  explicit Name(std::string t) : text(std::move(t)) { ++live; }
  Name(const Name& o) : text(o.text) { ++live; }
  Name(Name&& o) noexcept : text(std::move(o.text)) { ++live; }
  ~Name() { --live; }

  void hash_into(WordHasher& h) const { h.folded(text); }
  bool operator==(const Name& o) const { return support::names_equal(text, o.text); }
};

// Runs `f`, expects a Panic and returns its message.
template <class F>
std::string panic_message(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const support::Panic& p) {
    return p.message;
  }
  ADD_FAILURE() << "expected a panic";
  return {};
}

}  // namespace korvex::engine::testing
