#pragma once
// Base classes of the kit's IDE notifiers. A notifier registered with an
// IDE object keeps its index there and unregisters itself exactly once: when
// the IDE reports Destroyed, or when it is destroyed itself. C++ calls no
// override from a base destructor, so a class that overrides Unregister
// calls Destroyed in its own destructor.

#include <memory>
#include <utility>

#include "platform/ide/editor.h"

namespace extension::tessel {

class TNotifierBase : public virtual platform::ide::INotifier {
 public:
  TNotifierBase() = default;
  ~TNotifierBase() override;
  TNotifierBase(const TNotifierBase&) = delete;
  TNotifierBase& operator=(const TNotifierBase&) = delete;

  // Removes the notifier from the IDE object it is registered with.
  virtual void Unregister() {}
  // When registered: Unregister, then the index becomes -1 (also when
  // Unregister raises, which is passed on).
  void Destroyed() override;

  int NotifierIndex() const { return index_; }

 protected:
  void SetNotifierIndex(int index) { index_ = index; }

 private:
  int index_ = -1;
};

// Watches one source editor. Made through Create, which registers the new
// notifier with the editor.
class TSourceEditorNotifierBase : public TNotifierBase, public platform::ide::IEditorNotifier {
 public:
  explicit TSourceEditorNotifierBase(std::shared_ptr<platform::ide::ISourceEditor> editor)
      : editor_(std::move(editor)) {}
  ~TSourceEditorNotifierBase() override;

  // make_shared<T>(editor, args...), registered with the editor; logs
  // "Monitor Editor %s".
  template <class T, class... A>
  static std::shared_ptr<T> Create(std::shared_ptr<platform::ide::ISourceEditor> editor, A&&... args) {
    auto notifier = std::make_shared<T>(editor, std::forward<A>(args)...);
    notifier->Attach(notifier);
    return notifier;
  }

  // Removes the notifier from its editor and lets the editor go.
  void Unregister() override;
  void Destroyed() override { TNotifierBase::Destroyed(); }

  const std::shared_ptr<platform::ide::ISourceEditor>& Editor() const { return editor_; }

 private:
  void Attach(std::shared_ptr<platform::ide::IEditorNotifier> self);
  std::shared_ptr<platform::ide::ISourceEditor> editor_;
};

}  // namespace extension::tessel
