#include "korvex/env/environment_map.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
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

// The variables whose values the programs read as settings (paths, counts,
// levels): lumenar's, its server's and the launcher's own, and the process
// variables that locate settings folders and programs. Left out: the update
// client's key, the update URL (it may carry credentials) and the variables
// only the tests set.
constexpr std::string_view kLoggedVariables[] = {
    "LUMENAR_CLI_PATH",      "LUMENAR_EXTENSION_PATH", "LUMENAR_EXTENSIONS_DIR", "LUMENAR_HHC_TOOL",
    "LUMENAR_JOBS",          "LUMENAR_LOG_FILE",       "LUMENAR_LOG_LEVEL",      "LUMENAR_REGISTRY_FILE",
    "LUMENAR_SHIM_DEPTH",    "LUMENAR_SHIM_PATH",      "LUMENAR_TOOLCHAIN_DIR",  "LUMENAR_TOOLCHAIN_NAME",
    "APPDATA",               "LOCALAPPDATA",           "HOME",                   "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",         "TMPDIR",                 "PATH",                   "TERM",
    "NO_COLOR",
};

// A name holding one of these words names a credential whatever its prefix
// (an IDE override such as BDS_API_TOKEN).
constexpr std::string_view kSecretWords[] = {"KEY", "TOKEN", "SECRET", "PASSWORD", "PASSWD", "CREDENTIAL", "AUTH"};

bool holds_word(std::string_view name, std::string_view word) {
  for (size_t at = 0; at + word.size() <= name.size(); ++at)
    if (support::names_equal(name.substr(at, word.size()), word)) return true;
  return false;
}

}  // namespace

bool value_may_be_logged(std::string_view name) {
  for (std::string_view word : kSecretWords)
    if (holds_word(name, word)) return false;
  for (std::string_view listed : kLoggedVariables)
    if (support::names_equal(name, listed)) return true;
  // The IDE's folder variables: BDS and the names it begins (BDSLIB,
  // BDSCOMMONDIR, ...), which library paths refer to.
  return name.size() >= 3 && support::names_equal(name.substr(0, 3), "BDS");
}

size_t count_chars(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string expand_variables(std::string text, const EnvironmentMap& map) {
  return *expand_variables_bounded(std::move(text), map, SIZE_MAX);
}

std::optional<std::string> expand_variables_bounded(std::string text, const EnvironmentMap& map, size_t max_chars) {
  const pcre2_code* code = reference_pattern();
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) support::panic("out of memory for a pattern match");
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::string out;
  bool matched = false;
  size_t chars = 0;   // in `out`
  size_t copied = 0;  // text[0, copied) is done
  const std::string_view all(text);
  auto fits = [&](std::string_view piece) {
    chars += count_chars(piece);
    return chars <= max_chars;
  };
  for (size_t start = 0; start < text.size();) {
    int rc = pcre2_match(code, subject, text.size(), start, 0, data.get(), nullptr);
    if (rc < 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    if (!matched) {
      out.reserve(text.size());
      matched = true;
    }
    if (!fits(all.substr(copied, ov[0] - copied))) return std::nullopt;
    out.append(text, copied, ov[0] - copied);
    if (const std::string* value = map.find(all.substr(ov[2], ov[3] - ov[2]))) {
      if (!fits(*value)) return std::nullopt;
      out += *value;
    }
    copied = ov[1];
    start = ov[1];
  }
  if (!matched) {
    if (max_chars != SIZE_MAX && count_chars(text) > max_chars) return std::nullopt;
    return text;
  }
  if (!fits(all.substr(copied))) return std::nullopt;
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace korvex::env
