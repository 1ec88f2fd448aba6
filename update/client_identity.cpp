/*
 * Derives short ids for a device and a user, and writes and signs a JSON description of the
 * client. A device id hashes a salt, the machine id and the hardware id from the SMBIOS table with
 * SHA-256 and keeps six bytes; a user id does the same with another salt and an identity, or
 * simply wraps a device id. id_text() turns the bytes into a prefix and eight base62 digits. The
 * signature covers exactly the bytes that unsigned_client_info() returns.
 */
#include "update/client_identity.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>

#include "support/core/base64.h"
#include "support/json/write.h"
#include "support/log/log.h"

namespace update {
namespace {

constexpr std::string_view kClientIdentityLog = "update";

// The salts are kept in pieces so that neither stands whole in the binary;
// they change every id, so they never change between releases.
std::vector<std::uint8_t> assemble_salt(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view p : pieces) text += p;
  auto bytes = support::base64_decode(text);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}
const std::vector<std::uint8_t>& device_salt() {
  // Assembled on the first call and kept, so later calls return a reference to the same bytes.
  static const auto salt = assemble_salt({"THVt", "ZW5h", "ci1k", "ZXZp", "Y2Ut", "MjAy"});
  return salt;
}
const std::vector<std::uint8_t>& user_salt() {
  static const auto salt = assemble_salt({"THVt", "ZW5h", "ci11", "c2Vy", "LTIw", "MjYh"});
  return salt;
}

std::array<std::uint8_t, 6> first_six(const std::array<std::uint8_t, 32>& digest) {
  std::array<std::uint8_t, 6> out{};
  std::copy_n(digest.begin(), 6, out.begin());
  // Clears the top bit, which random_device_id() sets, so a hashed id and a random one never have
  // the same bytes: 0xc3 becomes 0x43 here.
  out[0] &= 0x7f;
  return out;
}

// The top bit is masked off, which leaves 47 bits. 2^47 is about 1.41e14 and 62^8 about 2.18e14,
// so eight digits always suffice.
std::string base62_text(std::string_view prefix, const std::array<std::uint8_t, 6>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::uint64_t n = bytes[0] & 0x7fu;
  for (std::size_t i = 1; i < 6; ++i) n = (n << 8) | bytes[i];
  char digits[8];
  // Filled from the right, so small numbers get leading zeros: 63 is 1 × 62 + 1 and gives
  // "00000011".
  for (int i = 7; i >= 0; --i) {
    digits[i] = kDigits[n % 62];
    n /= 62;
  }
  // The array has no terminating NUL, hence the explicit length.
  return std::string(prefix) + std::string(digits, 8);
}

support::Result<std::string> read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return support::Error(fmt::format("Cannot open {}", file.string()));
  std::ostringstream s;
  s << in.rdbuf();
  // An empty file is no error here: it sets the fail bit of the output stream only, and the result
  // is an empty string for the caller to judge.
  if (in.bad()) return support::Error(fmt::format("Cannot read {}", file.string()));
  return s.str();
}

constexpr std::uint8_t kSystemInformation = 1;
constexpr std::uint8_t kEndOfTable = 127;

}  // namespace

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

support::Result<std::string> read_machine_id(const std::filesystem::path& file) {
  auto text = read_all(file);
  if (!text.ok()) return std::move(text).error();
  std::string& s = *text;
  // A fixed set that does not depend on the locale. The trimmed text goes into the hash, so a file
  // with and one without a final newline give the same id.
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && blank(static_cast<unsigned char>(s[start]))) ++start;
  s.erase(0, start);
  // An empty id (an image not yet booted) would give every such machine the
  // same device id.
  if (s.empty()) return support::Error(fmt::format("{} is empty", file.string()));
  // s is a reference into the result, so without the move the string would be copied.
  return std::move(s);
}

