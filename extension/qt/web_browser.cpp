/*
 * Shows one local page file in a web engine view and lets native code and the page talk to each
 * other. page_url_ is the shared key: SetPageFile sets it, and the navigation filter and the
 * bridge object both go by it, so that call must come before NavigateToPageFile. Page script calls
 * TPageExternal over a web channel; native code asks the page through Evaluate, which waits in a
 * nested event loop and can time out. An event filter on the view and its child widgets sees keys
 * and context menus before the engine does.
 */
#include "extension/qt/web_browser.h"

#include <QApplication>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <exception>
#include <memory>

namespace extension::qt {

namespace {
constexpr int kBrowserQueryTimeoutMs = 3000;

// Refuses every navigation but the page file's: a link elsewhere goes to
// the system's handler, so no foreign page ever reaches the bridge.
class TBrowserPage final : public QWebEnginePage {
 public:
  TBrowserPage(QObject* parent, std::function<bool(const QUrl&)> allowed, std::function<void(const QUrl&)> refused)
      : QWebEnginePage(parent), allowed_(std::move(allowed)), refused_(std::move(refused)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override {
    (void)type;
    if (allowed_(url)) return true;
    // A sub-frame may also open about: pages such as about:srcdoc; in the main frame only what
    // allowed_ accepts passes.
    if (!is_main_frame && url.scheme() == QLatin1String("about")) return true;
    if (refused_) refused_(url);
    return false;
  }
  // No popups: the target goes to the system's handler too.
  QWebEnginePage* createWindow(WebWindowType type) override {
    (void)type;
    return nullptr;
  }

 private:
  std::function<bool(const QUrl&)> allowed_;
  std::function<void(const QUrl&)> refused_;
};

// Alt held with a key, without Ctrl or Meta (AltGr is not Alt here).
bool browser_window_alt_key(const QKeyEvent& key) {
  const Qt::KeyboardModifiers mods = key.modifiers();
  const int code = key.key();
  // A modifier pressed on its own is no combination. Alt+F gives true, Ctrl+Alt+E false.
  if (code == Qt::Key_Alt || code == Qt::Key_Control || code == Qt::Key_Shift || code == Qt::Key_Meta) return false;
  return (mods & Qt::AltModifier) && !(mods & (Qt::ControlModifier | Qt::MetaModifier));
}

QString browser_bridge_script() {
  // The library source comes first because the appended lines use the QWebChannel it defines. The
  // channel connects asynchronously, so __externalReady turns true only once external is in place.
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString source;
  if (file.open(QIODevice::ReadOnly)) source = QString::fromUtf8(file.readAll());
  // window.external is replaceable: the bridge takes its place once the
  // channel is up.
  source += QStringLiteral(
      "\nnew QWebChannel(qt.webChannelTransport, function (channel) {"
      " window.external = channel.objects.external; window.__externalReady = true; });\n");
  return source;
}
}  // namespace

template <class F>
void TPageExternal::Guarded(F&& f) {
  if (!FromAllowedPage()) return;
  try {
    f();
  } catch (const std::exception& e) {
    if (OnError) OnError(QString::fromUtf8(e.what()));
  }
}

bool TPageExternal::FromAllowedPage() const {
  // An empty AllowedPage refuses everything. Fragment and query are stripped from the current page
  // only: a.html?x=1#m matches an AllowedPage of a.html, which must be stored without either.
  return !AllowedPage.isEmpty() && CurrentPage.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == AllowedPage;
}

void TPageExternal::MarkAsModified() {
  Guarded([&] {
    if (OnMarkAsModified) OnMarkAsModified();
  });
}

void TPageExternal::Navigate(const QString& target) {
  Guarded([&] {
    if (OnNavigate) OnNavigate(target);
  });
}

void TPageExternal::NotifyMemberModified(const QString& element_id) {
  Guarded([&] {
    if (OnNotifyMemberModified) OnNotifyMemberModified(element_id);
  });
}

TWebBrowserEx::TWebBrowserEx(QWidget* parent)
    : QWebEngineView(parent), external_(new TPageExternal(this)), channel_(new QWebChannel(this)) {
  BlockedShortCuts = {QKeyCombination(Qt::Key_F5).toCombined(), QKeyCombination(Qt::CTRL, Qt::Key_L).toCombined(),
                      QKeyCombination(Qt::CTRL, Qt::Key_N).toCombined(), QKeyCombination(Qt::CTRL, Qt::Key_O).toCombined(),
                      QKeyCombination(Qt::CTRL, Qt::Key_P).toCombined()};
  auto* page = new TBrowserPage(
      this,
      [this](const QUrl& url) {
        if (url == QUrl(QStringLiteral("about:blank"))) return true;
        // page_url_ is read at each request, so a later SetPageFile needs no new page. While it is
        // empty, only about:blank loads in the main frame.
        return !page_url_.isEmpty() && url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == page_url_;
      },
      [this](const QUrl& url) {
        if (OnOpenExternally) OnOpenExternally(url);
      });
  setPage(page);
  // The name must match channel.objects.external in the bridge script.
  channel_->registerObject(QStringLiteral("external"), external_);
  page->setWebChannel(channel_);
  QWebEngineScript bridge;
  bridge.setName(QStringLiteral("lumenar-bridge"));
  bridge.setSourceCode(browser_bridge_script());
  // Injected at document creation, so that it runs before the page's own scripts, and in the main
  // world, so that they see the replaced window.external.
  bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bridge.setWorldId(QWebEngineScript::MainWorld);
  bridge.setRunsOnSubFrames(false);
  page->scripts().insert(bridge);
  page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  setContextMenuPolicy(Qt::DefaultContextMenu);

  connect(page, &QWebEnginePage::loadStarted, this, [this] { loading_ = true; });
  connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { external_->CurrentPage = url; });
  connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    // Cleared before DocumentCompleted, since the selection queries answer "nothing" while
    // loading_ is set.
    loading_ = false;
    DocumentCompleted();
    emit documentComplete(ok);
  });
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
            if (status == QWebEnginePage::NormalTerminationStatus) return;
            // A dead page process may send no loadFinished; a set flag would keep WaitWhileBusy
            // waiting to its deadline.
            loading_ = false;
            if (OnPageProcessEnded) OnPageProcessEnded(PageProcessEndedText(static_cast<int>(status), exit_code));
          });
  // The engine takes input in a child widget, not in the view, so children are watched too; those
  // added later come through ChildAdded.
  installEventFilter(this);
  for (QObject* child : children()) WatchChild(child);
}

