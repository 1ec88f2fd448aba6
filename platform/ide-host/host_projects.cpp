/*
 * Turns loaded project data into a tree of build configurations and answers lookups by platform,
 * option and file name. A base configuration is made first and becomes the parent of the named
 * ones, and they and the base get one child for each platform. Lookups that find nothing answer
 * null or an empty string and do not throw.
 */
#include "platform/ide-host/host_projects.h"

#include <map>

namespace platform::ide_host {

bool HostSameFileName(std::string_view a, std::string_view b) {
  // Sizes are compared in bytes, and letters outside ASCII must match exactly.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::shared_ptr<ide::IBuildConfiguration> THostBuildConfiguration::PlatformConfiguration(
    const std::string& platform) const {
  for (const auto& p : platforms_)
    if (p->Platform() == platform) return p;
  return nullptr;
}

THostConfigurations::THostConfigurations(const THostProjectData& data) : platform_(data.CurrentPlatform) {
  auto base = std::make_shared<THostBuildConfiguration>("Base", "Base", "", nullptr);
  // The base has to go in first, because BaseConfiguration() answers the front of this list.
  all_.push_back(base);
  for (const auto& platform : data.Platforms)
    base->AddPlatform(std::make_shared<THostBuildConfiguration>("Base", "Base", platform, base));
  for (size_t i = 0; i < data.Configurations.size(); ++i) {
    const std::string& name = data.Configurations[i];
    // Keys count from 1, so the configuration at index 0 gets "Cfg_1".
    auto config = std::make_shared<THostBuildConfiguration>(name, "Cfg_" + std::to_string(i + 1), "", base);
    for (const auto& platform : data.Platforms)
      config->AddPlatform(std::make_shared<THostBuildConfiguration>(name, "Cfg_" + std::to_string(i + 1), platform, config));
    all_.push_back(config);
    // If no configuration bears the current name, active_ stays null.
    if (name == data.CurrentConfiguration) active_ = config;
  }
}

// The base class copies FileName before `data` is moved from, and the configurations are built
// from the member data_, not from the emptied parameter.
THostProject::THostProject(THostProjectData data)
    : THostModuleBase(data.FileName), data_(std::move(data)),
      configurations_(std::make_shared<THostConfigurations>(data_)) {}

std::vector<ide::TModuleInfo> THostProject::ModuleInfos() const {
  std::vector<ide::TModuleInfo> infos;
  for (const auto& f : data_.Files) infos.push_back({f.FileName, f.FormName});
  return infos;
}

std::string THostProject::OptionValue(const std::string& name) const {
  // The IDE's option names that the project file stores under another one.
  static const std::map<std::string, std::string, std::less<>> kStoredAs = {{"RuntimeOnly", "RuntimeOnlyPackage"},
                                                                           {"DesignOnly", "DesignOnlyPackage"}};
  auto stored = kStoredAs.find(name);
  auto it = data_.Options.find(stored == kStoredAs.end() ? name : stored->second);
  // An absent option and one set to "" look the same to the caller.
  return it == data_.Options.end() ? std::string() : it->second;
}

std::shared_ptr<ide::IProject> THostProjectGroup::FindProject(const std::string& file_name) const {
  for (const auto& p : projects_)
    if (HostSameFileName(p->FileName(), file_name)) return p;
  return nullptr;
}

}  // namespace platform::ide_host
