/*
 * Builds an installation's environment variables from three sources of rising precedence:
 * environment.proj, the output of "set" after rsvars.bat, and the registry's overrides. Each
 * source replaces values of the ones before it in a single map, and overrides are expanded against
 * what the map holds by then. An unusable environment.proj only logs a warning, while failing to
 * run the batch file or to open the overrides key ends the load with an error.
 */
#include "korvex/env/load_environment.h"

#include <fmt/format.h>

#include "support/winpath/winpath.h"

#include "platform/process/command.h"
#include "platform/process/environment.h"
#include "platform/fs/linux_file_system.h"
#include "support/log/log.h"
#include "support/xml/reader.h"

namespace korvex::env {
namespace {

constexpr std::string_view kLogTarget = "korvex_env::environment";

std::string_view trim_xml_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A value longer than Windows lets a variable hold is left out, with a
// warning naming the variable and where it came from.
void insert_capped(EnvironmentMap& map, std::string_view name, std::string_view value, std::string_view source) {
  // A value of exactly 32767 characters still passes. When one is left out, a value already stored
  // under that name stays.
  if (count_chars(value) > kMaxVariableChars) {
    support::log::warn(kLogTarget, "Environment variable {} from {} is longer than {} characters; left out", name,
                       source, kMaxVariableChars);
    return;
  }
  map.insert(name, value);
}

// Delphi2007 must be tested first, since it also lies below Delphi2010 and would otherwise get
// "CodeGear". Delphi2005 and Delphi2006 would get a different vendor here than from vendor_key,
// but load_environment rejects them before calling this.
std::string_view vendor_folder(CompilerVersion v) {
  if (index_of(v) == index_of(CompilerVersion::Delphi2007)) return "Borland";
  if (index_of(v) <= index_of(CompilerVersion::Delphi2010)) return "CodeGear";
  return "Embarcadero";
}

}  // namespace

support::Result<EnvironmentMap> read_environment_proj(std::string_view xml) {
  support::xml::Options options;
  options.resolve_text_references = true;
  support::xml::Reader reader(xml, options);
  EnvironmentMap map;
  // Text belongs to the element opened last. In <PropertyGroup><BDS>C:\X</BDS></PropertyGroup> the
  // name is first PropertyGroup, then BDS, which receives the value. The end tag clears the flag,
  // so text after a closed child is not credited to its parent.
  std::string current;
  bool has_current = false;
  while (true) {
    auto event = reader.next();
    if (!event) return support::Error(fmt::format("Failed to parse the environment.proj. {}", event.error().message()));
    switch (event->kind) {
      case support::xml::EventKind::StartElement:
        if (event->name != "Project" && event->name != "ProjectGroup") {
          current = std::string(event->name);
          has_current = true;
        }
        break;
      case support::xml::EventKind::EndElement:
        has_current = false;
        break;
      case support::xml::EventKind::Text: {
        std::string_view text = trim_xml_space(event->text);
        if (has_current && !text.empty()) insert_capped(map, current, text, "environment.proj");
        break;
      }
      case support::xml::EventKind::EndOfInput:
        return map;
      default:
        break;
    }
  }
}

// Expects one NAME=value per line, ended by LF or CRLF; the last line may lack its ending.
EnvironmentMap parse_set_output(std::string_view output) {
  EnvironmentMap map;
  size_t start = 0;
  while (start < output.size()) {
    size_t nl = output.find('\n', start);
    std::string_view line = output.substr(start, nl == std::string_view::npos ? nl : nl - start);
    start = nl == std::string_view::npos ? output.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t eq = line.find('=');
    // Lines without "=", such as messages the batch file prints, are skipped. Splitting at the
    // first "=" keeps later ones in the value: "A=b=c" gives A the value "b=c".
    if (eq == std::string_view::npos) continue;
    insert_capped(map, line.substr(0, eq), line.substr(eq + 1), "rsvars.bat");
  }
  return map;
}

// Returns the values unexpanded and in the order the registry lists them, because load_environment
// expands each one against the map as it stands at that moment. Values that are not readable text
// are skipped; only a failure to open or list the key is an error.
reg::RegResult<std::vector<std::pair<std::string, std::string>>> read_environment_overrides(
    const InstallationKey& key) {
  auto sub = key.key.open("Environment Variables", reg::Access::Read);
  if (!sub) return sub.error();
  auto values = sub->values();
  if (!values) return values.error();
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& v : *values) {
    if (!reg::is_string_type(v.value.type)) continue;
    auto text = reg::value_text(v.value);
    if (!text) continue;
    out.emplace_back(std::move(v.name), std::move(*text));
  }
  return out;
}

