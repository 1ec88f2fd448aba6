#pragma once
// The hyperlink dialog: picks a reference to a declaration (from its own
// structure view), a language word or an address, and a display name. OK is
// enabled only when the chosen kind has a target; Enter without Shift or
// Ctrl presses an enabled OK wherever the focus is.

#include <QDialog>

#include <string>

#include "extension/tessel/disposing.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QWidget;

namespace extension::qt {

class TfrmStructureView;
class TfrmNavigationPath;

enum class TLinkType : uint8_t { ltReference, ltLangWord, ltUri };

class TfrmHyperlink final : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmHyperlink(QWidget* parent = nullptr);
  ~TfrmHyperlink() override;

  TLinkType LinkType() const;
  void SetLinkType(TLinkType value);
  // By link type: the reference, the selected language word or the address.
  std::string LinkTarget() const;
  std::string DisplayName() const;
  void SetDisplayName(const std::string& text);
  std::string Reference() const;
  void SetReference(const std::string& text);
  // "" when no item is selected; setting a word that is not an item selects
  // none.
  std::string LangWord() const;
  void SetLangWord(const std::string& word);
  std::string Uri() const;
  void SetUri(const std::string& text);
  void HideDisplayName();
  void HideLangWord();
  void HideUri();
  // The reference follows the structure view's focused row: a declaration
  // gives its cref, a unit its name, anything else nothing.
  void FollowTreeSelection();

  TfrmStructureView* StructureView = nullptr;
  TfrmNavigationPath* NavigationPath = nullptr;

  // The controls, by their form names.
  QWidget* pnlDisplayName;
  QLabel* Label1;
  QLineEdit* edtDisplayName;
  QWidget* pnlButtons;
  QToolButton* btnReference;
  QToolButton* btnLangword;
  QToolButton* btnURI;
  QStackedWidget* pgcMain;
  QWidget* tsMember;
  QWidget* tsLangword;
  QWidget* tsURI;
  QLineEdit* edtReference;
  QWidget* pnlStructure;
  QListWidget* lstLangWords;
  QLineEdit* edtUri;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ShowPage(QToolButton* button);
  void UpdateOkButton();
  void TreeSelectionChanged();
  // Enter and Tab as the dialog handles them; true when taken.
  bool HandleKey(QKeyEvent* event);

  QButtonGroup* linkButtons_;
  tessel::IDisposablePtr selectionSubscription_;
};

}  // namespace extension::qt
