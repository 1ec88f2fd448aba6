#pragma once
// Type parameters bound by shape: a type that holds type parameters (a
// generic type's definition, a generic routine's parameter type) read
// against another type, each parameter taking the type that stands at its
// place there. The walk follows arrays, pointers, sets, class references,
// files and type arguments; what a caller needs beyond the shapes (generic
// instances resolved first, a parameter met twice, a pair of types the walk
// does not go into) it says by overriding the rules.

#include <array>
#include <cstddef>
#include <cstdint>

#include "korvex/types/db.h"
#include "korvex/types/ids.h"

namespace korvex::types {

// Generic types nest only a few levels in real code; deeper shapes are not
// followed.
inline constexpr int kMaxShapeDepth = 16;

class TypeParamBinding {
 public:
  explicit TypeParamBinding(Db& db) : db_(db) {}
  virtual ~TypeParamBinding() = default;
  TypeParamBinding(const TypeParamBinding&) = delete;
  TypeParamBinding& operator=(const TypeParamBinding&) = delete;

  // Whether `arg` has the shape of `param`, binding the type parameters
  // met on the way. Bindings made before a mismatch stay.
  bool bind(Ty param, Ty arg) { return walk(param, arg, 0); }

  // The type bound to type parameter `index`; none while it is unbound.
  Ty bound(uint8_t index) const { return bound_[index]; }
  // One past the highest index of a type parameter met, bound or not.
  size_t extent() const { return extent_; }

 protected:
  // The type each side is read as before its shape is looked at.
  virtual Ty read_as(Ty t) { return t; }
  // Whether a pair matches as it is, with nothing to bind.
  virtual bool settled(Ty /*param*/, Ty /*arg*/, int /*depth*/) { return false; }
  // Whether `arg` may stand at a type parameter already bound to `bound`;
  // the first binding stays either way.
  virtual bool agrees(Ty /*bound*/, Ty /*arg*/) { return true; }
  // The type whose type arguments pair with those of `param`: `arg` when it
  // is of the same kind (for a structured type, of the same definition).
  virtual Ty counterpart(Ty param, Ty arg);
  // Whether a pair whose shapes the walk does not follow matches.
  virtual bool unfollowed(Ty /*param*/, Ty /*arg*/) { return true; }

  Db& db_;

 private:
  bool walk(Ty param, Ty arg, int depth);
  bool walk_args(TypeArgs param, TypeArgs arg, int depth);

  std::array<Ty, 256> bound_{};
  size_t extent_ = 0;
};

}  // namespace korvex::types
