#pragma once
// Where the caret of the IDE's active code editor is (file, buffer version,
// line and character), and a change event whenever another edit view
// becomes active, the active view's buffer is modified, or the active edit
// control's caret moves to another line or column. The IDE is watched only
// while somebody listens. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extension/jsonrpc/protocol_types.h"
#include "extension/tessel/disposing.h"
#include "platform/ide/services.h"

namespace extension::tessel {

struct TDocumentPosition {
  std::string FileName;
  int64_t Version = 0;          // the buffer's last change, Unix seconds
  jsonrpc::TPosition Position;  // 1-based line, 0-based byte index in the line

  // "%s:%d:%d": file, line, character.
  std::string ToString() const;
  // File names without regard to case, versions and positions exactly.
  bool Equals(const TDocumentPosition& other) const;
};

class IActiveEditorProvider {
 public:
  virtual ~IActiveEditorProvider() = default;
  // The caret of the topmost edit view; none without one. EIntfCastError
  // without IDE editor services.
  virtual std::optional<TDocumentPosition> GetActivePosition() = 0;
  // Calls the handler once at once, then on every change; the disposable
  // ends the subscription.
  virtual IDisposablePtr OnChanged(TNotifyEvent handler) = 0;
};

class TActiveEditorProvider final : public IActiveEditorProvider,
                                    public std::enable_shared_from_this<TActiveEditorProvider> {
 public:
  explicit TActiveEditorProvider(platform::ide::IIdeServices& ide) : ide_(ide) {}
  ~TActiveEditorProvider() override;
  TActiveEditorProvider(const TActiveEditorProvider&) = delete;
  TActiveEditorProvider& operator=(const TActiveEditorProvider&) = delete;

  std::optional<TDocumentPosition> GetActivePosition() override;
  IDisposablePtr OnChanged(TNotifyEvent handler) override;
  void NotifyListeners();
  TDocumentPosition CreateDocumentPosition(const std::shared_ptr<platform::ide::IEditView>& view) const;

  // Whether the IDE is watched (somebody listens).
  bool Monitoring() const { return registration_ != EmptyDisposable(); }

 private:
  platform::ide::IIdeServices& ide_;
  std::vector<std::pair<int, TNotifyEvent>> listeners_;
  int next_listener_ = 1;
  IDisposablePtr registration_ = EmptyDisposable();
};

}  // namespace extension::tessel
