/*
 * Passes each call of the presenter's dialog interface on to one TfrmHyperlink and converts only
 * the link kind, in both directions; strings go through as they are. The adapter holds no values
 * of its own: setters fill the form's controls before ShowModal, and getters read those controls
 * directly, also after the dialog has closed.
 */
#include "extension/qt/hyperlink_adapter.h"

#include "extension/qt/hyperlink_form.h"

namespace extension::qt {

namespace {

// The two link kinds name the same three choices in the same order; kept
// apart so that the presenter needs no Qt.
doceditor::TLinkType hyperlink_adapter_to_port(TLinkType type) {
  switch (type) {
    case TLinkType::ltReference: return doceditor::TLinkType::ltReference;
    case TLinkType::ltLangWord: return doceditor::TLinkType::ltLangWord;
    case TLinkType::ltUri: return doceditor::TLinkType::ltUri;
  }
  // Reached only by a value that is none of the three; it then counts as a reference, as in the
  // opposite conversion.
  return doceditor::TLinkType::ltReference;
}

TLinkType hyperlink_adapter_to_form(doceditor::TLinkType type) {
  switch (type) {
    case doceditor::TLinkType::ltReference: return TLinkType::ltReference;
    case doceditor::TLinkType::ltLangWord: return TLinkType::ltLangWord;
    case doceditor::TLinkType::ltUri: return TLinkType::ltUri;
  }
  return TLinkType::ltReference;
}

}  // namespace

// form_ owns the dialog, but a Qt parent deletes its children too, so the adapter has to be
// destroyed before `parent`.
THyperlinkDialogAdapter::THyperlinkDialogAdapter(QWidget* parent) : form_(std::make_unique<TfrmHyperlink>(parent)) {}
// Defaulted here because the header only declares TfrmHyperlink, and unique_ptr needs the full
// type to delete it.
THyperlinkDialogAdapter::~THyperlinkDialogAdapter() = default;

void THyperlinkDialogAdapter::HideDisplayName() { form_->HideDisplayName(); }
void THyperlinkDialogAdapter::HideLangWord() { form_->HideLangWord(); }
void THyperlinkDialogAdapter::HideUri() { form_->HideUri(); }
doceditor::TLinkType THyperlinkDialogAdapter::GetLinkType() const { return hyperlink_adapter_to_port(form_->LinkType()); }
void THyperlinkDialogAdapter::SetLinkType(doceditor::TLinkType type) {
  form_->SetLinkType(hyperlink_adapter_to_form(type));
}
std::string THyperlinkDialogAdapter::GetReference() const { return form_->Reference(); }
void THyperlinkDialogAdapter::SetReference(const std::string& cref) { form_->SetReference(cref); }
std::string THyperlinkDialogAdapter::GetLangWord() const { return form_->LangWord(); }
void THyperlinkDialogAdapter::SetLangWord(const std::string& word) { form_->SetLangWord(word); }
std::string THyperlinkDialogAdapter::GetUri() const { return form_->Uri(); }
void THyperlinkDialogAdapter::SetUri(const std::string& uri) { form_->SetUri(uri); }
std::string THyperlinkDialogAdapter::GetDisplayName() const { return form_->DisplayName(); }
void THyperlinkDialogAdapter::SetDisplayName(const std::string& name) { form_->SetDisplayName(name); }
// Blocks until the dialog closes. After Cancel the fields still hold what was entered, so the
// result has to be checked before they are used.
bool THyperlinkDialogAdapter::ShowModal() { return form_->exec() == QDialog::Accepted; }

}  // namespace extension::qt
