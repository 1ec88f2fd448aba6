/*
 * Ties a notifier's lifetime to its registration index. Teardown goes through Destroyed, which
 * returns at once at index -1, and the base destructors log standard exceptions instead of letting
 * them out.
 */
#include "extension/tessel/notifiers.h"

#include <exception>

#include "extension/base/log.h"

namespace extension::tessel {

namespace {
constexpr std::string_view kNotifiersCategory = "Tessel.Notifiers";

template <class F>
void notifiers_quietly(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    base::LogError(kNotifiersCategory, e, "Unregistering a notifier failed");
  }
}
}  // namespace

TNotifierBase::~TNotifierBase() { notifiers_quietly([this] { Destroyed(); }); }

void TNotifierBase::Destroyed() {
  if (index_ == -1) return;
  // Resets the index on scope exit, so it becomes -1 even when Unregister throws, while Unregister
  // itself still reads the old value.
  struct Reset {
    int& index;
    ~Reset() { index = -1; }
  } reset{index_};
  Unregister();
}

TSourceEditorNotifierBase::~TSourceEditorNotifierBase() { notifiers_quietly([this] { Destroyed(); }); }

void TSourceEditorNotifierBase::Attach(std::shared_ptr<platform::ide::IEditorNotifier> self) {
  SetNotifierIndex(editor_->AddNotifier(std::move(self)));
  base::LogDebug(kNotifiersCategory, "Monitor Editor {}", editor_->FileName());
}

void TSourceEditorNotifierBase::Unregister() {
  // A repeated call finds the editor already moved away.
  if (!editor_) return;
  // Removing the IDE's hold may release this object: keep what is needed.
  auto editor = std::move(editor_);
  editor->RemoveNotifier(NotifierIndex());
}

}  // namespace extension::tessel
