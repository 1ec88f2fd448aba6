#include "korvex/parser/conditional_stack.h"

namespace korvex::parser {

ConditionalStack::Outcome ConditionalStack::apply(CondOp op, bool cond) {
  switch (op) {
    case CondOp::Open:
      frames_.push_back({active_, cond && active_});
      active_ = cond && active_;
      return {active_, true};
    case CondOp::ElseIf:
    case CondOp::Else: {
      // A stray branch directive leaves the region as it is rather than
      // switching off the rest of the file.
      if (frames_.empty()) return {active_, false};
      ConditionalFrame& f = frames_.back();
      const bool holds = op == CondOp::Else || cond;
      if (holds && f.outer_active && !f.taken) {
        active_ = true;
        f.taken = true;
      } else {
        active_ = false;
      }
      return {active_, true};
    }
    case CondOp::EndIf:
    case CondOp::IfEnd:
      if (frames_.empty()) {
        active_ = true;
        return {active_, false};
      }
      active_ = frames_.back().outer_active;
      frames_.pop_back();
      return {active_, true};
  }
  return {active_, true};
}

}  // namespace korvex::parser
