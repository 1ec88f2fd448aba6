/*
 * Panics for a revision cell whose load found 0.
 */
#include "korvex/engine/revision.h"

#include "support/error/panic.h"

namespace korvex::engine {

void AtomicRevision::zero_revision() { support::panic("revision 0 stored in a revision cell"); }

}  // namespace korvex::engine
