#include "korvex/parser/checkpoint.h"

#include <cstdlib>
#include <exception>

#include "support/log/log.h"

namespace korvex::parser {
namespace {

void check_defused(bool defused) {
  if (defused || std::uncaught_exceptions() > 0) return;
  support::log::error("korvex_parser", "Checkpoint has not been defused");
  std::abort();
}

}  // namespace

Checkpoint& Checkpoint::operator=(Checkpoint&& o) noexcept {
  if (this != &o) {
    check_defused(defused_);
    pos_ = o.pos_;
    defused_ = o.defused_;
    o.defused_ = true;
  }
  return *this;
}

Checkpoint::~Checkpoint() { check_defused(defused_); }

}  // namespace korvex::parser
