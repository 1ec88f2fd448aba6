/*
 * Feeds JSON answers to parse_update_response and checks both what it accepts and how it words its
 * refusals. Accepted offers are compared through serialize_release, the text that gets signed, so
 * a case shows what a signature would cover. Small helpers build a valid answer as text and change
 * one member at a time, while whole offers come from the test data folder. The signature tests
 * decode base64 text and verify a signature made with a fresh key over the same serialized form.
 */
#include "update/update_response.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/core/base64.h"

namespace update {
namespace {

// Read in binary so that the golden comparison sees the exact bytes. A file that cannot be opened
// yields an empty string, which then fails in the calling test.
std::string response_testdata(const std::string& name) {
  std::ifstream in(std::string(LUMENAR_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// With the == that response_offer appends, this is 88 characters, the base64 length of a 64-byte
// signature. No test that uses it verifies it.
const std::string kSig(86, 'A');

// A minimal response_offer with `extra` spliced in after the signature.
std::string response_offer(const std::string& extra = "", const std::string& replace_key = "",
                  const std::string& replace_value = "") {
  struct Kv {
    // The value is raw JSON text, quotes included, so a case can put in null, a number or an
    // object.
    std::string key, value;
  };
  std::vector<Kv> members{{"app_id", R"("lumenar")"},
                          {"version", R"("1.2")"},
                          {"release_date", R"("2026-03-09")"},
                          {"platform", R"("win-x64")"},
                          {"download_url", R"("https://example.com/s.exe")"},
                          {"file_name", R"("s.exe")"},
                          {"file_size", "10"},
                          {"checksum", "\"" + std::string(64, 'a') + "\""}};
  // The signature comes first and extra second, before the standard members. An extra member that
  // is also in the list therefore becomes a duplicate key, as the two platforms case needs.
  std::string out = R"({"signature":")" + kSig + "==\"";
  if (!extra.empty()) out += "," + extra;
  for (const Kv& m : members) {
    if (m.key == replace_key) {
      // An empty replacement drops the member instead of writing an empty value; the missing
      // version case is built this way.
      if (replace_value.empty()) continue;
      out += ",\"" + m.key + "\":" + replace_value;
    } else {
      out += ",\"" + m.key + "\":" + m.value;
    }
  }
  return out + "}";
}

std::string answer(const std::string& minor) {
  return R"({"app_id":"lumenar","channel":"stable","current_version":"1.0","status":"available","minor_update":)" +
         minor + "}";
}

TEST(UpdateResponse, SignedFormIsFixedWhateverTheMemberOrder) {
  // Both inputs must serialize to these same bytes, since a signature made over one member order
  // has to hold for another.
  const std::string golden = response_testdata("signed_release.golden");
  for (const char* file : {"offer_full.json", "offer_reordered.json"}) {
    SCOPED_TRACE(file);
    auto r = parse_update_response(response_testdata(file));
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_TRUE(r->minor_update);
    EXPECT_FALSE(r->major_update);
    EXPECT_EQ(r->channel, UpdateChannel::Beta);
    EXPECT_EQ(serialize_release(r->minor_update->release), golden);
  }
}

TEST(UpdateResponse, AcceptedForms) {
  struct Case {
    std::string name;
    std::string body;
    std::string signed_contains;  // empty: no response_offer expected
  };
  const Case cases[] = {
      {"null minor", answer("null"), ""},
      {"no minor key", R"({"app_id":"a","channel":"stable","current_version":"1.0","status":"up-to-date"})", ""},
      {"extra top member", R"({"x":{"deep":[1,2]},"app_id":"a","channel":{"stable":null},"current_version":"1.0","status":"up-to-date"} )", ""},
      {"extra offer member left out", answer(response_offer(R"("beta_only":"x")")), R"("app_id":"lumenar","version":"1.2.0.0")"},
      {"mandatory null is absent", answer(response_offer(R"("mandatory":null)")), R"("release_date":"2026-03-09","platform")"},
      {"mandatory true", answer(response_offer(R"("mandatory":true)")), R"("mandatory":true,"platform")"},
      {"empty compatibility", answer(response_offer(R"("compatibility":{})")), R"("compatibility":{},"platform")"},
      {"null compatibility", answer(response_offer(R"("compatibility":null)")), R"("release_date":"2026-03-09","platform")"},
      {"duplicate delphi texts", answer(response_offer(R"("compatibility":{"delphi":["x","x"]})")),
       R"("compatibility":{"delphi":["x"]})"},
      {"empty delphi", answer(response_offer(R"("compatibility":{"delphi":[]})")), R"("compatibility":{"delphi":[]})"},
      {"empty notes", answer(response_offer(R"("release_notes":"")")), R"("release_notes":"",)"},
      {"upper-case checksum", answer(response_offer("", "checksum", "\"" + std::string(64, 'F') + "\"")),
       "\"checksum\":\"" + std::string(64, 'f') + "\""},
      {"file size 0", answer(response_offer("", "file_size", "0")), R"("file_size":0,)"},
      {"max file size", answer(response_offer("", "file_size", "18446744073709551615")), R"("file_size":18446744073709551615,)"},
      {"platform as object with empty object", answer(response_offer("", "platform", R"({"win-arm64":{}})")),
       R"("platform":"win-arm64")"},
      {"leap day", answer(response_offer("", "release_date", R"("2024-02-29")")), R"("release_date":"2024-02-29")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_update_response(c.body);
    ASSERT_TRUE(r.ok()) << r.error().message();
    if (c.signed_contains.empty()) {
      EXPECT_FALSE(r->minor_update);
      continue;
    }
    ASSERT_TRUE(r->minor_update);
    EXPECT_NE(serialize_release(r->minor_update->release).find(c.signed_contains), std::string::npos)
        << serialize_release(r->minor_update->release);
  }
}

TEST(UpdateResponse, ReadingErrorsCarryThePosition) {
  struct Case {
    std::string name;
    std::string body;
    std::string message;
  };
  // Left without its closing brace, so that a case can add another member or put text after the
  // object.
  const std::string top = R"({"app_id":"a","channel":"stable","current_version":"1.0","status":"available")";
  // A bad channel is reported although later members are missing too, so a value is judged when it
  // is read, before absent members are looked for. An unknown member must still be well-formed
  // JSON. Checksums of 62 and 66 digits fail on length but 63 as an odd count, and the
  // 64-character one with a g fails at zero-based position 10. The file size 18446744073709551616
  // is one more than 64 bits can hold.
  const Case cases[] = {
      {"top-level string", R"("x")", "invalid type: string \"x\", expected struct UpdateResponse at line 1 column 1"},
      {"second value", top + "} {}", "trailing characters at line 1 column"},
      {"missing channel", R"({"app_id":"a","current_version":"1.0"})", "missing field `channel` at line 1 column"},
      {"null app_id", R"({"app_id":null,"channel":"stable","current_version":"1.0","status":"available"})",
       "invalid type: null, expected a string at line 1 column 11"},
      {"duplicate status", top + R"(,"status":"available"})", "duplicate field `status` at line 1 column"},
      {"bad channel", R"({"app_id":"a","channel":"nightly"})", "unknown variant `nightly`, expected `stable` or `beta`"},
      {"bad version", R"({"app_id":"a","channel":"stable","current_version":"1"})", "Invalid version format at line 1"},
      {"version not a number", R"({"app_id":"a","channel":"stable","current_version":"1.x"})",
       "Failed to parse integer at line 1"},
      {"malformed extra member", R"({"x":[1,},"app_id":"a"})", "at line 1 column"},
      {"offer not an object", answer("[]"), "expected struct SignedUpdate at line 1"},
      {"no signature", answer(R"({"app_id":"a"})"), "missing field `signature` at line 1"},
      {"two signatures", answer(response_offer(R"("signature":"x")")), "duplicate field `signature` at line 1"},
      {"two platforms", answer(response_offer(R"("platform":"win-x64")")), "duplicate field `platform` at line 1"},
      {"missing version", answer(response_offer("", "version")), "missing field `version` at line 1"},
      {"missing file size", answer(response_offer("", "file_size")), "missing field `file_size` at line 1"},
      {"null file size", answer(response_offer("", "file_size", "null")), "invalid type: null, expected u64"},
      {"version 5 parts", answer(response_offer("", "version", R"("1.2.3.4.5")")), "Invalid version format"},
      {"bad date", answer(response_offer("", "release_date", R"("2026-02-30")")), "at line 1"},
      {"date with time", answer(response_offer("", "release_date", R"("2026-02-03T00:00")")), "at line 1"},
      {"empty notes url", answer(response_offer(R"("release_notes_url":"")")), ": \"\" at line 1"},
      {"relative download url", answer(response_offer("", "download_url", R"("/s.exe")")), ": \"/s.exe\" at line 1"},
      {"checksum 62", answer(response_offer("", "checksum", "\"" + std::string(62, 'a') + "\"")), "invalid length of SHA-256 hash"},
      {"checksum 66", answer(response_offer("", "checksum", "\"" + std::string(66, 'a') + "\"")), "invalid length of SHA-256 hash"},
      {"checksum 63", answer(response_offer("", "checksum", "\"" + std::string(63, 'a') + "\"")), "Odd number of digits"},
      {"checksum non-hex", answer(response_offer("", "checksum", "\"" + std::string(10, 'a') + "g" + std::string(53, 'a') + "\"")),
       "Invalid character 'g' at position 10"},
      {"file size float", answer(response_offer("", "file_size", "1.0")), "invalid type: floating point `1.0`, expected u64"},
      {"file size exponent", answer(response_offer("", "file_size", "1e3")), "expected u64"},
      {"file size negative", answer(response_offer("", "file_size", "-1")), "expected u64"},
      {"file size too large", answer(response_offer("", "file_size", "18446744073709551616")), "at line 1"},
      {"platform x86", answer(response_offer("", "platform", R"("win-x86")")),
       "unknown variant `win-x86`, expected `win-x64` or `win-arm64`"},
      {"platform two members", answer(response_offer("", "platform", R"({"win-x64":null,"win-arm64":null})")),
       "invalid value"},
      {"compatibility empty array", answer(response_offer(R"("compatibility":[])")),
       "invalid length 0, expected struct Compatibility with 1 element"},
      {"compatibility two elements", answer(response_offer(R"("compatibility":[[],[]])")), "invalid length 2"},
      {"compatibility string", answer(response_offer(R"("compatibility":"x")")), "expected struct Compatibility"},
      {"delphi not strings", answer(response_offer(R"("compatibility":{"delphi":[1]})")), "invalid type: integer `1`"},
      {"mandatory string", answer(response_offer(R"("mandatory":"yes")")), "expected a boolean"},
      {"too deep", std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_update_response(c.body);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message().find(c.message), std::string::npos) << r.error().message();
    // Checked apart from the fragment, because several expected texts leave out the position that
    // each of these errors has to carry.
    EXPECT_NE(r.error().message().find(" at line "), std::string::npos) << r.error().message();
  }
}

TEST(UpdateResponse, MultiLineErrorPointsAtTheValue) {
  const std::string body = response_testdata("offer_full.json");
  std::string bad = body;
  // Only the first quoted 1.2 changes. The new text is two characters longer but starts at the
  // same place, so the position expected below is that of the value in the unedited file.
  bad.replace(bad.find("\"1.2\""), 5, "\"1.2.x\"");
  auto r = parse_update_response(bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Failed to parse integer at line 10 column 16");
}

TEST(UpdateSignature, Decoding) {
  // One size below, at and above the 64 bytes of an Ed25519 signature. Both 64 and 65 bytes encode
  // to 88 characters, so the text length cannot tell them apart and the decoded size must be
  // checked.
  const std::vector<std::uint8_t> b63(63, 7), b64(64, 7), b65(65, 7);
  struct Case {
    std::string text;
    std::string error;  // empty: decodes
  };
  const std::string s64 = support::base64_encode(b64);
  ASSERT_EQ(s64.size(), 88u);
  // The first 86 characters lack the == padding. In the last group of a 64-byte input the second
  // symbol carries only two data bits, so its low four must be zero; B, value 1, sets one of them.
  // The minus sign is character code 45 and not in the standard alphabet.
  const Case cases[] = {
      {s64, ""},
      {s64.substr(0, 86), "Invalid input length"},
      {support::base64_encode(b63), "Invalid signature format"},
      {support::base64_encode(b65), "Invalid signature format"},
      {s64.substr(0, 85) + "B==", "Invalid last symbol"},
      {"-" + s64.substr(1), "Invalid symbol 45, offset 0."},
      {s64.substr(0, 84) + "=AA=", "Invalid padding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = decode_update_signature(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(std::vector<std::uint8_t>(r->begin(), r->end()), b64);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
    }
  }
}

TEST(UpdateSignature, Ed25519OverTheSignedForm) {
  // The key is new on each run, so the signature stored in offer_full.json plays no part here.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                          &EVP_PKEY_free);
  ASSERT_TRUE(key);
  std::array<std::uint8_t, 32> pub{};
  // Goes in as the buffer's capacity and comes back as the number of bytes written, as does
  // sig_len below.
  std::size_t pub_len = pub.size();
  ASSERT_EQ(EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &pub_len), 1);

  auto parsed = parse_update_response(response_testdata("offer_full.json"));
  ASSERT_TRUE(parsed.ok());
  const std::string message = serialize_release(parsed->minor_update->release);
  std::array<std::uint8_t, 64> sig{};
  std::size_t sig_len = sig.size();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument is null because Ed25519 does its own hashing; the message is then signed
  // in one call.
  ASSERT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()), 1);
  ASSERT_EQ(EVP_DigestSign(ctx.get(), sig.data(), &sig_len, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()),
            1);

  auto decoded = decode_update_signature(support::base64_encode(sig));
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(verify_ed25519(pub, message, *decoded));
  // One extra blank in the message, or one flipped bit in the signature below, has to be enough to
  // fail.
  EXPECT_FALSE(verify_ed25519(pub, message + " ", *decoded));
  auto flipped = *decoded;
  flipped[5] ^= 1;
  EXPECT_FALSE(verify_ed25519(pub, message, flipped));
}

}  // namespace
}  // namespace update
