#include "korvex/env/environment_map.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

#include "support/error/panic.h"

namespace korvex::env {
namespace {

// Compiled once, on first use (thread-safe static initialisation), and
// shared; matching only reads it. With PCRE2_MATCH_INVALID_UTF a text
// holding bad UTF-8 still has its well-formed references expanded.
const pcre2_code* reference_pattern() {
  static const pcre2_code* code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const char* pattern = R"(\$\(([\p{L}\p{M}\p{Nd}\p{Pc}.\-]+)\))";
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                  PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (c == nullptr) support::panic("variable reference pattern does not compile");
    return c;
  }();
  return code;
}

struct MatchDataFree {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

}  // namespace

std::string expand_variables(std::string text, const EnvironmentMap& map) {
  const pcre2_code* code = reference_pattern();
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) support::panic("out of memory for a pattern match");
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::string out;
  bool matched = false;
  size_t copied = 0;  // text[0, copied) is done
  for (size_t start = 0; start < text.size();) {
    int rc = pcre2_match(code, subject, text.size(), start, 0, data.get(), nullptr);
    if (rc < 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    if (!matched) {
      out.reserve(text.size());
      matched = true;
    }
    out.append(text, copied, ov[0] - copied);
    if (const std::string* value = map.find(std::string_view(text).substr(ov[2], ov[3] - ov[2]))) out += *value;
    copied = ov[1];
    start = ov[1];
  }
  if (!matched) return text;
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace korvex::env
