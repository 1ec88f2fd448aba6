#pragma once
// The extension's browser control on the web engine: one page file of its
// own with a bridge object as window.external, script runs and page queries
// that wait a bounded time, HTML pasting as one editing step, selection
// queries, blocked browser keys and the control's own popup menu. Other
// navigations never load in the view: they go to the system's handler.

#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEngineView>
#include <functional>
#include <optional>

#include "extension/base/exceptions.h"

class QMenu;
class QWebChannel;

namespace extension::qt {

// A page query that did not end within its time.
class EPageTimeout : public base::Exception {
 public:
  using base::Exception::Exception;
  const char* ClassName() const noexcept override { return "EPageTimeout"; }
};

// What the page reaches through window.external. Unset handlers do nothing.
class TPageExternal : public QObject {
  Q_OBJECT
 public:
  explicit TPageExternal(QObject* parent = nullptr) : QObject(parent) {}
  std::function<void()> OnMarkAsModified;
  std::function<void(const QString&)> OnNavigate;
  std::function<void(const QString&)> OnNotifyMemberModified;
  // A handler's failure stops at the slot (it never crosses the event
  // loop) and is handed here: the host's error box.
  std::function<void(const QString&)> OnError;
  // Only calls from this page file are served.
  QUrl AllowedPage;
  QUrl CurrentPage;

 public slots:
  void MarkAsModified();
  void Navigate(const QString& target);
  void NotifyMemberModified(const QString& element_id);
  // Declared for pages that call it; does nothing.
  void NavigateLangWord(const QString& word) { (void)word; }

 private:
  bool FromAllowedPage() const;
  template <class F>
  void Guarded(F&& f);
};

// The selected text range of the page (its text and HTML).
struct TSelectionRange {
  QString Text;
  QString Html;
};

class TWebBrowserEx : public QWebEngineView {
  Q_OBJECT
 public:
  explicit TWebBrowserEx(QWidget* parent = nullptr);
  ~TWebBrowserEx() override;

  // The page file the view may show; window.external exists only there.
  void SetPageFile(const QString& file_name);
  // Shows the page file (again).
  void NavigateToPageFile();
  // Shows the empty page.
  void NavigateToBlank();
  // From now on no page gets window.external: for a view that shows
  // foreign pages (release notes) as its page file.
  void RemoveExternal();
  bool HasExternal() const { return external_enabled_; }
  TPageExternal* External() const { return external_; }

  // Runs the script in the page and drops its result; waits for the end
  // (user input held back) at most 3 s, then raises EOperationTimedOut.
  void ExecuteScript(const QString& script);
  // A page query: the script's value; the same bounded wait.
  QVariant Evaluate(const QString& script);
  // Replaces the selection with the HTML as one editing step.
  void PasteHtml(const QString& html);
  // None while loading, without a text selection, or when the selection is
  // one image or form control.
  std::optional<TSelectionRange> GetSelectionRange();
  bool HasSelection();
  bool IsDocumentComplete() const { return !loading_; }
  // Runs the event loop while the page loads, at most `timeout_ms`; then
  // stops the load.
  void WaitWhileBusy(int timeout_ms);

  // Keys the page never gets (F5, Ctrl+L/N/O/P): unless the window has an
  // enabled action with that shortcut, which then runs instead.
  QSet<int> BlockedShortCuts;
  // True: the control's popup menu (none when it has none) instead of the
  // browser's.
  bool CustomContextMenu = true;
  QPointer<QMenu> PopupMenu;
  // Where refused navigations go (the system's handler).
  std::function<void(const QUrl&)> OnOpenExternally;
  // The engine's page process ended abnormally (or could not start): the
  // text says so (the host's error box); the next navigation starts it
  // again.
  std::function<void(const QString&)> OnPageProcessEnded;
  static QString PageProcessEndedText(int status, int exit_code);

  // Called after every completed document.
  virtual void DocumentCompleted() {}

 signals:
  void documentComplete(bool ok);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  bool HandleKey(QKeyEvent* key);
  void WatchChild(QObject* child);

  TPageExternal* external_;
  QWebChannel* channel_;
  QUrl page_url_;
  bool loading_ = false;
  bool external_enabled_ = true;
};

}  // namespace extension::qt
