/*
 * Presents loaded project data through the IDE's module, project and configuration interfaces. A
 * window adds editors to a module through THostModuleBase, which keeps track of the current one; a
 * project owns its data and the configurations built from it, and a group holds projects and
 * remembers the active one. Objects are handed out as shared pointers, so a caller can keep one
 * after its owner has let go of it. There is no locking, so calls that change a module or group
 * must not overlap with others.
 */
#pragma once
// The host's projects and project group as the IDE's interfaces, built from
// the files read by project_loader.h. A module's editors are set by the
// window that opens them (the host's Qt side), so nothing here needs Qt.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ide-host/project_loader.h"
#include "platform/ide/project.h"

namespace platform::ide_host {

// A module with the editors the window gave it.
template <class Interface>
class THostModuleBase : public Interface {
 public:
  explicit THostModuleBase(std::string file_name) : file_name_(std::move(file_name)) {}
  std::string FileName() const override { return file_name_; }
  int ModuleFileCount() const override { return static_cast<int>(editors_.size()); }
  std::shared_ptr<ide::IEditor> ModuleFileEditors(int index) const override {
    // at() throws std::out_of_range for a bad index; a negative one becomes a huge size_t and is
    // refused as well.
    return editors_.at(static_cast<size_t>(index));
  }
  std::shared_ptr<ide::IEditor> CurrentEditor() const override { return current_; }
  // Names are compared exactly here, case included. The search does not stop at the first match:
  // if several editors bear the name, they are all shown and the last becomes current. An unknown
  // name changes nothing.
  void ShowFilename(const std::string& file_name) override {
    for (const auto& e : editors_)
      if (e->FileName() == file_name) {
        // Set before Show(), so code that runs during the call already sees the new current
        // editor.
        current_ = e;
        e->Show();
      }
  }

  void AddEditor(std::shared_ptr<ide::IEditor> editor) {
    // The first editor added becomes current. This copy must come before the move below, which
    // leaves `editor` null.
    if (!current_) current_ = editor;
    editors_.push_back(std::move(editor));
  }
  void ClearEditors() {
    editors_.clear();
    // current_ shares ownership, so without the reset it would keep a removed editor alive and
    // still answer it.
    current_.reset();
  }

 protected:
  std::string file_name_;
  std::vector<std::shared_ptr<ide::IEditor>> editors_;
  // Null until the first editor is added, and afterwards one of editors_.
  std::shared_ptr<ide::IEditor> current_;
};

class THostModule final : public THostModuleBase<ide::IModule> {
 public:
  using THostModuleBase::THostModuleBase;
};

// A build configuration of a project file: the name, its platform children
// and no properties of its own (the host evaluates none).
class THostBuildConfiguration final : public ide::IBuildConfiguration {
 public:
  // An empty `platform` marks the configuration for all platforms, and a null `parent` marks the
  // base.
  THostBuildConfiguration(std::string name, std::string key, std::string platform,
                          std::shared_ptr<ide::IBuildConfiguration> parent)
      : name_(std::move(name)), key_(std::move(key)), platform_(std::move(platform)), parent_(std::move(parent)) {}
  std::string Name() const override { return name_; }
  std::string Key() const override { return key_; }
  std::string Platform() const override { return platform_; }
  std::shared_ptr<ide::IBuildConfiguration> Parent() const override { return parent_; }
  int PropertyCount() const override { return 0; }
  std::string Properties(int) const override { return {}; }
  std::string GetValue(const std::string& name) const override {
    // The question climbs from parent to parent. As no configuration of this class holds a value,
    // a chain made up of them ends at the base with "".
    return parent_ ? parent_->GetValue(name) : std::string();
  }
  std::shared_ptr<ide::IBuildConfiguration> PlatformConfiguration(const std::string& platform) const override;
  void AddPlatform(std::shared_ptr<ide::IBuildConfiguration> child) { platforms_.push_back(std::move(child)); }

