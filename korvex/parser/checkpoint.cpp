/*
 * Enforces that a started node gets finished: destruction and move assignment both run
 * check_defused.
 */
#include "korvex/parser/checkpoint.h"

#include <exception>

#include "support/error/panic.h"

namespace korvex::parser {
namespace {

void check_defused(bool defused) {
  if (defused || std::uncaught_exceptions() > 0) return;
  support::panic("Checkpoint has not been defused");
}

}  // namespace

Checkpoint& Checkpoint::operator=(Checkpoint&& o) noexcept(false) {
  if (this != &o) {
    // The node held so far is checked before it is overwritten, or its loss would go unnoticed.
    check_defused(defused_);
    pos_ = o.pos_;
    defused_ = o.defused_;
    o.defused_ = true;
  }
  return *this;
}

Checkpoint::~Checkpoint() noexcept(false) { check_defused(defused_); }

}  // namespace korvex::parser
