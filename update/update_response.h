#pragma once
// The update service's answer: up to two offers of a newer release, each
// signed with Ed25519 over the release as `serialize_release` writes it
// again from the parsed values (never over the received text).

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "support/error/error.h"
#include "support/url/url.h"
#include "support/version/version.h"

namespace update {

// The pre-release channel is "beta" on the wire.
enum class UpdateChannel : std::uint8_t { Stable, Beta };
enum class UpdateStatus : std::uint8_t { UpToDate, Available };
enum class UpdatePlatform : std::uint8_t { WinX64, WinArm64 };

std::string_view channel_name(UpdateChannel channel);
std::string_view platform_name(UpdatePlatform platform);

struct ReleaseDate {
  std::int32_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  bool operator==(const ReleaseDate&) const = default;
};

struct Compatibility {
  // Delphi IDE versions; a set, written back in sorted order.
  std::optional<std::set<std::string>> delphi;
  bool operator==(const Compatibility&) const = default;
};

using Sha256Digest = std::array<std::uint8_t, 32>;

struct UpdatePackage {
  UpdatePlatform platform = UpdatePlatform::WinX64;
  support::url::Url download_url;
  std::string file_name;
  std::uint64_t file_size = 0;
  Sha256Digest checksum{};
  bool operator==(const UpdatePackage&) const = default;
};

struct UpdateRelease {
  std::string app_id;
  support::Version version;
  ReleaseDate release_date;
  std::optional<std::string> release_notes;
  std::optional<support::url::Url> release_notes_url;
  std::optional<Compatibility> compatibility;
  std::optional<bool> mandatory;
  UpdatePackage package;
  bool operator==(const UpdateRelease&) const = default;
};

struct SignedUpdate {
  std::string signature;  // standard Base64 of the 64 signature bytes
  UpdateRelease release;
  bool operator==(const SignedUpdate&) const = default;
};

struct UpdateResponse {
  std::string app_id;
  UpdateChannel channel = UpdateChannel::Stable;
  support::Version current_version;
  UpdateStatus status = UpdateStatus::UpToDate;
  std::optional<SignedUpdate> minor_update;
  std::optional<SignedUpdate> major_update;
  bool operator==(const UpdateResponse&) const = default;
};

// The whole body; the first fault ends reading and its message ends with
// " at line L column C".
support::Result<UpdateResponse> parse_update_response(std::string_view body);

// The signed form: compact JSON in a fixed member order.
std::string serialize_release(const UpdateRelease& release);

// Canonical standard Base64 of exactly 64 bytes, else the decoder's error
// or "Invalid signature format".
support::Result<std::array<std::uint8_t, 64>> decode_update_signature(std::string_view text);

// True when `signature` is a valid Ed25519 signature by `public_key` over
// `message`.
bool verify_ed25519(std::span<const std::uint8_t, 32> public_key, std::string_view message,
                    std::span<const std::uint8_t, 64> signature);

}  // namespace update
