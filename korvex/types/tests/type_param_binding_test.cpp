/*
 * Checks how TypeParamBinding compares a parameter type with an argument type and records which
 * type stands at the place of each type parameter. One table holds the pairs; every row gets a
 * fresh binding, and both the result of bind and all slots up to the extent are compared. A true
 * result does not mean that something was bound.
 */
#include "korvex/types/type_param_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvex/types/tests/builder.h"

namespace korvex::types {
namespace {

using testing::Builder;

KORVEX_TYPES_STORE_SUITE(TypeParamBindings);

// The rules of the plain binding: shapes followed into their parts, the
// first type met at a parameter's place kept, a pair of other shapes
// binding nothing and refusing nothing.
TEST_P(TypeParamBindings, ByShape) {
  Builder b;
  const Ty integer = b.integer();
  const Ty str = b.string();
  const Ty t0 = b.gen_param(0), t1 = b.gen_param(1), t2 = b.gen_param(2);
  // The generic type's own arguments are its parameters, so `pair` itself serves as the pattern
  // that `pair_of` is matched against.
  const Ty pair = b.object("TPair", ObjectKind::Class, Ty(), {}, 2);
  const Ty other = b.object("TOther", ObjectKind::Class, Ty(), {}, 2);
  const Ty pair_of = instantiate_generic(b.db, pair, b.args({integer, str}));
  // T0 stands in both places. Against (integer, string) the second place would offer string, but
  // T0 already holds integer.
  const Ty pair_same = instantiate_generic(b.db, pair, b.args({t0, t0}));
  const Ty cls = b.cls("TThing");
  // Wraps a type in the given number of dynamic arrays, to get past the depth limit.
  auto nested = [&](Ty t, int levels) {
    for (int i = 0; i < levels; ++i) t = b.dyn_array(t);
    return t;
  };
  struct Case {
    const char* what;
    Ty param, arg;
    bool matches;
    std::vector<Ty> bound;  // the bindings of T0, T1, ... up to the extent
  };
  const Case cases[] = {
      {"a type parameter", t0, integer, true, {integer}},
      {"an array's element", b.dyn_array(t0), b.dyn_array(integer), true, {integer}},
      {"an open array takes a dynamic one", b.open_array(t0), b.dyn_array(str), true, {str}},
      {"a pointer's target", b.pointer(t0), b.pointer(integer), true, {integer}},
      {"a set's element", b.set_of(t0), b.set_of(integer), true, {integer}},
      {"a class reference's class", b.class_ref(t0), b.class_ref(cls), true, {cls}},
      {"a file's element", b.file(t0), b.file(integer), true, {integer}},
      {"type arguments in order", pair, pair_of, true, {integer, str}},
      {"inside an array of instances", b.dyn_array(pair), b.dyn_array(pair_of), true, {integer, str}},
      {"the first type met stays", pair_same, pair_of, true, {integer}},
      {"a parameter of an enclosing type counts in the extent", b.pointer(t2), b.pointer(str), true,
       {Ty(), Ty(), str}},
      {"another shape binds nothing", b.pointer(t0), integer, true, {}},
      {"another generic type binds nothing", pair, instantiate_generic(b.db, other, b.args({integer, str})), true,
       {}},
      {"a different number of type arguments", pair,
       b.make(ty_data::Object{b.args({integer}), ty::object_def(b.db, pair)}), false, {}},
      {"deeper than the shapes are followed", nested(t1, kMaxShapeDepth + 2),
       nested(integer, kMaxShapeDepth + 2), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew per row, since bindings from an earlier row would otherwise count as the first
    // type met.
    TypeParamBinding binding(b.db);
    EXPECT_EQ(binding.bind(c.param, c.arg), c.matches);
    std::vector<Ty> bound;
    // The extent reaches up to the highest bound index, so binding T2 alone gives three slots, the
    // first two empty.
    for (size_t i = 0; i < binding.extent(); ++i) bound.push_back(binding.bound(static_cast<uint8_t>(i)));
    EXPECT_EQ(bound, c.bound);
  }
}

}  // namespace
}  // namespace korvex::types