QString TWebBrowserEx::PageProcessEndedText(int status, int exit_code) {
  const char* how = status == QWebEnginePage::CrashedTerminationStatus   ? "crashed"
                    : status == QWebEnginePage::KilledTerminationStatus  ? "was killed"
                                                                         : "ended abnormally";
  return QStringLiteral("The web engine's page process %1 (exit code %2): the documentation page cannot be shown. "
                        "Reload the page to start it again.")
      .arg(QString::fromLatin1(how))
      .arg(exit_code);
}

TWebBrowserEx::~TWebBrowserEx() {
  // The page goes before the view it draws into.
  QWebEnginePage* p = page();
  setPage(nullptr);
  delete p;
}

void TWebBrowserEx::SetPageFile(const QString& file_name) {
  // Made absolute so that it can equal the full URL the engine reports.
  page_url_ = QUrl::fromLocalFile(QFileInfo(file_name).absoluteFilePath());
  // After RemoveExternal the allowed page stays empty, whatever file is set.
  if (external_enabled_) external_->AllowedPage = page_url_;
}

void TWebBrowserEx::NavigateToPageFile() {
  if (!page_url_.isEmpty()) load(page_url_);
}

void TWebBrowserEx::NavigateToBlank() { load(QUrl(QStringLiteral("about:blank"))); }

