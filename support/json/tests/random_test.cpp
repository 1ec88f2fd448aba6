// Seeded random values: written text parses back to an equal value, and
// mangled texts give a value or an error, never a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "support/json/parse.h"
#include "support/json/write.h"

namespace support::json {
namespace {

// Builds a tree by recursion. Past depth 4 only the six scalar cases can be picked, so containers
// stop there and the result stays far below the parser's nesting limit.
Value random_value(std::mt19937_64& rng, int depth) {
  const int pick = static_cast<int>(rng() % (depth > 4 ? 6 : 8));
  switch (pick) {
    case 0: return Value();
    case 1: return Value(rng() % 2 == 0);
    case 2: return Value(static_cast<std::uint64_t>(rng()));
    // The top bit makes the number negative. A non-negative integer would read back from text as
    // Unsigned.
    case 3: return Value(static_cast<std::int64_t>(rng() | (std::uint64_t{1} << 63)));
    case 4: {
      double d;
      // Random bits reach tiny, huge and negative doubles alike. NaN and the infinities are drawn
      // again because they are written as null and could not read back equal.
      do {
        std::uint64_t bits = rng();
        std::memcpy(&d, &bits, sizeof d);
      } while (!std::isfinite(d));
      return Value(d);
    }
    case 5: {
      std::string s;
      const std::size_t n = rng() % 12;
      for (std::size_t i = 0; i < n; ++i) {
        const char32_t choices[] = {U'a', U'"', U'\\', U'\n', U'\x01', U'\x7f', U'\xe9', U'\x20ac', U'\x1F600'};
        char32_t c = choices[rng() % std::size(choices)];
        // Encodes the character as UTF-8 by hand, one to four bytes by range: U+20AC takes the
        // third branch and gives E2 82 AC.
        if (c < 0x80) {
          s += static_cast<char>(c);
        } else if (c < 0x800) {
          s += static_cast<char>(0xC0 | (c >> 6));
          s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
          s += static_cast<char>(0xE0 | (c >> 12));
          s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
          s += static_cast<char>(0xF0 | (c >> 18));
          s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
          s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          s += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
      return Value(std::move(s));
    }
    case 6: {
      Array a;
      const std::size_t n = rng() % 5;
      for (std::size_t i = 0; i < n; ++i) a.push_back(random_value(rng, depth + 1));
      return Value(std::move(a));
    }
    default: {
      Object o;
      const std::size_t n = rng() % 12;
      // Only ten keys exist, so set often meets one it already holds and replaces its value; the
      // finished object has no repeated keys.
      for (std::size_t i = 0; i < n; ++i) o.set("k" + std::to_string(rng() % 10), random_value(rng, depth + 1));
      return Value(std::move(o));
    }
  }
}

// The values of a tree, keys aside.
std::size_t values_in(const Value& v) {
  // Starts at one for v itself, so {"a":[1,2]} gives 4: the object, the array and two numbers.
  std::size_t n = 1;
  if (v.is_array())
    for (const Value& e : v.as_array()) n += values_in(e);
  if (v.is_object())
    for (const Member& m : v.as_object()) n += values_in(m.value);
  return n;
}

TEST(JsonRandom, WrittenTextReadsBack) {
  // A fixed seed gives the same engine sequence on each run, so a failure can be repeated.
  std::mt19937_64 rng(40);
  for (int i = 0; i < 3000; ++i) {
    const Value v = random_value(rng, 0);
    for (const std::string& text : {to_text(v), to_pretty_text(v)}) {
      auto back = parse(text);
      ASSERT_TRUE(back.ok()) << text << ": " << back.error().message();
      ASSERT_EQ(*back, v) << text;
      // Catches what equality lets through: 0.0 and -0.0 compare equal but are written
      // differently.
      ASSERT_EQ(to_text(*back), to_text(v));
      // Counted without parsing, keys, escaped quotes and punctuation in
      // strings aside.
      ASSERT_EQ(count_values(text, SIZE_MAX), values_in(v)) << text;
    }
  }
}

TEST(JsonRandom, MangledTextNeverCrashes) {
  std::mt19937_64 rng(41);
  // Mixes JSON punctuation, digits and letters of the literals with a control character and bytes
  // that break UTF-8, so that many edits land close to valid text.
  const char noise[] = "{}[]\",:\\0123456789-+.eEtruefalsn \n\t\x01\xC3\xFF";
  for (int i = 0; i < 3000; ++i) {
    std::string text = to_text(random_value(rng, 0));
    const std::size_t edits = 1 + rng() % 3;
    // An erase can empty the text, and the modulo below needs a size above zero.
    for (std::size_t e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text.erase(at, 1); break;
        // The - 1 leaves out the literal's terminating null.
        case 1: text.insert(at, 1, noise[rng() % (sizeof noise - 1)]); break;
        default: text[at] = noise[rng() % (sizeof noise - 1)];
      }
    }
    auto v = parse(text);
    if (v.ok()) {
      // Whatever parses writes out as text that parses to the same value.
      auto again = parse(to_text(*v));
      ASSERT_TRUE(again.ok()) << text;
      EXPECT_EQ(*again, *v);
    } else {
      // A failed parse must still say where it failed.
      EXPECT_NE(v.error().message().find(" at line "), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace support::json
