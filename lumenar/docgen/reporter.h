#pragma once
// The receiver of build events. The build worker and the renderers' topic
// threads call it at the same time, so implementations must be thread-safe.

#include "lumenar/docgen/build_event.h"

namespace lumenar::docgen {

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void report(const BuildEvent& event) = 0;
};

}  // namespace lumenar::docgen
