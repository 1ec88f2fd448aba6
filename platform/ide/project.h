#pragma once
// The IDE's modules, projects and project group, with the projects' build
// configurations (each with its parent chain up to the base configuration
// and a child configuration per platform), and the module services that
// find and open modules.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ide/editor.h"

namespace platform::ide {

// A file open in the IDE with its editors (a unit's source and form, a
// project's main source, ...).
class IModule {
 public:
  virtual ~IModule() = default;
  virtual std::string FileName() const = 0;
  virtual int ModuleFileCount() const = 0;
  virtual std::shared_ptr<IEditor> ModuleFileEditors(int index) const = 0;
  // The editor shown last; null when none.
  virtual std::shared_ptr<IEditor> CurrentEditor() const = 0;
  // Shows the named file of the module in the editor.
  virtual void ShowFilename(const std::string& file_name) = 0;
};

class IBuildConfiguration {
 public:
  virtual ~IBuildConfiguration() = default;
  virtual std::string Name() const = 0;
  virtual std::string Key() const = 0;
  // The platform of a platform configuration; "" otherwise.
  virtual std::string Platform() const = 0;
  // Null for the base configuration.
  virtual std::shared_ptr<IBuildConfiguration> Parent() const = 0;
  // The configuration's own properties, in index order.
  virtual int PropertyCount() const = 0;
  virtual std::string Properties(int index) const = 0;
  // The value with inherited values: its own, else its parent's, ...
  virtual std::string GetValue(const std::string& name) const = 0;
  // The child configuration for a platform; null when there is none.
  virtual std::shared_ptr<IBuildConfiguration> PlatformConfiguration(const std::string& platform) const = 0;
};

class IProjectOptionsConfigurations {
 public:
  virtual ~IProjectOptionsConfigurations() = default;
  virtual std::shared_ptr<IBuildConfiguration> BaseConfiguration() const = 0;
  // Every configuration, the base one included, in the IDE's order.
  virtual int ConfigurationCount() const = 0;
  virtual std::shared_ptr<IBuildConfiguration> Configurations(int index) const = 0;
  // Null when there is none.
  virtual std::shared_ptr<IBuildConfiguration> ActiveConfiguration() const = 0;
  virtual std::string ActivePlatformName() const = 0;
};

// A unit of a project as the project lists it.
struct TModuleInfo {
  std::string FileName;
  std::string FormName;  // "" for a unit without a form
  bool operator==(const TModuleInfo&) const = default;
};

class IProject : public IModule {
 public:
  virtual std::string Personality() const = 0;
  virtual std::string ProjectType() const = 0;
  virtual std::string ApplicationType() const = 0;
  virtual std::string FrameworkType() const = 0;
  // With braces: "{...}".
  virtual std::string ProjectGuid() const = 0;
  virtual std::string CurrentConfiguration() const = 0;
  virtual std::string CurrentPlatform() const = 0;
  // None when the project offers no platform information.
  virtual std::optional<std::vector<std::string>> SupportedPlatforms() const = 0;
  // Null when the project's options offer no build configurations.
  virtual std::shared_ptr<IProjectOptionsConfigurations> Configurations() const = 0;
  virtual std::vector<TModuleInfo> ModuleInfos() const = 0;
  // The project options' output file name; "" when the IDE cannot tell.
  virtual std::string TargetName() const { return {}; }
  // A project option's value as text (a Boolean as "True" or "False"); ""
  // when the option is not set.
  virtual std::string OptionValue(const std::string& name) const {
    (void)name;
    return {};
  }
};

class IProjectGroup : public IModule {
 public:
  virtual int ProjectCount() const = 0;
  virtual std::shared_ptr<IProject> Projects(int index) const = 0;
  // Null when the group has no active project.
  virtual std::shared_ptr<IProject> ActiveProject() const = 0;
  // The group's own lookup by file name; null when none.
  virtual std::shared_ptr<IProject> FindProject(const std::string& file_name) const = 0;
};

// A package installed in the IDE.
struct TInstalledPackage {
  std::string FileName;
  bool DesignTime = false;
  bool operator==(const TInstalledPackage&) const = default;
};

class IPackageServices {
 public:
  virtual ~IPackageServices() = default;
  virtual int PackageCount() const = 0;
  virtual TInstalledPackage Packages(int index) const = 0;
};

class IModuleServices {
 public:
  virtual ~IModuleServices() = default;
  // Null when no project group is open.
  virtual std::shared_ptr<IProjectGroup> MainProjectGroup() const = 0;
  virtual std::shared_ptr<IModule> CurrentModule() const = 0;
  virtual int ModuleCount() const = 0;
  virtual std::shared_ptr<IModule> Modules(int index) const = 0;
  // The open module of the file; null when it is not open.
  virtual std::shared_ptr<IModule> FindModule(const std::string& file_name) const = 0;
  // Opens the file; a file that cannot be opened raises.
  virtual std::shared_ptr<IModule> OpenModule(const std::string& file_name) = 0;
};

}  // namespace platform::ide
