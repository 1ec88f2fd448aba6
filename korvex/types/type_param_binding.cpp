#include "korvex/types/type_param_binding.h"

#include <algorithm>
#include <span>
#include <vector>

#include "korvex/types/relations.h"
#include "korvex/types/ty.h"

namespace korvex::types {

Ty TypeParamBinding::counterpart(Ty param, Ty arg) {
  const TyData& p = ty::data(db_, param);
  const TyData& a = ty::data(db_, arg);
  if (p.index() != a.index()) return Ty();
  if (const auto* po = std::get_if<ty_data::Object>(&p))
    if (std::get<ty_data::Object>(a).def != po->def) return Ty();
  return arg;
}

bool TypeParamBinding::walk(Ty param, Ty arg, int depth) {
  if (depth > kMaxShapeDepth) return false;
  param = read_as(param);
  arg = read_as(arg);
  if (!param || !arg) return false;
  if (settled(param, arg, depth)) return true;
  // The parts are copied out before the walk goes on: reading them may
  // create records.
  const TyData& p = ty::data(db_, param);
  const TyData& a = ty::data(db_, arg);
  if (const auto* gp = std::get_if<ty_data::GenParam>(&p)) {
    const uint8_t index = gp->index;
    extent_ = std::max<size_t>(extent_, size_t{index} + 1);
    Ty& slot = bound_[index];
    if (!slot) {
      slot = arg;
      return true;
    }
    return agrees(slot, arg);
  }
  // The part of each side the walk goes into, for the shapes it follows;
  // `paired` when the argument has that shape too.
  Ty param_part, arg_part;
  bool follows = true, paired = p.index() == a.index();
  if (const auto* pa = std::get_if<ty_data::Array>(&p)) {
    // An open array takes any array of its element type.
    param_part = pa->element;
    if (paired) {
      const auto& aa = std::get<ty_data::Array>(a);
      arg_part = aa.element;
      paired = pa->index == aa.index || ty::is_open_array(db_, param);
    }
  } else if (const auto* pp = std::get_if<ty_data::Pointer>(&p)) {
    param_part = pp->target;
    if (paired) arg_part = std::get<ty_data::Pointer>(a).target;
  } else if (const auto* ps = std::get_if<ty_data::Set>(&p)) {
    param_part = ps->element;
    if (paired) arg_part = std::get<ty_data::Set>(a).element;
  } else if (const auto* pc = std::get_if<ty_data::ClassRef>(&p)) {
    param_part = pc->class_ty;
    if (paired) arg_part = std::get<ty_data::ClassRef>(a).class_ty;
  } else if (const auto* pf = std::get_if<ty_data::File>(&p)) {
    param_part = pf->element;
    if (paired) arg_part = std::get<ty_data::File>(a).element;
  } else {
    follows = false;
  }
  if (follows) return paired ? walk(param_part, arg_part, depth + 1) : unfollowed(param, arg);
  if (const Ty other = counterpart(param, arg))
    return walk_args(ty::type_args(db_, param), ty::type_args(db_, other), depth);
  return unfollowed(param, arg);
}

bool TypeParamBinding::walk_args(TypeArgs param, TypeArgs arg, int depth) {
  // Copied: the item lists may move as records are created.
  const std::span<const Ty> pi = type_args::items(db_, param);
  const std::span<const Ty> ai = type_args::items(db_, arg);
  if (pi.size() != ai.size()) return false;
  const std::vector<Ty> ps(pi.begin(), pi.end()), as(ai.begin(), ai.end());
  // Every pair, also after one that does not match: each binds what it can.
  bool all = true;
  for (size_t i = 0; i < ps.size(); ++i) all = walk(ps[i], as[i], depth + 1) && all;
  return all;
}

}  // namespace korvex::types
