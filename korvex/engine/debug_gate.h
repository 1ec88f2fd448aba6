#pragma once
// Debug lines on the engine's hot paths (every read, every memo check) ask
// the log whether they are wanted only now and then: the answer is cached
// per thread, refreshed every 256 uses and whenever a thread starts a
// top-level query (or reads outside any query). A threshold changed while a
// query runs therefore takes effect within 256 reads.

#include <cstdint>
#include <string_view>

#include "support/log/log.h"

namespace korvex::engine {

class DebugGate {
 public:
  bool enabled(std::string_view target, bool refresh) {
    if (refresh || countdown_ == 0) {
      on_ = support::log::enabled(target, support::log::Level::Debug);
      countdown_ = kRefreshEvery;
    }
    --countdown_;
    return on_;
  }
  void expire() { countdown_ = 0; }

 private:
  static constexpr uint32_t kRefreshEvery = 256;
  uint32_t countdown_ = 0;
  bool on_ = false;
};

// The gates of this thread, one per hot log target.
DebugGate& local_state_gate();
DebugGate& memo_gate();

}  // namespace korvex::engine
