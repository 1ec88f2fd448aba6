/*
 * Builds the compressed table of printable codes from ICU's general categories and decodes it for
 * single codes. The builder classifies all 65536 codes, moves isolated non-printable ones into the
 * singleton lists and stores the rest as alternating run lengths. The decoder must look at the
 * singletons first, because the runs count those codes as printable. Both sides have to agree on
 * the pair layout and on the two-byte form of a length.
 */
#include "korvex/utils/printable.h"

#include <unicode/uchar.h>

#include <array>

namespace korvex::utils {
namespace {

bool category_printable(uint32_t code) {
  // The space belongs to the space separators, so it has to be accepted before the switch rejects
  // that category.
  if (code == 0x20) return true;
  switch (u_charType(static_cast<UChar32>(code))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

// Lengths below 0x80 take one byte, others two with the high part first: 300 is 0x12C and becomes
// 0x81 0x2C.
void push_run(std::vector<uint8_t>& runs, uint32_t length) {
  constexpr uint32_t kMax = 0x7FFF;
  // A run longer than two bytes can hold continues after an empty opposite run.
  while (length > kMax) {
    runs.push_back(0xFF);
    runs.push_back(0xFF);
    runs.push_back(0);
    length -= kMax;
  }
  if (length < 0x80) {
    runs.push_back(static_cast<uint8_t>(length));
  } else {
    runs.push_back(static_cast<uint8_t>(0x80 | (length >> 8)));
    runs.push_back(static_cast<uint8_t>(length & 0xFF));
  }
}

PrintableTables build_tables() {
  std::array<bool, 0x10000> printable{};
  for (uint32_t c = 0; c < 0x10000; ++c) printable[c] = category_printable(c);

  PrintableTables t;
  // An isolated non-printable code between printable ones becomes a
  // singleton, so the run list need not break around it.
  std::array<bool, 0x10000> in_runs = printable;
  // Codes 0 and 0xFFFF have only one neighbour and stay in the runs.
  for (uint32_t c = 1; c + 1 < 0x10000; ++c) {
    if (printable[c] || !printable[c - 1] || !printable[c + 1]) continue;
    in_runs[c] = true;
    const auto upper = static_cast<uint8_t>(c >> 8);
    const size_t n = t.singleton_uppers.size();
    // A pair is closed when the upper byte changes or its count reaches 255, the most one byte
    // holds. The decoder accepts several pairs with the same upper byte.
    if (n == 0 || t.singleton_uppers[n - 2] != upper || t.singleton_uppers[n - 1] == 0xFF) {
      t.singleton_uppers.push_back(upper);
      t.singleton_uppers.push_back(0);
    }
    ++t.singleton_uppers.back();
    t.singleton_lowers.push_back(static_cast<uint8_t>(c & 0xFF));
  }

  // The decoder starts in the printable state, so the non-printable code 0 makes the first stored
  // run an empty one.
  bool state = true;
  uint32_t length = 0;
  for (uint32_t c = 0; c < 0x10000; ++c) {
    if (in_runs[c] != state) {
      push_run(t.runs, length);
      state = !state;
      length = 0;
    }
    ++length;
  }
  // The loop stores a run only when the state changes, so the last one is still pending here.
  push_run(t.runs, length);
  return t;
}

}  // namespace

const PrintableTables& printable_tables() {
  static const PrintableTables tables = build_tables();
  return tables;
}

bool is_printable_code_unit(uint16_t code, std::span<const uint8_t> singleton_uppers,
                            std::span<const uint8_t> singleton_lowers, std::span<const uint8_t> runs) {
  const auto upper = static_cast<uint8_t>(code >> 8);
  const auto lower = static_cast<uint8_t>(code & 0xFF);
  size_t start = 0;
  for (size_t i = 0; i + 1 < singleton_uppers.size(); i += 2) {
    const uint8_t pair_upper = singleton_uppers[i];
    const size_t count = singleton_uppers[i + 1];
    if (pair_upper > upper) break;
    if (pair_upper == upper) {
      for (size_t j = start; j < start + count && j < singleton_lowers.size(); ++j)
        if (singleton_lowers[j] == lower) return false;
    }
    start += count;
  }

  // Each run is subtracted until the code falls inside one. With runs 0, 32, 95 the code 40 goes
  // 40, 8, -87 and flips twice, so it is printable.
  int32_t x = code;
  bool printable = true;
  for (size_t i = 0; i < runs.size(); ++i) {
    int32_t length = runs[i];
    if (length & 0x80) {
      if (i + 1 >= runs.size()) break;
      length = ((length & 0x7F) << 8) | runs[++i];
    }
    x -= length;
    if (x < 0) break;
    printable = !printable;
  }
  return printable;
}

bool is_printable_char16(uint16_t code) {
  if (code < 32 || (code >= 0xD800 && code <= 0xDFFF)) return false;
  if (code <= 126) return true;
  const PrintableTables& t = printable_tables();
  return is_printable_code_unit(code, t.singleton_uppers, t.singleton_lowers, t.runs);
}

}  // namespace korvex::utils
