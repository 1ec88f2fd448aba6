#pragma once
// Who asks for updates: an anonymous device id hashed from the machine id
// and the firmware's system UUID, a user id, and the client information
// signed with the key the update service shares.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "support/error/error.h"

namespace update {

// Where the machine's identifiers are read from (fixtures in tests).
struct IdentitySources {
  std::filesystem::path machine_id_file = "/etc/machine-id";
  std::filesystem::path smbios_file = "/sys/firmware/dmi/tables/DMI";
};

// The machine id file's text without surrounding white space.
support::Result<std::string> read_machine_id(const std::filesystem::path& file);

// The system UUID of the first System Information structure that has one
// (its serial number when the UUID is all 00 or all FF), from a raw SMBIOS
// structure table. A malformed table is an error, never a read past it.
support::Result<std::string> hardware_id_from_smbios(std::span<const std::uint8_t> table);
support::Result<std::string> read_hardware_id(const std::filesystem::path& smbios_file);

// Six bytes; bit 7 of the first tells a generated id ("G_") from a derived
// one ("S_").
struct DeviceId {
  std::array<std::uint8_t, 6> bytes{};
  bool generated() const { return (bytes[0] & 0x80) != 0; }
  bool operator==(const DeviceId&) const = default;
};

// Either derived from a user identity text ("U_") or the device id itself.
struct UserId {
  std::variant<std::array<std::uint8_t, 6>, DeviceId> value;
};

std::string id_text(const DeviceId& id);
std::string id_text(const UserId& id);

// Hashes the machine id and the hardware id; an unreadable one is logged
// and replaced by a fixed text. Fails only when neither can be read.
support::Result<DeviceId> device_id(const IdentitySources& sources = {});
DeviceId random_device_id();

// Only ASCII letters are folded before hashing.
UserId user_id(std::string_view identity);
UserId user_id(const DeviceId& device);

struct UpdateClientInfo {
  std::string name;
  std::optional<std::string> version;
  std::string user_id;
  std::string device_id;
  std::string timestamp;
  std::string signature;
};

// RFC 3339 in UTC with "Z"; the fraction has 3, 6 or 9 digits, the fewest
// that keep every non-zero digit, and is left out when zero.
std::string format_timestamp(std::chrono::sys_time<std::chrono::nanoseconds> time);

// The five members before "signature", compact, in their fixed order.
std::string unsigned_client_info(const UpdateClientInfo& info);

// Base64 of HMAC-SHA-256 over the unsigned form.
support::Result<std::string> sign_client_info(const UpdateClientInfo& info, std::span<const std::uint8_t> key);

// Bytes helpers shared by the update client.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);

}  // namespace update
