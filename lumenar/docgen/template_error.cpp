#include "lumenar/docgen/template_error.h"

namespace lumenar::docgen {

void report_template_error(Reporter& reporter, const support::Error& template_error) {
  // The engine's own text (it names template, line and column) becomes a
  // fresh error, shown in its report form.
  const support::Error error(template_error.message());
  reporter.report(BuildEvent{event::Error{error.report()}});
}

}  // namespace lumenar::docgen
