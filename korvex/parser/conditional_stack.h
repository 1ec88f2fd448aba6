#pragma once
// The conditional-compilation stack: which regions of the text are switched
// on. A region is active only when every enclosing conditional is active.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvex::parser {

struct ConditionalFrame {
  bool outer_active = true;  // the region around the conditional was active when it opened
  bool taken = false;        // one branch of this conditional has been active
  friend bool operator==(const ConditionalFrame&, const ConditionalFrame&) = default;
};

enum class CondOp : uint8_t { Open, ElseIf, Else, EndIf, IfEnd };

class ConditionalStack {
 public:
  bool active() const { return active_; }
  bool empty() const { return frames_.empty(); }
  size_t depth() const { return frames_.size(); }

  struct Outcome {
    bool active;
    bool matched;  // false: an $ELSE/$ELSEIF/$ENDIF with no open conditional (nothing changed)
  };
  // Applies one directive with its condition (ignored by Else, EndIf, IfEnd).
  Outcome apply(CondOp op, bool cond);

  friend bool operator==(const ConditionalStack&, const ConditionalStack&) = default;

 private:
  std::vector<ConditionalFrame> frames_;
  bool active_ = true;
};

}  // namespace korvex::parser
