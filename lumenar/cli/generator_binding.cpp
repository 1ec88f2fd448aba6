#include <fmt/format.h>

#include "lumenar/cli/generator.h"

namespace lumenar::cli {
namespace {

// Stands in until the documentation generator joins the program: every
// build and check ends with this error after the project file was read.
class UnboundGenerator final : public DocGenerator {
 public:
  support::Result<std::unique_ptr<GeneratorWorkspace>> load_workspace(const manifest::DocProject&,
                                                                      const std::string&) override {
    return unavailable();
  }
  support::Result<CheckCounts> check(GeneratorWorkspace&, bool, docgen::Reporter&, CancelFlag) override {
    return unavailable();
  }
  support::Result<docgen::BuildStats> generate(GeneratorWorkspace&, transform::TransformEngine,
                                               const GenerateOptions&, const docgen::FileSystem&, docgen::Reporter&,
                                               CancelFlag) override {
    return unavailable();
  }

 private:
  static support::Error unavailable() {
    return support::Error("The documentation generator is not available in this build");
  }
};

}  // namespace

std::shared_ptr<DocGenerator> program_generator() { return std::make_shared<UnboundGenerator>(); }

}  // namespace lumenar::cli
