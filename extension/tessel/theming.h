#pragma once
// The theming service: follows the IDE's theme, applies it to the
// extension's registered forms when the user switches it (a freed form
// leaves the set on its own) and tells subscribers. Without IDE theming
// services every operation falls back and none fails. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extension/base/component.h"
#include "extension/tessel/disposing.h"
#include "platform/ide/services.h"

namespace extension::tessel {

class IThemingService;

// A form that themes itself.
class IThemedForm {
 public:
  virtual ~IThemedForm() = default;
  virtual void ApplyTheme(IThemingService& service) = 0;
};

class IThemingService {
 public:
  virtual ~IThemingService() = default;
  virtual platform::ide::TStyleServices GetStyleServices() const = 0;
  virtual std::string GetActiveThemeName() const = 0;
  virtual bool GetIsThemingEnabled() const = 0;
  virtual bool GetIsLightTheme() const = 0;
  // Registers a form once and themes it; a registered form is left alone.
  virtual void RegisterForm(platform::ide::TCustomForm& form) = 0;
  virtual void ApplyTheme(base::TComponent& component) = 0;
  // The disposable ends the subscription.
  virtual IDisposablePtr OnChanged(TNotifyEvent handler) = 0;
};

class TThemingService final : public IThemingService, public std::enable_shared_from_this<TThemingService> {
 public:
  explicit TThemingService(platform::ide::IIdeServices& ide);
  ~TThemingService() override;
  TThemingService(const TThemingService&) = delete;
  TThemingService& operator=(const TThemingService&) = delete;

  platform::ide::TStyleServices GetStyleServices() const override;
  std::string GetActiveThemeName() const override;
  bool GetIsThemingEnabled() const override;
  bool GetIsLightTheme() const override;
  void RegisterForm(platform::ide::TCustomForm& form) override;
  void ApplyTheme(base::TComponent& component) override;
  IDisposablePtr OnChanged(TNotifyEvent handler) override;

  // The IDE switched its theme: the handlers in subscription order, then
  // every registered form.
  void ThemeChanged();
  size_t FormCount() const { return forms_.size(); }

 private:
  friend std::shared_ptr<IThemingService> CreateThemingService(platform::ide::IIdeServices& ide);
  class Notifier;
  void ApplyFormTheme(platform::ide::TCustomForm& form);
  void Listen();

  platform::ide::IIdeServices& ide_;
  std::vector<platform::ide::TCustomForm*> forms_;  // in registration order
  base::TComponentNotificationHelper free_watch_;
  int notifier_index_ = -1;
  std::vector<std::pair<int, TNotifyEvent>> handlers_;
  int next_handler_ = 1;
};

std::shared_ptr<IThemingService> CreateThemingService(platform::ide::IIdeServices& ide);

// Light when the window colour (the style's when it is enabled, else the
// system's) has 3·R + 4·G + B of at least 1024.
bool IsLightStyle(const platform::ide::TStyleServices& style);
// The IDE theme's style when the IDE themes, else the system's.
platform::ide::TStyleServices StyleServicesForControl(platform::ide::IIdeServices& ide);

}  // namespace extension::tessel
