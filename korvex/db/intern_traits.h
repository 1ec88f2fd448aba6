#pragma once
// How the interned tables of the database hash and compare value types that
// cannot carry members of their own: names and keys as plain text (exact
// bytes: a symbol's stored name keeps its spelling), type-argument lists
// and generic instances as their ids.

#include <vector>

#include "korvex/engine/interned.h"
#include "korvex/engine/word_hash.h"
#include "korvex/types/ids.h"
#include "korvex/types/records.h"
#include "wisp-text/wisp_text.h"

namespace korvex::engine {

template <>
struct InternTraits<wisp::WispText> {
  static void hash(const wisp::WispText& v, WordHasher& h) { h.bytes(v.view()); }
  static bool equal(const wisp::WispText& a, const wisp::WispText& b) { return a.view() == b.view(); }
};

// A type-argument list names its types, and a generic instance its generic
// type and its argument list: such a value goes with the types it names
// (they are parsed again with new ids after an edit), so a long session
// does not keep the lists of every parse.
template <>
struct InternTraits<std::vector<types::Ty>> {
  static void hash(const std::vector<types::Ty>& v, WordHasher& h) {
    h.word(v.size());
    for (types::Ty t : v) h.word(t.value);
  }
  static bool equal(const std::vector<types::Ty>& a, const std::vector<types::Ty>& b) { return a == b; }
  template <class F>
  static void references(const std::vector<types::Ty>& v, F&& f) {
    for (types::Ty t : v)
      if (t) f(DependencyIndex{ingredient_index(Tracked::Ty), Id(t.value)});
  }
};

template <>
struct InternTraits<types::GenericInstanceData> {
  static void hash(const types::GenericInstanceData& v, WordHasher& h) {
    h.word(v.generic.value);
    h.word(v.args.value);
  }
  static bool equal(const types::GenericInstanceData& a, const types::GenericInstanceData& b) { return a == b; }
  template <class F>
  static void references(const types::GenericInstanceData& v, F&& f) {
    if (v.generic) f(DependencyIndex{ingredient_index(Tracked::Ty), Id(v.generic.value)});
    if (v.args) f(DependencyIndex{ingredient_index(Interned::TypeArgs), Id(v.args.value)});
  }
};

}  // namespace korvex::engine