// Scripts are injected as a document is created, so this belongs before the first navigation: a
// page already loaded keeps what it received. Clearing AllowedPage makes TPageExternal refuse
// calls at once.
void TWebBrowserEx::RemoveExternal() {
  external_enabled_ = false;
  external_->AllowedPage = QUrl();
  QWebEngineScriptCollection& scripts = page()->scripts();
  for (const QWebEngineScript& script : scripts.find(QStringLiteral("lumenar-bridge"))) scripts.remove(script);
  page()->setWebChannel(nullptr);
}

// Turns the asynchronous runJavaScript into a blocking call. Events other than user input still
// run while it waits, so members may have changed when it returns.
QVariant TWebBrowserEx::Evaluate(const QString& script) {
  // Shared with the callback, which may come after a timeout has ended this call; guard is null by
  // then, so a late answer touches no dead stack.
  auto done = std::make_shared<bool>(false);
  auto value = std::make_shared<QVariant>();
  QEventLoop loop;
  QPointer<QEventLoop> guard(&loop);
  page()->runJavaScript(script, QWebEngineScript::MainWorld, [done, value, guard](const QVariant& v) {
    *value = v;
    *done = true;
    if (guard) guard->quit();
  });
  QTimer::singleShot(kBrowserQueryTimeoutMs, &loop, &QEventLoop::quit);
  // Skipped when the answer is already in: a quit() sent before exec() would be lost and the wait
  // would run to the timeout.
  if (!*done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!*done) throw EPageTimeout("The page did not answer within 3 seconds.");
  return *value;
}

// The line break before the closing brace keeps a trailing // comment in the script from
// swallowing it. A timeout leaves as EPageTimeout.
void TWebBrowserEx::ExecuteScript(const QString& script) {
  // Wrapped so that the script's value never travels back.
  (void)Evaluate(QStringLiteral("(function(){") + script + QStringLiteral("\n})(); undefined;"));
}

void TWebBrowserEx::PasteHtml(const QString& html) {
  // A caret is enough to insert at; while loading, without a selection or with a control selected,
  // nothing happens.
  if (!GetSelectionRange()) return;
  // One editing command: the page's undo takes it back in one step.
  const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact));
  // JSON does the escaping; QJsonDocument holds an array or object, not a bare string, hence the
  // array and the [0]. The text a"b becomes ["a\"b"], and h is a"b again.
  ExecuteScript(QStringLiteral("var h = ") + quoted +
                QStringLiteral("[0]; document.execCommand('insertHTML', false, h);"
                               " var s = window.getSelection(); if (s.rangeCount) s.collapseToEnd();"));
}