 private:
  std::string name_;
  std::string key_;
  std::string platform_;
  std::shared_ptr<ide::IBuildConfiguration> parent_;
  std::vector<std::shared_ptr<ide::IBuildConfiguration>> platforms_;
};

class THostConfigurations final : public ide::IProjectOptionsConfigurations {
 public:
  explicit THostConfigurations(const THostProjectData& data);
  // front() is valid because the constructor puts the base in whatever the data holds.
  std::shared_ptr<ide::IBuildConfiguration> BaseConfiguration() const override { return all_.front(); }
  // The base is counted too: a project with two configurations answers 3, and its own start at
  // index 1.
  int ConfigurationCount() const override { return static_cast<int>(all_.size()); }
  std::shared_ptr<ide::IBuildConfiguration> Configurations(int index) const override {
    return all_.at(static_cast<size_t>(index));
  }
  // Null when the project's current configuration is not among those it lists, so callers must
  // check.
  std::shared_ptr<ide::IBuildConfiguration> ActiveConfiguration() const override { return active_; }
  std::string ActivePlatformName() const override { return platform_; }

 private:
  std::vector<std::shared_ptr<ide::IBuildConfiguration>> all_;
  std::shared_ptr<ide::IBuildConfiguration> active_;
  std::string platform_;
};

class THostProject final : public THostModuleBase<ide::IProject> {
 public:
  explicit THostProject(THostProjectData data);
  std::string Personality() const override { return "Delphi.Personality"; }
  std::string ProjectType() const override { return data_.ApplicationType; }
  std::string ApplicationType() const override { return data_.ApplicationType; }
  std::string FrameworkType() const override { return data_.FrameworkType; }
  std::string ProjectGuid() const override { return data_.Guid; }
  std::string CurrentConfiguration() const override { return data_.CurrentConfiguration; }
  std::string CurrentPlatform() const override { return data_.CurrentPlatform; }
  // The optional is filled even when the project lists no platform; the caller then gets an empty
  // list, not nullopt.
  std::optional<std::vector<std::string>> SupportedPlatforms() const override { return data_.Platforms; }
  std::shared_ptr<ide::IProjectOptionsConfigurations> Configurations() const override { return configurations_; }
  std::vector<ide::TModuleInfo> ModuleInfos() const override;
  std::string TargetName() const override { return data_.TargetName; }
  std::string OptionValue(const std::string& name) const override;
  // The reference is valid as long as the project lives.
  const THostProjectData& Data() const { return data_; }

 private:
  // Must stay declared before configurations_: members are initialised in this order, and the
  // configurations are built from data_.
  THostProjectData data_;
  std::shared_ptr<THostConfigurations> configurations_;
};

class THostProjectGroup final : public THostModuleBase<ide::IProjectGroup> {
 public:
  explicit THostProjectGroup(std::string file_name) : THostModuleBase(std::move(file_name)) {}
  int ProjectCount() const override { return static_cast<int>(projects_.size()); }
  std::shared_ptr<ide::IProject> Projects(int index) const override { return projects_.at(static_cast<size_t>(index)); }
  std::shared_ptr<ide::IProject> ActiveProject() const override { return active_; }
  std::shared_ptr<ide::IProject> FindProject(const std::string& file_name) const override;

  void AddProject(std::shared_ptr<THostProject> project) {
    // The first project added becomes active, and adding more does not change that; as with the
    // editors, the copy has to precede the move.
    if (!active_) active_ = project;
    projects_.push_back(std::move(project));
  }
  // projects_ is not searched, so pass a project that was added before. Null leaves the group
  // without an active project.
  void SetActive(std::shared_ptr<THostProject> project) { active_ = std::move(project); }
  const std::vector<std::shared_ptr<THostProject>>& HostProjects() const { return projects_; }

 private:
  // Held by the concrete type so that HostProjects() can give access to Data(), which the IDE's
  // interface does not offer here.
  std::vector<std::shared_ptr<THostProject>> projects_;
  std::shared_ptr<THostProject> active_;
};

// File names as the IDE compares them: ASCII case ignored.
bool HostSameFileName(std::string_view a, std::string_view b);

}  // namespace platform::ide_host
