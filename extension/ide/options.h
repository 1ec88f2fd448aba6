#pragma once
// The user's options (log level, seven command shortcuts, update
// behaviour), read from Settings.ini once and written back whole after
// every change, with change handlers per section. Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "extension/base/log.h"
#include "extension/ide/update_options.h"
#include "extension/tessel/disposing.h"
#include "platform/ide/types.h"

namespace extension::ide {

enum class TOptionSection : uint8_t { osLog = 0, osShortcuts = 1, osUpdate = 2 };

struct TShortcutOptions {
  platform::ide::TShortCut DocLens = 0;
  platform::ide::TShortCut DocNavigator = 0;
  platform::ide::TShortCut BuildDoc = 0;
  platform::ide::TShortCut CheckDoc = 0;
  platform::ide::TShortCut FormatDoc = 0;
  platform::ide::TShortCut FoldDoc = 0;
  platform::ide::TShortCut UnfoldDoc = 0;
  bool operator==(const TShortcutOptions&) const = default;
};

struct TLumenarOptions {
  base::TLogLevel LogLevel = base::TLogLevel::Off;
  TShortcutOptions Shortcuts;
  TUpdateOptions UpdateOptions;
};

class IOptionsProvider {
 public:
  virtual ~IOptionsProvider() = default;
  // Owned by the provider.
  virtual const TLumenarOptions& GetOptions() const = 0;
  // A value equal to the current one changes nothing; another is stored,
  // the settings file is written and the section's handlers are called.
  // Writing raises (the value stays, no handler runs).
  virtual void SetShortcuts(const TShortcutOptions& shortcuts) = 0;
  virtual void SetUpdateOptions(const TUpdateOptions& options) = 0;
  virtual void SetLogLevel(base::TLogLevel level) = 0;
  // Handlers run in registration order with the provider as sender; the
  // disposable removes the handler.
  virtual tessel::IDisposablePtr OnChanged(TOptionSection section, tessel::TNotifyEvent handler) = 0;
};

class TLumenarOptionsProvider final : public IOptionsProvider,
                                      public std::enable_shared_from_this<TLumenarOptionsProvider> {
 public:
  // Defaults, then the file's values when it exists. A file that cannot be
  // read (or is larger than the INI cap) leaves the defaults and is logged.
  explicit TLumenarOptionsProvider(std::string file_name);

  const TLumenarOptions& GetOptions() const override { return options_; }
  void SetShortcuts(const TShortcutOptions& shortcuts) override;
  void SetUpdateOptions(const TUpdateOptions& options) override;
  void SetLogLevel(base::TLogLevel level) override;
  tessel::IDisposablePtr OnChanged(TOptionSection section, tessel::TNotifyEvent handler) override;

  const std::string& FileName() const { return file_name_; }

 private:
  void Load();
  // Creates the folder (EInOutError "Cannot access or create the path:
  // \"%s\""), reads the file's image (keeping its other lines), writes all
  // options into it and replaces the file; EInOutError on failure.
  void Save();
  void Notify(TOptionSection section);

  std::string file_name_;
  TLumenarOptions options_;
  std::map<TOptionSection, std::vector<std::pair<int, tessel::TNotifyEvent>>> listeners_;
  int next_listener_ = 1;
};

// The Settings.ini key of each shortcut, in TShortcutOptions order.
inline constexpr std::array<const char*, 7> kShortcutKeys = {"DocLens",   "DocNavigator", "BuildDoc", "CheckDoc",
                                                             "FormatDoc", "FoldDoc",      "UnfoldDoc"};

}  // namespace extension::ide
