#pragma once
// A small component base for the notification relay: components that ask
// for free notification of each other learn when the other is destroyed.
// Main thread only, as the components it stands for.

#include <cstdint>
#include <functional>
#include <vector>

namespace extension::base {

enum class TOperation : uint8_t { opInsert, opRemove };

class TComponent {
 public:
  TComponent() = default;
  // Sends Notification(this, opRemove) to every component linked with this
  // one, and unlinks them.
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Links the two components: whichever is destroyed first notifies the
  // other. Linking twice links once.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

 protected:
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  void Unlink(TComponent* component);
  std::vector<TComponent*> free_notifies_;
};

// Lets an object that is not a component learn when components it watches
// are destroyed: it adds this helper to their free notifications.
class TComponentNotificationHelper : public TComponent {
 public:
  std::function<void(TComponent* component, TOperation operation)> OnNotification;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
};

}  // namespace extension::base
