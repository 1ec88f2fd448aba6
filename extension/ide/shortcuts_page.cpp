/*
 * Holds an options page's key assignments as seven slots and moves them to and from the options
 * provider. Load fills the slots from the provider's named fields and Save turns them back into
 * named fields; all pages share one provider.
 */
#include "extension/ide/shortcuts_page.h"

namespace extension::ide {

namespace {
// Built on first use, so it does not depend on the order in which source files are initialised. It
// starts out null, which Load and Save both allow for.
std::shared_ptr<IOptionsProvider>& shortcuts_page_provider() {
  static std::shared_ptr<IOptionsProvider> provider;
  return provider;
}
}  // namespace

TShortcutArray ShortcutsToArray(const TShortcutOptions& s) {
  return {s.DocLens, s.DocNavigator, s.BuildDoc, s.CheckDoc, s.FormatDoc, s.FoldDoc, s.UnfoldDoc};
}

TShortcutOptions ShortcutsFromArray(const TShortcutArray& k) {
  TShortcutOptions s;
  s.DocLens = k[0];
  s.DocNavigator = k[1];
  s.BuildDoc = k[2];
  s.CheckDoc = k[3];
  s.FormatDoc = k[4];
  s.FoldDoc = k[5];
  s.UnfoldDoc = k[6];
  return s;
}

THotKeyAction HotKeyKeyDown(platform::ide::TShortCut key) {
  using namespace platform::ide;
  if ((key & (scShift | scCtrl | scAlt)) != 0) return THotKeyAction::Record;
  // The low byte is the key itself. With modifiers already handled above, Ctrl+Delete is recorded
  // while Delete alone clears.
  const auto vk = static_cast<uint8_t>(key & 0xFF);
  // Backspace, Space, Delete.
  if (vk == 0x08 || vk == 0x20 || vk == 0x2E) return THotKeyAction::Clear;
  return THotKeyAction::Record;
}

void TShortcutsPage::SetOptionsProvider(std::shared_ptr<IOptionsProvider> provider) {
  shortcuts_page_provider() = std::move(provider);
}

const std::shared_ptr<IOptionsProvider>& TShortcutsPage::OptionsProvider() { return shortcuts_page_provider(); }

const TShortcutArray& TShortcutsPage::Load() {
  const auto& provider = shortcuts_page_provider();
  values_ = ShortcutsToArray(provider ? provider->GetOptions().Shortcuts : TShortcutOptions{});
  return values_;
}

const TShortcutArray& TShortcutsPage::Reset() {
  values_ = ShortcutsToArray(TShortcutOptions{});
  return values_;
}

void TShortcutsPage::Save(const TShortcutArray& keys) {
  values_ = keys;
  if (const auto& provider = shortcuts_page_provider()) provider->SetShortcuts(ShortcutsFromArray(values_));
}

}  // namespace extension::ide
