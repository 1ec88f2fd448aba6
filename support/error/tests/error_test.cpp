/*
 * Exercises error chains, results and panics through their public interface. Chains are built by
 * wrapping an inner error again and again, then read back as a report, as a list of messages and
 * as kinds. Two small digit functions show a failure leaving a loop through SUPPORT_TRY and
 * gaining context in the caller.
 */
#include "support/error/error.h"
#include "support/error/panic.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(ErrorReport, RendersCauseChains) {
  struct Case {
    Error error;
    const char* expected;
  };
  // A lone cause is indented without a number; from two causes on they are numbered from 0, and
  // further lines of a cause align under its text.
  const Case cases[] = {
      {Error("plain"), "plain"},
      {Error("inner").context("outer"), "outer\n\nCaused by:\n    inner"},
      {Error("line one\nline two").context("outer"),
       "outer\n\nCaused by:\n    line one\n    line two"},
      {Error("c").context("b").context("a"), "a\n\nCaused by:\n    0: b\n    1: c"},
      {Error("c1\nc2").context("b").context("a"),
       "a\n\nCaused by:\n    0: b\n    1: c1\n       c2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.report(), c.expected);
}

TEST(ErrorReport, ChainIsOutermostFirst) {
  Error e = Error::with_cause("Failed to load manifest file `a.lmproj`", Error("No such file"));
  EXPECT_EQ(e.chain(), (std::vector<std::string>{"Failed to load manifest file `a.lmproj`", "No such file"}));
}

TEST(ErrorKindTest, KindOfEveryLinkSurvivesContexts) {
  Error canceled("The operation was canceled", ErrorKind::Canceled);
  EXPECT_EQ(canceled.kind(), ErrorKind::Canceled);
  EXPECT_TRUE(canceled.has_kind(ErrorKind::Canceled));

  // `context` consumes its error, so a copy is wrapped and `canceled` stays intact for the Result
  // below.
  Error wrapped = Error::with_cause("Failed to render", Error(canceled).context("topic X"));
  EXPECT_EQ(wrapped.kind(), ErrorKind::Other);
  // The outermost kind is left out here, just as `causes()` leaves out the outermost message.
  EXPECT_EQ(wrapped.cause_kinds(), (std::vector<ErrorKind>{ErrorKind::Other, ErrorKind::Canceled}));
  EXPECT_TRUE(wrapped.has_kind(ErrorKind::Canceled));
  // The kind does not show in the report, and errors differing only in kind differ.
  EXPECT_EQ(wrapped.report(), "Failed to render\n\nCaused by:\n    0: topic X\n    1: The operation was canceled");
  EXPECT_FALSE(Error("x").has_kind(ErrorKind::Canceled));
  EXPECT_NE(Error("x"), Error("x", ErrorKind::Canceled));

  Result<int> r = Result<int>(canceled).context("outer");
  EXPECT_TRUE(r.error().has_kind(ErrorKind::Canceled));
  EXPECT_EQ(r.error().causes(), std::vector<std::string>{"The operation was canceled"});
}

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Error(std::string("not a digit: ") + c);
  return c - '0';
}

Result<int> sum_digits(const char* s) {
  int sum = 0;
  for (; *s; ++s) {
    auto d = parse_digit(*s);
    // SUPPORT_TRY is a statement and yields no value, so the result needs a name to be read
    // afterwards. On failure the macro moves the error out of `d` and returns.
    SUPPORT_TRY(d);
    sum += *d;
  }
  return sum;
}

TEST(ResultTest, PropagatesFirstFailureWithContext) {
  EXPECT_EQ(*sum_digits("123"), 6);
  // The 1 is added, `x` fails, and the loop returns before it reaches the 3.
  auto bad = sum_digits("1x3").context("summing");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().report(), "summing\n\nCaused by:\n    not a digit: x");
  Status ok;
  EXPECT_TRUE(ok.ok());
}

TEST(PanicTest, IsNotAStdException) {
  static_assert(!std::is_base_of_v<std::exception, Panic>);
  try {
    panic("query stack taken");
    FAIL();
  } catch (const Panic& p) {
    EXPECT_EQ(p.message, "query stack taken");
    // The default location is evaluated where `panic` is called, so it names this test file and
    // not the header.
    EXPECT_NE(p.describe().find("error_test.cpp"), std::string::npos);
  }
}

}  // namespace
}  // namespace support
