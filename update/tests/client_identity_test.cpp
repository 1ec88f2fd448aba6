/*
 * Checks the identity code against golden files and hand-built inputs, from raw SMBIOS bytes up to
 * a complete signed update request. Ids, their text form, timestamps and the signature are first
 * pinned on their own; the request test then compares them together in one JSON text. Logs are
 * captured because an unreadable source shows up there while an id is still produced. A change to
 * the hashing, the letter folding or the member order breaks these expectations.
 */
#include "update/client_identity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "korvex/server/protocol_update.h"
#include "platform/fs/temp_dir.h"
#include "support/json/write.h"
#include "support/log/log.h"
#include "update/update_request.h"

namespace update {
namespace {

const std::string kData = LUMENAR_TESTDATA_DIR;

std::string read_testdata(const std::string& name) {
  std::ifstream in(kData + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(DeviceId, FixtureFilesGiveGoldenIds) {
  std::map<std::string, std::string> golden;
  for (const std::string& line : lines(read_testdata("device_ids.golden"))) {
    // Splits at the last space because a key may hold one itself: "missing-machine-id
    // dmi_uuid.bin" is a single key, and the id is what follows the final space.
    const auto space = line.rfind(' ');
    golden[line.substr(0, space)] = line.substr(space + 1);
  }
  for (const char* dmi : {"dmi_uuid.bin", "dmi_ff_uuid.bin", "dmi_zero_uuid.bin", "dmi_no_system.bin"}) {
    SCOPED_TRACE(dmi);
    support::log::Capture log;
    auto id = device_id({kData + "/machine-id", kData + "/" + dmi});
    ASSERT_TRUE(id.ok()) << id.error().message();
    EXPECT_EQ(id_text(*id), golden.at(dmi));
    // A second run over the same files must give the same id, since a derived id may not depend on
    // time or chance.
    EXPECT_EQ(id_text(*device_id({kData + "/machine-id", kData + "/" + dmi})), id_text(*id));
    // Only the table without system information may log this. Its id is still produced, from the
    // machine id and the fixed replacement text.
    EXPECT_EQ(log.contains("Failed to get hardware id. Failed to get BIOS system information"),
              std::string(dmi) == "dmi_no_system.bin");
  }
  support::log::Capture log;
  auto id = device_id({kData + "/no-such-machine-id", kData + "/dmi_uuid.bin"});
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(id_text(*id), golden.at("missing-machine-id dmi_uuid.bin"));
  EXPECT_TRUE(log.contains("Failed to get machine id. "));
}

// With both sources gone device_id returns an error and does not fall back by itself; the caller
// has to ask for random_device_id. The length of 10 is the two-character prefix plus eight digits.
TEST(DeviceId, NeitherReadableFailsAndTheFallbackIsNewEachTime) {
  support::log::Capture log;
  auto id = device_id({kData + "/none-1", kData + "/none-2"});
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().message(), "Failed to generate device id.");
  const DeviceId a = random_device_id();
  const DeviceId b = random_device_id();
  EXPECT_TRUE(a.generated());
  EXPECT_NE(a, b);
  EXPECT_EQ(id_text(a).substr(0, 2), "G_");
  EXPECT_EQ(id_text(a).size(), 10u);
}

// The text is the low 47 bits in base 62, padded to eight digits, with the top bit shown only by
// the prefix. Digits run 0-9, A-Z, a-z, so 61 is "z" and 62 carries over to "10". Eight digits are
// enough, as 62^8 is about 2.18e14 and 2^47 about 1.41e14.
TEST(DeviceId, TextForms) {
  struct Case {
    std::array<std::uint8_t, 6> bytes;
    std::string text;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, "S_00000000"},
      {{0x80, 0, 0, 0, 0, 0}, "G_00000000"},
      {{0, 0, 0, 0, 0, 61}, "S_0000000z"},
      {{0, 0, 0, 0, 0, 62}, "S_00000010"},
      // 2^47 - 1, with and without the generated bit.
      {{0x7f, 0xff, 0xff, 0xff, 0xff, 0xff}, "S_dxlGgaI3"},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "G_dxlGgaI3"},
  };
  for (const Case& c : cases) {
    const DeviceId id{c.bytes};
    EXPECT_EQ(id_text(id), c.text);
    // A user id made from a device id keeps the device's prefix and never gets "U_".
    EXPECT_EQ(id_text(user_id(id)), c.text);
  }
}

TEST(UserId, FoldsOnlyAsciiLetters) {
  const auto golden = lines(read_testdata("user_ids.golden"));
  ASSERT_EQ(golden.size(), 1u);
  const auto tab = golden[0].find('\t');
  EXPECT_EQ(id_text(user_id(golden[0].substr(0, tab))), golden[0].substr(tab + 1));
  EXPECT_EQ(id_text(user_id("ADA@EXAMPLE.COM")), id_text(user_id("ada@example.com")));
  // The second bytes, 0x89 and 0xA9, differ by 0x20, just as ASCII upper and lower case do.
  // Folding that ignored the ASCII range would merge the two names.
  EXPECT_NE(id_text(user_id("\xC3\x89mile")), id_text(user_id("\xC3\xA9mile")));  // É vs é
}

// The all-FF and the all-zero UUID both have to lead to the serial number, so the two tables share
// one expected value.
TEST(Smbios, HardwareIds) {
  EXPECT_EQ(*read_hardware_id(kData + "/dmi_uuid.bin"), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(*read_hardware_id(kData + "/dmi_ff_uuid.bin"), "SER-42");
  EXPECT_EQ(*read_hardware_id(kData + "/dmi_zero_uuid.bin"), "SER-42");
}

TEST(Smbios, MalformedTablesFailCleanly) {
  using Bytes = std::vector<std::uint8_t>;
  std::vector<std::uint8_t> uuid(16, 0);
  // Builds a type 1 structure of 24 bytes: 4 of header, 4 string numbers with the serial's last,
  // and 16 of UUID. The UUID is all zero, which forces the parser on to the serial string. The
  // strings follow the structure and are not counted in its length.
  auto sysinfo = [&](std::uint8_t serial_index, const Bytes& strings) {
    Bytes t{1, 24, 1, 0, 1, 2, 3, serial_index};
    t.insert(t.end(), uuid.begin(), uuid.end());
    t.insert(t.end(), strings.begin(), strings.end());
    return t;
  };
  struct Case {
    std::string name;
    Bytes table;
    std::string error;  // empty: succeeds
  };
  // String numbers start at 1, and an empty string ends the list. With 'a', 0, 'b', 'c', 0, 0
  // number 2 is "bc", while number 5 has nothing to name. The 8-byte system structure is too short
  // to hold a UUID, so it is passed over and the type 127 end marker then finishes the search.
  const Case cases[] = {
      {"length below 4", {0, 3, 0, 0, 0, 0}, "has length 3"},
      {"structure past the end", {1, 40, 0, 0, 0, 0}, "runs past the end"},
      {"truncated header", {1, 24}, "is truncated"},
      {"string index past the strings", sysinfo(5, {'a', 0, 'b', 0, 0}), "names string 5"},
      {"string index with no strings", sysinfo(1, {0, 0}), "names string 1"},
      {"no end of strings", sysinfo(1, {'a', 0, 'b'}), "no end of its strings"},
      {"no end marker, no system info", {0, 4, 0, 0, 0, 0}, "Failed to get BIOS system information"},
      {"empty table", {}, "Failed to get BIOS system information"},
      {"short system info skipped", {1, 8, 0, 0, 1, 2, 3, 4, 0, 0, 127, 4, 0, 0, 0, 0},
       "Failed to get BIOS system information"},
      {"serial index 0 is empty", sysinfo(0, {0, 0}), ""},
      {"second string", sysinfo(2, {'a', 0, 'b', 'c', 0, 0}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = hardware_id_from_smbios(c.table);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      // Serial number 0 means that no string was given, which succeeds with empty text and is not
      // an error.
      EXPECT_EQ(*r, c.name == "second string" ? "bc" : "");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
    }
  }
}

// The fraction grows in groups of three digits: 120 ms stays ".120" with its trailing zero, 1
// microsecond needs six digits and 5 ns needs all nine.
TEST(ClientInfo, TimestampFractions) {
  using namespace std::chrono;
  const sys_time<nanoseconds> base = sys_days(year(2026) / 12 / 17) + hours(6) + minutes(7) + seconds(31);
  EXPECT_EQ(format_timestamp(base), "2026-12-17T06:07:31Z");
  EXPECT_EQ(format_timestamp(base + milliseconds(120)), "2026-12-17T06:07:31.120Z");
  EXPECT_EQ(format_timestamp(base + microseconds(1)), "2026-12-17T06:07:31.000001Z");
  EXPECT_EQ(format_timestamp(base + nanoseconds(5)), "2026-12-17T06:07:31.000000005Z");
}

// The first golden line is the unsigned JSON, the second its signature. The quotes in the name
// check escaping and the absent version checks null, both of which change the signed bytes.
TEST(ClientInfo, SignatureMatchesGolden) {
  const auto golden = lines(read_testdata("client_info.golden"));
  UpdateClientInfo info{"Visual \"Code\"", std::nullopt, "U_00000000", "S_0000000z", "2026-12-17T06:07:31.120Z", ""};
  EXPECT_EQ(unsigned_client_info(info), golden[0]);
  const std::string key = "0123456789abcdefgh";
  auto sig = sign_client_info(info, std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
  ASSERT_TRUE(sig.ok());
  EXPECT_EQ(*sig, golden[1]);
}

// The time is passed in and the identity comes from fixtures, so the whole request is
// reproducible. The steps share one settings object and depend on their order: no key, a malformed
// key, a good key, then a user identity on top.
TEST(UpdateRequest, MembersInOrderAndKeyRequired) {
  using namespace std::chrono;
  UpdateSettings settings;
  settings.version = {2026, 1, 0, 0};
  settings.identity = {kData + "/machine-id", kData + "/dmi_uuid.bin"};
  const sys_time<nanoseconds> now = sys_days(year(2026) / 12 / 17) + hours(6) + minutes(7) + seconds(31) + milliseconds(120);

  auto missing = build_update_request(settings, "code", std::nullopt, korvex::server::UpdateCheckMode::Auto, now);
  ASSERT_FALSE(missing.ok());
  // Messages name the variable a user sets, never the value.
  EXPECT_EQ(missing.error().message(),
            "The update check needs the client-information key: LUMENAR_UPDATE_CLIENT_KEY is not set");

  settings.client_info_key = "not base64!!";
  auto bad = build_update_request(settings, "code", std::nullopt, korvex::server::UpdateCheckMode::Auto, now);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(),
            "The client-information key in LUMENAR_UPDATE_CLIENT_KEY is not 24 characters of Base64");

  settings.client_info_key = "MDEyMzQ1Njc4OWFiY2RlZmdo";
  auto r = build_update_request(settings, "Visual \"Code\"", std::nullopt, korvex::server::UpdateCheckMode::Manual, now);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::string text = support::json::to_text(*r);
  // Without a user identity this id fills both user_id and device_id.
  const std::string device = "S_MvJs8vHt";
  // Comparing the full text, not single members, also pins the member order. The signature is
  // computed here over the same five values with the 18 raw key bytes, which take exactly 24
  // Base64 characters.
  EXPECT_EQ(text, R"({"app_id":"lumenar","channel":"beta","platform":"win-x64","current_version":"2026.1.0.0","mode":"manual","client_info":{"name":"Visual \"Code\"","version":null,"user_id":")" +
                      device + R"(","device_id":")" + device +
                      R"(","timestamp":"2026-12-17T06:07:31.120Z","signature":")" +
                      *sign_client_info({"Visual \"Code\"", std::nullopt, device, device, "2026-12-17T06:07:31.120Z", ""},
                                        std::span(reinterpret_cast<const std::uint8_t*>("0123456789abcdefgh"), 18)) +
                      R"("}})");

  // A user identity replaces only the user id, now with the "U_" prefix, and a given version
  // appears as a string where null stood before.
  settings.user_identity = "Ada@Example.com";
  auto with_user = build_update_request(settings, "c", std::string("1.0"), korvex::server::UpdateCheckMode::Auto, now);
  ASSERT_TRUE(with_user.ok());
  const auto& info = with_user->as_object().find("client_info")->as_object();
  EXPECT_EQ(info.find("user_id")->as_string(), "U_6paSXqt7");
  EXPECT_EQ(info.find("version")->as_string(), "1.0");
  EXPECT_EQ(with_user->as_object().find("mode")->as_string(), "auto");
}

}  // namespace
}  // namespace update
