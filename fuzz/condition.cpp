// The Condition expression lexer, parser and evaluator.
#include <string>

#include "fuzz/fuzz_input.h"
#include "korvex/msbuild/condition.h"
#include "korvex/msbuild/evaluation_context.h"
#include "korvex/msbuild/fs_project_file_system.h"
#include "platform/fs/memory_file_system.h"

// Tries the input on the lexer alone, then on the parser and evaluator as separate steps, and last
// on evaluate_condition, which starts from the raw text. Both evaluations share one context over
// an in-memory disk, and no results are compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  const std::string_view text = fuzz::as_text(data, size);
  (void)korvex::msbuild::lex_condition(text);
  // A text that fails to parse skips only the stepwise evaluation; evaluate_condition still
  // receives it.
  auto expr = korvex::msbuild::parse_condition(text);
  platform::fs::MemoryFileSystem memory;
  memory.add_file("C:\\Work\\App.dproj", "<Project/>");
  memory.add_dir("C:\\Work\\Dir");
  korvex::msbuild::FsProjectFileSystem fs(memory);
  korvex::msbuild::EvaluationContext ctx{"C:\\Work\\App.dproj", {}, fs};
  if (expr) {
    auto r = korvex::msbuild::eval_expression(*expr, ctx);
    if (auto* e = std::get_if<korvex::msbuild::EvalError>(&r)) (void)korvex::msbuild::eval_error_text(*e);
  }
  (void)korvex::msbuild::evaluate_condition(text, ctx);
  return 0;
}
