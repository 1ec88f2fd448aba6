#include "korvex/msbuild/configuration.h"

#include <fmt/format.h>

#include "korvex/msbuild/property_eval.h"
#include "korvex/msbuild/xml_document.h"
#include "platform/fs/file_system.h"
#include "support/core/name_hash.h"
#include "support/log/log.h"

namespace korvex::msbuild {
namespace {

constexpr std::string_view kConfigurationLog = "korvex_server::server::workspace";

// Properties that are environment variables as they stand (the project did
// not set them) show their values only where a log may (see
// env::value_may_be_logged).
std::string debug_form(const ConfigProperties& props, const env::EnvironmentMap& environment) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : props) {
    const std::string* from_environment = environment.find(name);
    if (from_environment != nullptr && *from_environment == value && !env::value_may_be_logged(name))
      fmt::format_to(std::back_inserter(out), "{}\"{}\": <not logged>", first ? "" : ", ", name);
    else
      fmt::format_to(std::back_inserter(out), "{}\"{}\": \"{}\"", first ? "" : ", ", name, value);
    first = false;
  }
  out += '}';
  return out;
}

// Unknown names give Win32.
env::Platform platform_or_win32(std::string_view name) {
  for (size_t i = 0; i < env::kPlatformCount; ++i) {
    const auto p = static_cast<env::Platform>(i);
    if (support::names_equal(env::variant_name(p), name)) return p;
  }
  return env::Platform::Win32;
}

}  // namespace

BuildConfiguration evaluate_project_configuration(ProjectFileSystem& file_system, std::string_view project_path,
                                                  std::string configuration, std::string platform,
                                                  const env::EnvironmentMap& environment, ExpansionBudget* budget) {
  BuildConfiguration result;
  result.platform = platform_or_win32(platform);

  TextMap globals;
  globals.emplace("Config", configuration);
  globals.emplace("Platform", std::move(platform));

  support::Result<std::string> text = file_system.read_to_string(project_path);
  if (text && !platform::fs::find_invalid_utf8(*text)) {
    support::Result<XmlElement> doc = parse_xml_document(*text);
    if (doc) {
      EvaluationRequest request{std::string(project_path), file_system, std::move(globals), environment, budget};
      TextMap plain;
      extend_property_map(evaluate_project_properties(request, std::move(*doc)), plain);
      result.properties = collect_property_map(std::move(plain));
    }
  }
  if (support::log::enabled(kConfigurationLog, support::log::Level::Debug))
    support::log::debug(kConfigurationLog, "{} {}", project_path, debug_form(result.properties, environment));
  result.name = wisp::WispText(configuration);
  return result;
}

}  // namespace korvex::msbuild
