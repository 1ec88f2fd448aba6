/*
 * Passes two template errors to report_template_error with a reporter that stores what it
 * receives, then checks the stored events' count, type and text.
 */
#include "lumenar/docgen/template_error.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumenar::docgen {
namespace {

struct Recorder : Reporter {
  std::vector<BuildEvent> events;
  void report(const BuildEvent& event) override { events.push_back(event); }
};

TEST(TemplateError, BecomesOneErrorEventAndTheBuildGoesOn) {
  Recorder rec;
  report_template_error(rec, support::Error("undefined value (in layout.html at line 3, column 7)"));
  report_template_error(rec, support::Error::with_cause("missing argument", support::Error("inner")));
  // Stops the test here on a wrong count, since the indexing below needs both events.
  ASSERT_EQ(rec.events.size(), 2u);
  // get_if gives null for another event type, so the next assertion must precede the dereference.
  const auto* first = std::get_if<event::Error>(&rec.events[0].data);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text, "undefined value (in layout.html at line 3, column 7)");
  // Only the engine's own text is carried over, as the error line shows it.
  EXPECT_EQ(std::get<event::Error>(rec.events[1].data).text, "missing argument");
  EXPECT_TRUE(rec.events[1].is_diagnostic());
}

}  // namespace
}  // namespace lumenar::docgen