// Walks the table structure by structure up to the first system information that is long enough.
// Its UUID is the answer, unless all 16 bytes are 00 or all are ff; then the serial number string
// is used, which is empty when its index is 0.
support::Result<std::string> hardware_id_from_smbios(std::span<const std::uint8_t> t) {
  std::size_t at = 0;
  while (at < t.size()) {
    // Subtracting cannot wrap, as the loop condition keeps `at` below the size. The four bytes are
    // the header, which the length byte counts too.
    if (t.size() - at < 4) return support::Error(fmt::format("SMBIOS structure at offset {} is truncated", at));
    const std::uint8_t type = t[at];
    const std::uint8_t length = t[at + 1];
    if (length < 4) return support::Error(fmt::format("SMBIOS structure at offset {} has length {}", at, length));
    if (length > t.size() - at)
      return support::Error(fmt::format("SMBIOS structure at offset {} runs past the end of the table", at));
    if (type == kEndOfTable) break;
    // The strings follow the formatted area and end with an empty string.
    const std::size_t strings = at + length;
    // Stops at the first of two NULs in a row. For the bytes A B 0 C 0 0 that is offset 4, the
    // terminator of the last string, and the next structure begins at offset 6.
    std::size_t end = strings;
    while (end + 1 < t.size() && !(t[end] == 0 && t[end + 1] == 0)) ++end;
    if (end + 1 >= t.size())
      return support::Error(fmt::format("SMBIOS structure at offset {} has no end of its strings", at));
    // The UUID takes bytes 8 to 23, so a shorter structure cannot hold it and the search goes on
    // behind it.
    if (type == kSystemInformation && length >= 24) {
      // The first three groups are stored with the low byte first and are printed reversed: 00 11
      // 22 33 44 55 66 77 starts the text as 33221100-5544-7766.
      const std::uint8_t* u = &t[at + 8];
      const bool zeros = std::all_of(u, u + 16, [](std::uint8_t b) { return b == 0x00; });
      const bool ones = std::all_of(u, u + 16, [](std::uint8_t b) { return b == 0xff; });
      if (!zeros && !ones)
        return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                           u[3], u[2], u[1], u[0], u[5], u[4], u[7], u[6], u[8], u[9], u[10], u[11], u[12], u[13],
                           u[14], u[15]);
      // String 0 means none; string n is the n-th NUL-ended text.
      const std::uint8_t index = t[at + 7];
      std::string serial;
      if (index != 0) {
        // No strings at all is the bare double NUL.
        std::uint8_t n = 0;
        std::size_t s = strings;
        bool found = false;
        while (end > strings && s <= end) {
          // The range includes `end`, which is a NUL, so a terminator is found for every string.
          const std::size_t e = static_cast<std::size_t>(
              std::find(t.begin() + static_cast<std::ptrdiff_t>(s), t.begin() + static_cast<std::ptrdiff_t>(end) + 1, 0) -
              t.begin());
          if (++n == index) {
            serial.assign(reinterpret_cast<const char*>(t.data() + s), e - s);
            found = true;
            break;
          }
          s = e + 1;
        }
        if (!found)
          return support::Error(
              fmt::format("SMBIOS structure at offset {} names string {} it does not hold", at, index));
      }
      return serial;
    }
    at = end + 2;
  }
  return support::Error("Failed to get BIOS system information");
}

