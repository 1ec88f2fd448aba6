#pragma once
// A page whose template fails is reported as an error line; the build goes on
// with the next page.

#include "lumenar/docgen/reporter.h"
#include "support/error/error.h"

namespace lumenar::docgen {

void report_template_error(Reporter& reporter, const support::Error& template_error);

}  // namespace lumenar::docgen
