/*
 * Runs known pairs through encoding and decoding in both directions, then checks that text a
 * canonical encoder would not write is refused with an exact message.
 */
#include "support/core/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace support {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, RoundTripsAndRefusesNonCanonicalText) {
  // RFC 4648 test vectors.
  const std::pair<std::string, std::string> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, text] : vectors) {
    EXPECT_EQ(base64_encode(bytes(plain)), text);
    auto back = base64_decode(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, bytes(plain));
  }
  // 0xfb 0xff splits into the six-bit values 62, 63 and 60, so this pair reaches the last two
  // symbols, + and /, which the vectors above do not use.
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xfb, 0xff}), "+/8=");

  // Symbols are reported by their ASCII code: 104 is h, 57 is 9, 32 a space. In "Zm9=" the 9
  // stands for 111101, whose low two bits belong to no byte and must be zero.
  const std::pair<std::string, std::string> bad[] = {
      {"Zg", "Invalid input length"},      {"Zm9vYg", "Invalid input length"},
      {"Zh==", "Invalid last symbol 104, offset 1."},  // leftover bits set
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Z===", "Invalid padding"},         {"Zg=a", "Invalid padding"},
      {"Zm 9", "Invalid symbol 32, offset 2."}, {"Zm-_", "Invalid symbol 45, offset 2."},
  };
  for (const auto& [text, message] : bad) {
    Base64Error error;
    EXPECT_FALSE(base64_decode(text, &error)) << text;
    EXPECT_EQ(error.message, message) << text;
  }
}

}  // namespace
}  // namespace support
