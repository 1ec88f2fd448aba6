#pragma once
// The extension's known images: its own symbol and tree icons (small SVG
// pictures made here, one set for light and one for dark themes), the IDE
// images it borrows, and the icon id of each symbol kind.

#include <cstdint>
#include <string>

#include "extension/tessel/imaging.h"

namespace extension::jsonrpc {
enum class TSymbolKind : uint8_t;
}

namespace extension::tessel {

class TCodeKnownImages {
 public:
  TCodeKnownImages();

  // "Collapsed" and "Expanded", then the symbol icons, from the light or
  // dark set; the IDE's images first.
  void InitializeIcons(IImageService& service, platform::ide::IIdeServices& ide, bool light_theme) const;

  // 25 pictures each, in the order of the symbol icon ids ("symbol-array" 0
  // ... "symbol-variable" 24; picture 9 is registered under no id).
  TImageList SymbolIconsDark;
  TImageList SymbolIconsLight;
  // "Collapsed" 0, "Expanded" 1.
  TImageList CommonIconsDark;
  TImageList CommonIconsLight;
};

// The IDE images the extension uses under its own ids ("ProjectGroup",
// ".pas", ...); those the IDE lacks are skipped.
void RegisterIdeImages(IImageService& service, platform::ide::IIdeServices& ide);

// The icon id of a symbol kind; "" for kinds without one.
std::string GetSymbolKindIconId(jsonrpc::TSymbolKind kind);

}  // namespace extension::tessel
