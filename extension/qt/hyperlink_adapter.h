#pragma once
// The hyperlink dialog as the documentation editor's presenter fills and
// reads it.

#include <memory>
#include <string>

#include "extension/doceditor/history_port.h"

class QWidget;

namespace extension::qt {

class TfrmHyperlink;

class THyperlinkDialogAdapter final : public doceditor::IHyperlinkDialog {
 public:
  explicit THyperlinkDialogAdapter(QWidget* parent = nullptr);
  ~THyperlinkDialogAdapter() override;

  void HideDisplayName() override;
  void HideLangWord() override;
  void HideUri() override;
  doceditor::TLinkType GetLinkType() const override;
  void SetLinkType(doceditor::TLinkType type) override;
  std::string GetReference() const override;
  void SetReference(const std::string& cref) override;
  std::string GetLangWord() const override;
  void SetLangWord(const std::string& word) override;
  std::string GetUri() const override;
  void SetUri(const std::string& uri) override;
  std::string GetDisplayName() const override;
  void SetDisplayName(const std::string& name) override;
  bool ShowModal() override;

  // The window itself (its structure view is filled by the host).
  TfrmHyperlink& Form() { return *form_; }

 private:
  std::unique_ptr<TfrmHyperlink> form_;
};

}  // namespace extension::qt