support::Result<EnvironmentMap> load_environment(const InstallationKey& key) {
  auto product = bds_version(key.version);
  // Delphi7 has no product number and stops here; Delphi2005 and Delphi2006 have one and are
  // stopped by the next test.
  if (!product) return support::Error("BDSVersion is required.");
  if (index_of(key.version) < index_of(CompilerVersion::Delphi2007))
    return support::Error("Delphi 2007 or higher is supported.");

  auto appdata = platform::process::appdata_dir();
  if (!appdata) return std::move(appdata).error();
  // For Delphi12 this ends in "Embarcadero/BDS/23.0/environment.proj".
  std::string proj_path =
      fmt::format("{}/{}/BDS/{}.0/environment.proj", *appdata, vendor_folder(key.version), *product);
  EnvironmentMap map;
  {
    auto text = platform::fs::LinuxFileSystem().read_utf8(proj_path);
    // A read failure and a parse failure end up in the same result, so either gives one warning
    // and leaves the map empty.
    auto parsed = text ? read_environment_proj(*text) : support::Result<EnvironmentMap>(std::move(text).error());
    if (parsed) {
      map = std::move(*parsed);
    } else {
      support::log::warn(kLogTarget, "Failed to read environment.proj: {}", parsed.error().message());
    }
  }

  auto root = read_root_dir(key);
  if (!root) return root.error().to_error();

  const std::string batch = support::winpath::join(support::winpath::join(*root, "bin"), "rsvars.bat");
  // With /C, cmd.exe strips the outermost pair of quotes, and the inner pair keeps a batch path
  // with spaces together. The command line must therefore reach it verbatim. Running "set" in the
  // same shell makes it print the variables the batch file has just set, and "&&" runs it only if
  // the batch file succeeded.
  const std::string arguments = fmt::format("/C \"\"{}\" && set\"", batch);
  auto run = platform::process::run_verbatim("cmd.exe", arguments);
  if (!run) return std::move(run).error();
  if (run->exit_code != 0) {
    support::Error failed(fmt::format("Failed to execute the cmd. cmd.exe {}", arguments));
    std::string_view detail = trim_xml_space(run->stderr_bytes);
    // The program's own message is attached as the cause only when it is not blank and is valid
    // UTF-8.
    if (!detail.empty() && !platform::fs::find_invalid_utf8(detail))
      failed = support::Error::with_cause(failed.message(), support::Error(std::string(detail)));
    return failed;
  }
  if (platform::fs::find_invalid_utf8(run->stdout_bytes)) return support::Error("Failed to convert the output to UTF-8.");

  // The length limit was already applied while parsing, so a plain insert is enough.
  for (const auto& entry : parse_set_output(run->stdout_bytes)) map.insert(entry.key, entry.value);

  auto overrides = read_environment_overrides(key);
  if (!overrides) return overrides.error().to_error();
  // The order counts, since an override sees the results of those before it. With PATH holding
  // "C:\a", an override of PATH to "$(PATH);C:\b" stores "C:\a;C:\b".
  for (auto& [name, value] : *overrides) {
    // An override may use itself: one that doubles its value on every
    // reading would grow without end.
    std::optional<std::string> expanded = expand_variables_bounded(std::move(value), map, kMaxVariableChars);
    if (!expanded) {
      support::log::warn(kLogTarget,
                         "Environment variable {} of the registry's overrides would be longer than {} characters "
                         "once expanded; left out",
                         name, kMaxVariableChars);
      // The variable keeps the value it had from an earlier source, if there was one.
      continue;
    }
    map.insert(name, *expanded);
  }
  return map;
}

}  // namespace korvex::env
