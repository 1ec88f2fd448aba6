/*
 * Keeps registered forms in the IDE's current theme and passes theme switches on to subscribers.
 * The factory creates the service and then hooks a notifier into the IDE; on a switch that
 * notifier calls ThemeChanged, which runs the handlers first and themes the forms after them.
 * RegisterForm themes a form at once and watches it, so that its removal takes the raw pointer out
 * of the list. Style queries ask the IDE on each call; no style is cached.
 */
#include "extension/tessel/theming.h"

#include <algorithm>
#include <typeindex>

namespace extension::tessel {

namespace pide = platform::ide;

// Holds the service weakly, so that the IDE's share of the notifier does not keep the service
// alive. The lock keeps it alive while ThemeChanged runs.
class TThemingService::Notifier final : public pide::IThemingNotifier {
 public:
  explicit Notifier(std::weak_ptr<TThemingService> service) : service_(std::move(service)) {}
  void ChangedTheme() override {
    if (auto service = service_.lock()) service->ThemeChanged();
  }

 private:
  std::weak_ptr<TThemingService> service_;
};

TThemingService::TThemingService(pide::IIdeServices& ide) : ide_(ide) {
  free_watch_.OnNotification = [this](base::TComponent* component, base::TOperation operation) {
    if (operation != base::TOperation::opRemove) return;
    forms_.erase(std::remove(forms_.begin(), forms_.end(), component), forms_.end());
  };
}

TThemingService::~TThemingService() {
  // -1 means that Listen found no theming services, so there is no registration to take back.
  if (notifier_index_ != -1) {
    if (auto* theming = ide_.ThemingServices()) theming->RemoveNotifier(notifier_index_);
  }
  for (auto* form : forms_) free_watch_.RemoveFreeNotification(form);
}

// Cannot run in the constructor: weak_from_this is empty until make_shared has finished, and the
// notifier would never reach the service.
void TThemingService::Listen() {
  if (auto* theming = ide_.ThemingServices()) {
    notifier_index_ = theming->AddNotifier(std::make_shared<Notifier>(weak_from_this()));
  }
}

std::shared_ptr<IThemingService> CreateThemingService(pide::IIdeServices& ide) {
  auto service = std::make_shared<TThemingService>(ide);
  service->Listen();
  return service;
}

pide::TStyleServices TThemingService::GetStyleServices() const {
  if (auto* theming = ide_.ThemingServices()) return theming->StyleServices();
  return ide_.SystemStyleServices();
}

std::string TThemingService::GetActiveThemeName() const {
  auto* theming = ide_.ThemingServices();
  return theming ? theming->ActiveTheme() : std::string();
}

bool TThemingService::GetIsThemingEnabled() const {
  auto* theming = ide_.ThemingServices();
  return theming != nullptr && theming->IsThemingEnabled();
}

bool TThemingService::GetIsLightTheme() const { return IsLightStyle(GetStyleServices()); }

void TThemingService::RegisterForm(pide::TCustomForm& form) {
  if (std::find(forms_.begin(), forms_.end(), &form) != forms_.end()) return;
  forms_.push_back(&form);
  free_watch_.FreeNotification(&form);
  ApplyFormTheme(form);
}

void TThemingService::ApplyTheme(base::TComponent& component) {
  if (auto* theming = ide_.ThemingServices()) theming->ApplyTheme(component);
}

IDisposablePtr TThemingService::OnChanged(TNotifyEvent handler) {
  const int id = next_handler_++;
  handlers_.emplace_back(id, std::move(handler));
  std::weak_ptr<TThemingService> self = weak_from_this();
  // Finds the entry by id, since positions in the vector shift when other subscriptions end. The
  // weak pointer lets the disposable outlive the service.
  return MakeDisposable([self, id] {
    if (auto service = self.lock()) {
      auto& handlers = service->handlers_;
      handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [id](const auto& h) { return h.first == id; }),
                     handlers.end());
    }
  });
}

void TThemingService::ApplyFormTheme(pide::TCustomForm& form) {
  auto* theming = ide_.ThemingServices();
  if (theming == nullptr) return;
  theming->RegisterFormClass(std::type_index(typeid(form)));
  if (auto* themed = dynamic_cast<IThemedForm*>(&form)) {
    themed->ApplyTheme(*this);
  } else {
    ApplyTheme(form);
  }
}

void TThemingService::ThemeChanged() {
  // A handler may end other subscriptions: each is looked up before its call.
  std::vector<int> ids;
  // Handlers added during the round are not in this list and first run at the next switch.
  for (const auto& entry : handlers_) ids.push_back(entry.first);
  for (const int id : ids) {
    const auto found = std::find_if(handlers_.begin(), handlers_.end(), [id](const auto& h) { return h.first == id; });
    if (found == handlers_.end() || !found->second) continue;
    // Called through a copy: a handler that ends its own subscription erases its entry, which
    // would destroy the function while it runs.
    const TNotifyEvent handler = found->second;
    handler(this);
  }
  // A handler or a theme may free forms: each is looked up again.
  const auto forms = forms_;
  for (auto* form : forms) {
    if (std::find(forms_.begin(), forms_.end(), form) != forms_.end()) ApplyFormTheme(*form);
  }
}

bool IsLightStyle(const pide::TStyleServices& style) {
  const pide::TRgb c = style.Enabled ? style.WindowColor : style.SystemWindowColor;
  // The weights add up to 8: a grey of 128 gives 1024 and is light, one of 127 gives 1016 and is
  // dark. Full green alone gives 1020 and is dark.
  return 3 * c.R + 4 * c.G + c.B >= 1024;
}

pide::TStyleServices StyleServicesForControl(pide::IIdeServices& ide) {
  auto* theming = ide.ThemingServices();
  if (theming != nullptr && theming->IsThemingEnabled()) return theming->StyleServices();
  return ide.SystemStyleServices();
}

}  // namespace extension::tessel
