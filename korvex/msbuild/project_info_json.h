#pragma once
// The wire records of a project and of a build configuration: keys in
// writing order, "frameworkType" and "properties" written as null when
// absent, "mainSourceDocument" and "activeConfiguration" left out.

#include <array>
#include <string_view>

#include "korvex/msbuild/project_info.h"
#include "support/json/record.h"
#include "support/lsp/types_json.h"
#include "support/url/url_json.h"

namespace support::json {

template <>
struct Record<korvex::msbuild::wire::BuildConfiguration> {
  using T = korvex::msbuild::wire::BuildConfiguration;
  static constexpr std::string_view name = "BuildConfiguration";
  static constexpr std::array fields{
      field<&T::name>("name"),
      field<&T::platform>("platform"),
      field<&T::properties>("properties", WhenAbsent::Null),
  };
};

template <>
struct Record<korvex::msbuild::ProjectInfo> {
  using T = korvex::msbuild::ProjectInfo;
  static constexpr std::string_view name = "ProjectInfo";
  static constexpr std::array fields{
      field<&T::uri>("uri"),
      field<&T::name>("name"),
      field<&T::application_type>("applicationType"),
      field<&T::framework_type>("frameworkType", WhenAbsent::Null),
      field<&T::main_source>("mainSource"),
      field<&T::main_source_document>("mainSourceDocument"),
      field<&T::configurations>("configurations"),
      field<&T::platforms>("platforms"),
      field<&T::current_config>("currentConfig"),
      field<&T::current_platform>("currentPlatform"),
      field<&T::active_configuration>("activeConfiguration"),
  };
};

}  // namespace support::json
