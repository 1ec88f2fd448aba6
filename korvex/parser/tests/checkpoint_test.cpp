/*
 * Pins down when an open Checkpoint raises a catchable support::Panic: when it is dropped, but not
 * while another panic unwinds and not once it is defused.
 */
#include "korvex/parser/checkpoint.h"

#include <gtest/gtest.h>

#include <string>

#include "support/error/panic.h"

namespace korvex::parser {
namespace {

TEST(Checkpoint, AnUnfinishedNodeFailsTheParseNotTheProcess) {
  // A plain function pointer is taken, so the lambdas must not capture.
  auto message_of = [](void (*f)()) -> std::string {
    try {
      f();
    } catch (const support::Panic& p) {
      return p.message;
    }
    return "no panic";
  };
  EXPECT_EQ(message_of([] { Checkpoint cp(3); }), "Checkpoint has not been defused");
  EXPECT_EQ(message_of([] {
              Checkpoint cp(3);
              // Neither checkpoint is defused; moving one over the other must not lose the panic.
              Checkpoint other(4);
              cp = std::move(other);
            }),
            "Checkpoint has not been defused");
  // While something else unwinds, open checkpoints go quietly.
  EXPECT_EQ(message_of([] {
              Checkpoint cp(3);
              support::panic("the first failure");
            }),
            "the first failure");
  EXPECT_EQ(message_of([] {
              Checkpoint cp(3);
              cp.defuse();
            }),
            "no panic");
}

}  // namespace
}  // namespace korvex::parser
