#include "korvex/engine/revision.h"

#include "support/error/panic.h"

namespace korvex::engine {

Revision AtomicRevision::load() const {
  uint64_t v = cell_.load(std::memory_order_seq_cst);
  if (v == 0) support::panic("revision 0 stored in a revision cell");
  return Revision{v};
}

}  // namespace korvex::engine
