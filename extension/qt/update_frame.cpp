/*
 * Shows two check boxes and moves their state to and from an options provider that the page
 * instances share through one static pointer. Load fills a private copy and the boxes; Save writes
 * the boxes into that copy and hands it back.
 */
#include "extension/qt/update_frame.h"

#include <QVBoxLayout>

namespace extension::qt {

namespace {
// Null until SetOptionsProvider runs; returned by reference so that the setter can replace it in
// place.
std::shared_ptr<ide::IOptionsProvider>& update_frame_provider() {
  static std::shared_ptr<ide::IOptionsProvider> provider;
  return provider;
}
}  // namespace

TUpdateFrame::TUpdateFrame(QWidget* parent) : QWidget(parent) {
  resize(388, 241);
  chkAutoCheck = new QCheckBox(QStringLiteral("Check for updates automatically"), this);
  chkAutoDownload = new QCheckBox(QStringLiteral("Download updates automatically"), this);
  chkAutoCheck->setChecked(true);
  chkAutoDownload->setChecked(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chkAutoCheck);
  layout->addWidget(chkAutoDownload);
  layout->addStretch(1);
}

void TUpdateFrame::SetOptionsProvider(std::shared_ptr<ide::IOptionsProvider> provider) {
  update_frame_provider() = std::move(provider);
}

const std::shared_ptr<ide::IOptionsProvider>& TUpdateFrame::OptionsProvider() { return update_frame_provider(); }

platform::ide::TCustomFrameClass TUpdateFrame::FrameClass() {
  return [] { return std::unique_ptr<platform::ide::TCustomFrame>(new TUpdateFrame()); };
}

void TUpdateFrame::Load() {
  // Without a provider the page shows what options_ already holds.
  if (const auto& provider = update_frame_provider()) options_ = provider->GetOptions().UpdateOptions;
  chkAutoCheck->setChecked(options_.AutoCheck);
  chkAutoDownload->setChecked(options_.AutoDownload);
}

void TUpdateFrame::Save() {
  // Only these two flags change; the rest of options_ goes back as last loaded.
  options_.AutoCheck = chkAutoCheck->isChecked();
  options_.AutoDownload = chkAutoDownload->isChecked();
  if (const auto& provider = update_frame_provider()) provider->SetUpdateOptions(options_);
}

}  // namespace extension::qt
