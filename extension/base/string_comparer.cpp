/*
 * Compares and hashes UTF-8 strings without regard to case by reducing them to a folded form.
 * Equals and GetHashCode both rest on FoldCase, so strings that compare equal also hash equal, as
 * hashed containers require. The two functors forward to one shared comparer.
 */
#include "extension/base/string_comparer.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <functional>
#include <memory>

namespace extension::base {

namespace {

struct ComparerCaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// Opened once; folding with a const map is safe from any thread.
const UCaseMap* comparer_case_map() {
  static const std::unique_ptr<UCaseMap, ComparerCaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, ComparerCaseMapCloser> m(ucasemap_open(nullptr, U_FOLD_CASE_DEFAULT, &status));
    // The initializer runs once, so a failed open stays null, and FoldCase then returns non-ASCII
    // text unfolded.
    return U_SUCCESS(status) ? std::move(m) : nullptr;
  }();
  return map.get();
}

bool comparer_is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string FoldCase(std::string_view text) {
  // ASCII text needs no ICU call: adding 32 turns 'A' (65) into 'a' (97).
  if (comparer_is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  const UCaseMap* map = comparer_case_map();
  if (map == nullptr || text.size() > static_cast<size_t>(INT32_MAX / 3)) return std::string(text);
  // Folding grows a text by at most three times (a character to three).
  std::string out(text.size() * 3 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucasemap_utf8FoldCase(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                          static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status) || n < 0) return std::string(text);
  // n is the length written: "straße" has 7 bytes, gets a buffer of 25 and ends as the 7 bytes of
  // "strasse".
  out.resize(static_cast<size_t>(n));
  return out;
}

bool TStringComparer::Equals(std::string_view a, std::string_view b) const {
  // Equal bytes fold alike, so this saves two folded copies.
  if (a == b) return true;
  return FoldCase(a) == FoldCase(b);
}

size_t TStringComparer::GetHashCode(std::string_view s) const { return std::hash<std::string>()(FoldCase(s)); }

size_t TStringComparer::Hash::operator()(std::string_view s) const { return DefaultStringComparer().GetHashCode(s); }
bool TStringComparer::Equal::operator()(std::string_view a, std::string_view b) const {
  return DefaultStringComparer().Equals(a, b);
}

const TStringComparer& DefaultStringComparer() {
  static const TStringComparer comparer;
  return comparer;
}

}  // namespace extension::base
