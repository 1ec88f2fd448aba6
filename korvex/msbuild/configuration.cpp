/*
 * Builds the configuration of one project for a given configuration and platform name. The project
 * file is read, checked for valid UTF-8, parsed as XML and evaluated with the two names as global
 * properties. Each step runs only if the one before succeeded; a failure in reading, checking or
 * parsing is described in `problem`, and the result is still returned with its name and platform
 * set.
 */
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
    // A value is withheld just when it equals the environment's own and its name is not cleared
    // for logging. A property that the project changed is printed in full.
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
  // Casts each index to a platform, which relies on the enumerators running from 0 without gaps.
  for (size_t i = 0; i < env::kPlatformCount; ++i) {
    const auto p = static_cast<env::Platform>(i);
    if (support::names_equal(env::variant_name(p), name)) return p;
  }
  return env::Platform::Win32;
}

// "line {}, column {}" of a byte offset, both from 1; columns count the
// characters before it on its line.
std::string line_and_column(std::string_view text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: in "éx", offset
      // 2 is column 2, since "é" takes two bytes but one column.
      ++column;
    }
  }
  return fmt::format("line {}, column {}", line, column);
}

}  // namespace

BuildConfiguration evaluate_project_configuration(ProjectFileSystem& file_system, std::string_view project_path,
                                                  std::string configuration, std::string platform,
                                                  const env::EnvironmentMap& environment, ExpansionBudget* budget) {
  BuildConfiguration result;
  // Has to read `platform` before it is moved into the globals below. An unknown name gives Win32
  // here, while the `Platform` property keeps the text as passed.
  result.platform = platform_or_win32(platform);

  TextMap globals;
  // Copied, not moved, because `configuration` is needed again for the result's name.
  globals.emplace("Config", configuration);
  globals.emplace("Platform", std::move(platform));

  support::Result<std::string> text = file_system.read_to_string(project_path);
  // Declared outside the chain so that the offset found in the `else if` test is still available
  // for the message.
  std::optional<size_t> invalid;
  if (!text) {
    result.problem = text.error().message();
  } else if ((invalid = platform::fs::find_invalid_utf8(*text))) {
    result.problem = fmt::format("not UTF-8 text: a byte that is no UTF-8 at {}", line_and_column(*text, *invalid));
  } else {
    support::Result<XmlElement> doc = parse_xml_document(*text);
    if (doc) {
      EvaluationRequest request{std::string(project_path), file_system, std::move(globals), environment, budget};
      TextMap plain;
      extend_property_map(evaluate_project_properties(request, std::move(*doc)), plain);
      result.properties = collect_property_map(std::move(plain));
    } else {
      result.problem = doc.error().message();
    }
  }
  // The level is tested first to avoid building the property text for nothing. This also runs
  // after a failure, when the property list is empty.
  if (support::log::enabled(kConfigurationLog, support::log::Level::Debug))
    support::log::debug(kConfigurationLog, "{} {}", project_path, debug_form(result.properties, environment));
  result.name = wisp::WispText(configuration);
  return result;
}

}  // namespace korvex::msbuild
