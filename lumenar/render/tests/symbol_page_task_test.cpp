// The topic page task with stand-in steps.

#include "lumenar/render/symbol_page_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/error/panic.h"

namespace lumenar::render {
namespace {

// The task reads toc_info to choose the key; body lets a test see that the metadata reached the
// transform.
struct FakeMetadata {
  PageTocInfo toc_info;
  std::string body;
};

// Both steps with a failure that can be switched on in either. Without one, the body "page" comes
// out of transform as "page done".
struct FakeSteps final : SymbolPageSteps<FakeMetadata, std::string> {
  PageTocInfo info;
  enum Fail { None, InMetadata, InTransform } fail = None;
  FakeMetadata page_metadata() override {
    // This step panics while transform throws a std::runtime_error, so both ways of unwinding are
    // covered.
    if (fail == InMetadata) support::panic("metadata broke");
    return FakeMetadata{info, "page"};
  }
  std::string transform(FakeMetadata m) override {
    if (fail == InTransform) throw std::runtime_error("transform broke");
    return m.body + " done";
  }
};

TEST(SymbolPageTask, ChoosesTheTocKeyThenTransforms) {
  struct Case {
    const char* what;
    PageTocInfo info;
    const char* key;
  };
  // Every key starts as "before", so a row that expects "before" proves the kind left it alone.
  // Kinds 0 and 1 ignore the own key, kind 4 takes it, and a record overrides the kind.
  const Case cases[] = {
      {"project group", {std::nullopt, 0, "own"}, "toc-packages"},
      {"package", {std::nullopt, 1, "own"}, "toc-packages"},
      {"kind 2 keeps the key", {std::nullopt, 2, "own"}, "before"},
      {"kind 3 keeps the key", {std::nullopt, 3, "own"}, "before"},
      {"kind 4 takes its own", {std::nullopt, 4, "toc-unit"}, "toc-unit"},
      {"a record wins", {PageTocRecord{"Title", "toc-record"}, 0, "own"}, "toc-record"},
      {"a record wins over kind 4", {PageTocRecord{"Title", "toc-record"}, 4, "own"}, "toc-record"},
  };
  for (const Case& c : cases) {
    FakeSteps steps;
    steps.info = c.info;
    std::string key = "before";
    auto r = render_symbol_page_task(steps, key);
    ASSERT_EQ(r.index(), 0u) << c.what;
    EXPECT_EQ(std::get<0>(r), "page done") << c.what;
    EXPECT_EQ(key, c.key) << c.what;
  }
}

TEST(SymbolPageTask, AFailingStepGivesTheErrorValue) {
  FakeSteps steps;
  steps.info.page_kind = 0;
  steps.fail = FakeSteps::InMetadata;
  std::string key = "before";
  auto r = render_symbol_page_task(steps, key);
  ASSERT_EQ(r.index(), 1u);
  // The key is chosen from the metadata, so a failure to get any leaves the caller's key as it
  // was.
  EXPECT_EQ(key, "before");
  try {
    std::rethrow_exception(std::get<1>(r).payload);
  } catch (const support::Panic& p) {
    EXPECT_EQ(p.message, "metadata broke");
  }

  // A library exception in the transform is caught too; the key was chosen.
  steps.fail = FakeSteps::InTransform;
  // The same key goes in again, still "before", so the value checked below can only come from this
  // call.
  r = render_symbol_page_task(steps, key);
  ASSERT_EQ(r.index(), 1u);
  EXPECT_EQ(key, "toc-packages");
  EXPECT_THROW(std::rethrow_exception(std::get<1>(r).payload), std::runtime_error);
}

}  // namespace
}  // namespace lumenar::render
