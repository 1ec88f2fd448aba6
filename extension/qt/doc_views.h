#pragma once
// The extension's documentation windows as the bootstrapper drives them:
// the Documentation Lens dock with the controller that makes it follow the
// caret, the Documentation Navigator, and every structure view their pages
// make (the Navigator's tree, the hyperlink dialogs' trees). A restarted
// server reaches all of them: each presenter and the lens controller take
// the new provider, each open structure view a data provider of its own
// over it. Main thread only.

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extension/ide/bootstrap.h"
#include "platform/ide/ui.h"

class QMainWindow;
class QWidget;

namespace extension::doceditor {
class TDocEditorPresenter;
class TDocLensController;
}  // namespace extension::doceditor

namespace extension::qt {

class TfrmDocumentationViewHost;
class TfrmDocNavigator;
class TfrmStructureView;

class TDocumentationViews final : public ide::IDocumentationViews {
 public:
  // `dock_site`: the host's main window the lens docks into (none: the
  // lens floats).
  TDocumentationViews(ide::TBootstrapper& bootstrapper, std::function<QMainWindow*()> dock_site);
  ~TDocumentationViews() override;

  tessel::IDisposablePtr RegisterDocumentationView() override;
  void SetLensSwitchShortcut(platform::ide::TShortCut shortcut) override;
  void SetDocProvider(const std::shared_ptr<lsp::IDocProvider>& provider) override;
  void ShowDocumentationLens() override;
  void ShowDocumentationNavigator() override;
  void FreeLensController() override;
  void FreeNavigator() override;
  void ServerStopped(const std::string& text) override;
  // Pending edits of the lens and the Navigator into their buffers, also
  // those whose report is still on its way from the page (the IDE is about
  // to ask about modified buffers, or the extension unloads). A failure is
  // shown; the others are still written.
  void FlushEdits();

  // The lens with `design_mode`: made at first, given the provider, the
  // controller made, enabled and its first element loaded.
  void ShowDocumentationLensMode(bool design_mode);
  // The lens events (shown or hidden; focus in or out).
  void DoNotifyDocumentationLensEnabled(bool enabled, bool design_mode);
  void DoDocLensActivation(bool activated);
  // A structure view a page made: a data provider of its own, the images,
  // then the active file revealed.
  void DoStructureViewCreated(TfrmStructureView& view);

  TfrmDocumentationViewHost* LensForm() const;
  TfrmDocNavigator* Navigator() const;
  doceditor::TDocLensController* LensController() const { return controller_.get(); }
  // The structure views still open, the Navigator's first.
  std::vector<TfrmStructureView*> StructureViews() const;

 private:
  doceditor::TDocLensController& GetLensController();
  // The lens window, made when it does not exist (docked where the desktop
  // had it, else on the right), hidden.
  void CreateLens();
  void WirePresenter(doceditor::TDocEditorPresenter& presenter, QWidget* window);
  void InitializeStructureView(TfrmStructureView& view);
  void ReportError(const std::string& text) const;
  std::string DataDir() const;

  ide::TBootstrapper& boot_;
  std::function<QMainWindow*()> dock_site_;
  // The owner of the windows' image lists (one set for all of them).
  platform::ide::TCustomForm image_owner_;
  std::shared_ptr<tessel::IImageListProvider> images_;
  std::shared_ptr<lsp::IDocProvider> provider_;
  QPointer<TfrmDocumentationViewHost> lens_;
  std::unique_ptr<doceditor::TDocLensController> controller_;
  QPointer<TfrmDocNavigator> navigator_;
  std::vector<QPointer<TfrmStructureView>> views_;
  platform::ide::TShortCut lens_shortcut_ = 0;
  // The IDE notifier that flushes pending edits before the IDE asks about
  // modified buffers.
  int ide_notifier_ = 0;
  // A lens docked for the first time takes most of its side when shown.
  bool size_lens_on_show_ = false;
};

}  // namespace extension::qt
