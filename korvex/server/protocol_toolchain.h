/*
 * Gives the toolchain settings a client sends, and the toolchain descriptions the server works
 * with, a C++ form and a JSON form. The structs are plain data; the specializations in
 * support::json pair their members with wire keys, which lets the request and notification frames
 * read and write them with no code per method. One options record serves two paths: it is read
 * whole during the handshake, or filled from the toolchain of a change notification, and then goes
 * to Server::apply_toolchain.
 */
#pragma once
// Toolchain and initialization records of the language server.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "korvex/env/toolchain.h"
#include "support/json/record.h"
#include "support/url/url_json.h"

namespace korvex::server {

// The toolchain the client asks for ("initializationOptions"."toolchain").
struct ToolchainOptions {
  // Delphi is the one kind apply_toolchain looks a version up for; another kind logs a warning and
  // gets the default compiler version.
  env::ToolchainKind kind = env::ToolchainKind::Delphi;
  std::string version;
  std::optional<env::ToolchainArch> arch;
  std::optional<std::string> reg_key;
  bool operator==(const ToolchainOptions&) const = default;
};

// The whole "initializationOptions" of "initialize".
struct InitializationOptions {
  // When absent, Server::initialize puts in Delphi at the default compiler version, so a toolchain
  // is applied either way.
  std::optional<ToolchainOptions> toolchain;
  // Absent and empty differ: absent reaches read_library_paths as a null pointer, an empty object
  // as a map with no entries.
  std::optional<std::unordered_map<std::string, std::string>> env_vars;
  bool operator==(const InitializationOptions&) const = default;
};

// Params of "tarnwell/workspace/didChangeToolchain".
struct DidChangeToolchainParams {
  env::Toolchain toolchain;
  bool operator==(const DidChangeToolchainParams&) const = default;
};

}  // namespace korvex::server

namespace support::json {

template <>
struct NamedEnum<korvex::env::ToolchainKind> {
  static constexpr std::array<std::string_view, 2> names{"delphi", "fpc"};
};
template <>
struct NamedEnum<korvex::env::ToolchainArch> {
  static constexpr std::array<std::string_view, 3> names{"x86", "x64", "arm64"};
};

template <>
struct Record<korvex::server::ToolchainOptions> {
  using T = korvex::server::ToolchainOptions;
  static constexpr std::string_view name = "ToolchainOptions";
  // "regKey" only: "reg_key" is a key the record does not have.
  static constexpr std::array fields{field<&T::kind>("kind"), field<&T::version>("version"),
                                     field<&T::arch>("arch"), field<&T::reg_key>("regKey")};
};

template <>
struct Record<korvex::server::InitializationOptions> {
  using T = korvex::server::InitializationOptions;
  static constexpr std::string_view name = "InitializationOptions";
  static constexpr std::array fields{field<&T::toolchain>("toolchain"), field<&T::env_vars>("envVars")};
};

// Written with the absent optional keys left out: 3 to 9 keys.
template <>
struct Record<korvex::env::Toolchain> {
  using T = korvex::env::Toolchain;
  static constexpr std::string_view name = "Toolchain";
  static constexpr std::array fields{
      field<&T::id>("id"),           field<&T::label>("label"),   field<&T::kind>("kind"),
      field<&T::version>("version"), field<&T::arch>("arch"),     field<&T::reg_key>("regKey"),
      field<&T::app>("app"),         field<&T::root_dir>("rootDir"), field<&T::rsvars>("rsvars"),
  };
};

template <>
struct Record<korvex::server::DidChangeToolchainParams> {
  using T = korvex::server::DidChangeToolchainParams;
  static constexpr std::string_view name = "DidChangeToolchainParams";
  static constexpr std::array fields{field<&T::toolchain>("toolchain")};
};

}  // namespace support::json
