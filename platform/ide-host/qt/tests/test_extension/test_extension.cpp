// A small extension library for the host's tests: it puts a menu before
// Tools, shows the environment it was handed in a message group of its own,
// and takes both away when the host releases it. It links nothing: what it
// uses of the IDE's vocabulary comes from the host.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "platform/ide/services.h"
#include "platform/ide/wizard_entry.h"

namespace {

std::string& host_test_env() {
  static std::string text;
  return text;
}

// HOST_TEST_RECORD=<file> in the environment block: what the library was
// handed and whether it started go to that file, for a test of the program.
void host_test_record(const std::string& line) {
  const std::string key = "HOST_TEST_RECORD=";
  const size_t at = host_test_env().find(key);
  if (at == std::string::npos) return;
  const size_t end = host_test_env().find('\n', at);
  const std::string file = host_test_env().substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
  std::ofstream(file, std::ios::app) << line << "\n";
}

class HostTestMessage final : public platform::ide::ICustomMessage {
 public:
  explicit HostTestMessage(std::string text) : text_(std::move(text)) {}
  std::string GetFileName() const override { return {}; }
  int GetLineNumber() const override { return 0; }
  int GetColumnNumber() const override { return 0; }
  std::string GetLineText() const override { return text_; }
  int GetChildCount() const override { return 0; }
  std::shared_ptr<platform::ide::ICustomMessage> GetChild(int) const override { return nullptr; }

 private:
  std::string text_;
};

class HostTestWizard final : public platform::ide::IWizard {
 public:
  explicit HostTestWizard(platform::ide::IIdeServices& ide) : ide_(ide) {
    menu_ = std::make_shared<platform::ide::TMenuItem>("TestExtensionMenu", "Test&Ext");
    auto action = std::make_shared<platform::ide::TAction>();
    action->Name = "actTestHello";
    action->Caption = "Hello";
    action->OnExecute = [this](platform::ide::TAction&) { ++hello_count_; };
    auto item = std::make_shared<platform::ide::TMenuItem>("TestHelloItem");
    item->Action = action;
    menu_->Add(item);
    auto root = ide_.MainWindowServices()->MainMenu();
    int tools = root->Count();
    for (int i = 0; i < root->Count(); ++i)
      if (root->Items(i)->Name == "ToolsMenu") tools = i;
    root->Insert(tools, menu_);
    auto* messages = ide_.MessageServices();
    group_ = messages->AddMessageGroup("TestExt");
    messages->AddCustomMessage(std::make_shared<HostTestMessage>(host_test_env()), group_);
  }
  ~HostTestWizard() override {
    if (auto* parent = menu_->Parent()) parent->Remove(menu_.get());
    ide_.MessageServices()->RemoveMessageGroup(group_);
  }
  std::string GetIDString() const override { return "Lumenar.HostTest"; }
  std::string GetName() const override { return "Host test"; }
  uint8_t GetState() const override { return platform::ide::wsEnabled; }
  void Execute() override {}

 private:
  platform::ide::IIdeServices& ide_;
  std::shared_ptr<platform::ide::TMenuItem> menu_;
  int group_ = 0;
  int hello_count_ = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t InitLumenarEnvVars(const char* data, int32_t length) {
  if (data == nullptr || length == 0) return 0;
  if (length < 0) return -1;
  host_test_env().assign(data, static_cast<size_t>(length));
  while (!host_test_env().empty() && host_test_env().back() == '\n') host_test_env().pop_back();
  host_test_record(host_test_env());
  return 0;
}

extern "C" __attribute__((visibility("default"))) bool INITWIZARD0001(
    platform::ide::IIdeServices* services, platform::ide::TWizardRegisterProc register_proc,
    platform::ide::TWizardTerminateProc* terminate) {
  (void)terminate;
  if (services == nullptr || register_proc == nullptr) return false;
  const bool registered = register_proc(std::make_shared<HostTestWizard>(*services));
  host_test_record(registered ? "started" : "refused");
  return registered;
}
