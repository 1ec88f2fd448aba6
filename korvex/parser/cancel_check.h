#pragma once
// The database's cancellation check, as the parser sees it: a pending write
// makes the call unwind with the engine's cancellation value. The parser
// asks at every compiler directive and once per element of long lists.

namespace korvex::parser {

class CancelCheck {
 public:
  virtual ~CancelCheck() = default;
  // Returns normally unless the running query must end; then unwinds.
  virtual void unwind_if_cancelled() = 0;
};

}  // namespace korvex::parser
