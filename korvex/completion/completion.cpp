#include "korvex/completion/completion.h"

namespace korvex::completion {

std::vector<CompletionEntry> build_completion_entries(db::KibitzResult, db::RootDatabase&, const CompletionOptions&) {
  return {};
}

}  // namespace korvex::completion