support::Result<std::string> read_hardware_id(const std::filesystem::path& smbios_file) {
  auto bytes = read_all(smbios_file);
  if (!bytes.ok()) return std::move(bytes).error();
  return hardware_id_from_smbios(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

std::string id_text(const DeviceId& id) { return base62_text(id.generated() ? "G_" : "S_", id.bytes); }

std::string id_text(const UserId& id) {
  // A user id made from a device prints exactly as that device does, with its prefix and not with
  // "U_".
  if (const auto* device = std::get_if<DeviceId>(&id.value)) return id_text(*device);
  return base62_text("U_", std::get<std::array<std::uint8_t, 6>>(id.value));
}

support::Result<DeviceId> device_id(const IdentitySources& sources) {
  // Both sources are read before either failure counts, so each missing one is logged. One of them
  // is enough.
  auto machine = read_machine_id(sources.machine_id_file);
  if (!machine.ok()) support::log::warn(kClientIdentityLog, "Failed to get machine id. {}", machine.error().message());
  auto hardware = read_hardware_id(sources.smbios_file);
  if (!hardware.ok()) support::log::warn(kClientIdentityLog, "Failed to get hardware id. {}", hardware.error().message());
  if (!machine.ok() && !hardware.ok()) return support::Error("Failed to generate device id.");
  std::string input(device_salt().begin(), device_salt().end());
  // A fixed text stands in for a missing part, so the id stays the same for as long as the same
  // source is missing and changes once it can be read. The order of the parts belongs to the id as
  // well.
  input += machine.ok() ? *machine : std::string("MISSING_MACHINE_ID");
  input += hardware.ok() ? *hardware : std::string("MISSING_HARDWARE_ID");
  DeviceId id;
  id.bytes = first_six(sha256(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size())));
  return id;
}

DeviceId random_device_id() {
  DeviceId id;
  if (RAND_bytes(id.bytes.data(), static_cast<int>(id.bytes.size())) != 1) {
    // The generator failing is near impossible; the id stays anonymous.
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Takes the low 48 bits of the clock, lowest byte first.
    for (std::size_t i = 0; i < 6; ++i) id.bytes[i] = static_cast<std::uint8_t>(now >> (8 * i));
  }
  // Marks the id as random. The other 47 bits are the ones that base62_text() prints.
  id.bytes[0] |= 0x80;
  return id;
}

UserId user_id(std::string_view identity) {
  std::string input(user_salt().begin(), user_salt().end());
  // Folds ASCII letters only, so "ABC" and "abc" give one id while other bytes are hashed as they
  // are.
  for (char c : identity) input += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return UserId{first_six(sha256(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size())))};
}

UserId user_id(const DeviceId& device) { return UserId{device}; }

std::string format_timestamp(std::chrono::sys_time<std::chrono::nanoseconds> time) {
  using namespace std::chrono;
  // Rounds down, not towards zero, so times before 1970 work too: one nanosecond before the epoch
  // is 1969-12-31T23:59:59.999999999Z.
  const auto days = floor<std::chrono::days>(time);
  const year_month_day ymd(days);
  const hh_mm_ss<nanoseconds> hms(time - days);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  const auto nanos = static_cast<std::uint64_t>(hms.subseconds().count());
  // The fraction has 0, 3, 6 or 9 digits, the shortest that is exact: 500,000,000 gives ".500",
  // 2,000 gives ".000002" and 1,500 gives ".000001500".
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0)
      out += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0)
      out += fmt::format(".{:06}", nanos / 1'000);
    else
      out += fmt::format(".{:09}", nanos);
  }
  return out + "Z";
}

// Order of the fields and the lack of spaces are part of what gets signed, so any change here
// changes every signature. A missing version is written as null, not left out.
std::string unsigned_client_info(const UpdateClientInfo& info) {
  std::string out = "{\"name\":";
  support::json::append_quoted(out, info.name);
  out += ",\"version\":";
  if (info.version)
    support::json::append_quoted(out, *info.version);
  else
    out += "null";
  out += ",\"user_id\":";
  support::json::append_quoted(out, info.user_id);
  out += ",\"device_id\":";
  support::json::append_quoted(out, info.device_id);
  out += ",\"timestamp\":";
  support::json::append_quoted(out, info.timestamp);
  return out + "}";
}

support::Result<std::string> sign_client_info(const UpdateClientInfo& info, std::span<const std::uint8_t> key) {
  const std::string message = unsigned_client_info(info);
  std::array<std::uint8_t, 32> mac{};
  std::size_t len = 0;
  // Returns null on failure. The length is compared as well, so only a full 32-byte code is
  // encoded.
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                 reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), mac.size(), &len) ||
      len != mac.size())
    return support::Error("Failed to sign the client information");
  return support::base64_encode(mac);
}

}  // namespace update