std::optional<TSelectionRange> TWebBrowserEx::GetSelectionRange() {
  if (loading_) return std::nullopt;
  try {
    // A caret counts as a range with empty text. An image alone between offsets 2 and 3 of its
    // parent is childNodes[2], an IMG, and gives null.
    const QVariant v = Evaluate(QStringLiteral(R"((function () {
  if (document.readyState !== 'complete') return null;
  var s = window.getSelection();
  if (!s || s.rangeCount === 0 || s.type === 'None') return null;
  var r = s.getRangeAt(0);
  // One replaced element selected on its own is a control selection.
  if (r.startContainer === r.endContainer && r.endOffset - r.startOffset === 1 &&
      r.startContainer.childNodes) {
    var n = r.startContainer.childNodes[r.startOffset];
    if (n && n.nodeType === 1 && /^(IMG|INPUT|BUTTON|SELECT|TEXTAREA|OBJECT|EMBED|IFRAME|VIDEO|CANVAS)$/.test(n.nodeName)) return null;
  }
  var box = document.createElement('div');
  box.appendChild(r.cloneContents());
  return { text: s.toString(), html: box.innerHTML };
})())"));
    if (!v.isValid() || v.isNull()) return std::nullopt;
    const QVariantMap m = v.toMap();
    return TSelectionRange{m.value(QStringLiteral("text")).toString(), m.value(QStringLiteral("html")).toString()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool TWebBrowserEx::HasSelection() {
  if (loading_) return false;
  try {
    // Type 'Range' leaves out a bare caret, which GetSelectionRange accepts.
    const QVariant v = Evaluate(QStringLiteral(
        "(function(){ var s = window.getSelection(); return !!s && s.type === 'Range'; })()"));
    return v.toBool();
  } catch (const std::exception&) {
    return false;
  }
}

void TWebBrowserEx::WaitWhileBusy(int timeout_ms) {
  // Zero expires at once, so a page still loading is stopped; -1 never expires.
  QDeadlineTimer deadline(timeout_ms);
  while (loading_) {
    if (deadline.hasExpired()) {
      stop();
      return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

void TWebBrowserEx::WatchChild(QObject* child) {
  if (child->isWidgetType()) child->installEventFilter(this);
}

// True means the key is consumed and the page never sees it. The order decides: a menu letter,
// then an enabled action of the window, then the blocked list. With F5 blocked, a window action on
// F5 still runs; without one the key is swallowed.
bool TWebBrowserEx::HandleKey(QKeyEvent* key) {
  const int code = key->key();
  if (code == Qt::Key_Control || code == Qt::Key_Shift || code == Qt::Key_Alt || code == Qt::Key_Meta) return false;
  if (browser_window_alt_key(*key)) {
    // The window's menu bar letter ("&File") opens its menu, as it does
    // from any other control of the window.
    const QKeySequence pressed(key->keyCombination());
    if (QWidget* form = window()) {
      for (QMenuBar* bar : form->findChildren<QMenuBar*>()) {
        if (!bar->isVisible()) continue;
        for (QAction* action : bar->actions()) {
          if (action->menu() == nullptr || !action->isEnabled() || !action->isVisible()) continue;
          if (QKeySequence::mnemonic(action->text()).matches(pressed) == QKeySequence::ExactMatch) {
            bar->setActiveAction(action);
            return true;
          }
        }
      }
    }
    // Alt with a key nothing took is never text in the page.
    if (!key->text().isEmpty() && key->text().at(0).isPrint()) return true;
  }
  const QKeySequence pressed(key->keyCombination());
  // The window's own shortcut first: it runs instead of the browser.
  if (QWidget* form = window()) {
    for (QAction* action : form->findChildren<QAction*>()) {
      if (!action->isEnabled()) continue;
      for (const QKeySequence& seq : action->shortcuts()) {
        if (seq.matches(pressed) == QKeySequence::ExactMatch) {
          action->trigger();
          return true;
        }
      }
    }
  }
  return BlockedShortCuts.contains(key->keyCombination().toCombined());
}

bool TWebBrowserEx::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded:
      // The filter sits on the children as well, so a grandchild widget is picked up the same way.
      WatchChild(static_cast<QChildEvent*>(event)->child());
      break;
    case QEvent::ShortcutOverride: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Alt with a key is the window's (its menu bar's letters): the page
      // does not claim it, so the window's shortcut runs.
      if (browser_window_alt_key(*key)) {
        event->ignore();
        return true;
      }
      if (BlockedShortCuts.contains(key->keyCombination().toCombined())) {
        // Claimed here, so no shortcut of the application steals it; the
        // key press that follows is handled below.
        event->accept();
        return true;
      }
      break;
    }
    case QEvent::KeyPress:
      if (HandleKey(static_cast<QKeyEvent*>(event))) return true;
      break;
    case QEvent::ContextMenu:
      // The view's own event is left to contextMenuEvent, so the menu is not shown twice. For a
      // child, true also suppresses the engine's menu when PopupMenu is unset.
      if (CustomContextMenu && watched != this) {
        auto* menu_event = static_cast<QContextMenuEvent*>(event);
        if (PopupMenu) PopupMenu->popup(menu_event->globalPos());
        return true;
      }
      break;
    default:
      break;
  }
  return QWebEngineView::eventFilter(watched, event);
}

void TWebBrowserEx::contextMenuEvent(QContextMenuEvent* event) {
  if (!CustomContextMenu) {
    QWebEngineView::contextMenuEvent(event);
    return;
  }
  if (PopupMenu) PopupMenu->popup(event->globalPos());
  event->accept();
}

}  // namespace extension::qt
