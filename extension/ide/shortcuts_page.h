#pragma once
// The logic of the options page on which the user assigns keys to the seven
// documentation commands: the values being edited, loaded from and saved
// through the options provider, and what a key pressed in one of its
// hot-key controls does.

#include <array>
#include <memory>

#include "extension/ide/options.h"
#include "platform/ide/types.h"

namespace extension::ide {

using TShortcutArray = std::array<platform::ide::TShortCut, 7>;

// In the order of the page's rows and of kShortcutKeys.
TShortcutArray ShortcutsToArray(const TShortcutOptions& shortcuts);
TShortcutOptions ShortcutsFromArray(const TShortcutArray& keys);

// A key goes down in a hot-key control (the key with its modifier bits):
// Backspace, Space and Delete without Shift, Ctrl or Alt clear the control;
// every other key is recorded with its modifiers.
enum class THotKeyAction { Clear, Record };
THotKeyAction HotKeyKeyDown(platform::ide::TShortCut key);

// The values of one open page. The provider every page uses is set when the
// extension activates and released when it unloads.
class TShortcutsPage {
 public:
  static void SetOptionsProvider(std::shared_ptr<IOptionsProvider> provider);
  static const std::shared_ptr<IOptionsProvider>& OptionsProvider();

  // The provider's shortcuts (defaults without a provider).
  const TShortcutArray& Load();
  // All seven without a key; nothing is stored until Save.
  const TShortcutArray& Reset();
  // The controls' values to the provider, which writes and notifies only
  // when something changed.
  void Save(const TShortcutArray& keys);
  const TShortcutArray& Values() const { return values_; }

 private:
  TShortcutArray values_{};
};

}  // namespace extension::ide
