// The cref parser: tokens, then the whole reference. A text that parses
// tokenises, the check without a token list fails as the list does, and
// parsing is the same twice.
#include "fuzz/fuzz_input.h"
#include "korvex/xmldoc/cref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet();
  const std::string_view text = fuzz::as_text(data, size);
  auto tokens = korvex::xmldoc::tokenize_cref(text);
  const support::Status checked = korvex::xmldoc::check_cref_tokens(text);
  if (checked.ok() != tokens.ok()) __builtin_trap();
  if (!checked && checked.error().message() != tokens.error().message()) __builtin_trap();
  auto cref = korvex::xmldoc::parse_cref_text(text);
  if (cref && !tokens) __builtin_trap();
  auto again = korvex::xmldoc::parse_cref_text(text);
  if (cref.ok() != again.ok()) __builtin_trap();
  if (cref && !(*cref == *again)) __builtin_trap();
  return 0;
}
