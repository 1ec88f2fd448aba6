#pragma once
// Small value types of the IDE's API: editor positions, shortcut values,
// colours, pictures and the codes of its file notifications.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::ide {

// A position as the editor shows it: a 1-based display column (tabs
// expanded) and a 1-based line.
struct TOTAEditPos {
  int32_t Col = 0;
  int32_t Line = 0;
  bool operator==(const TOTAEditPos&) const = default;
};

// A position in the buffer: a 0-based byte index within the line's UTF-8
// text and a 1-based line.
struct TOTACharPos {
  int32_t CharIndex = 0;
  int32_t Line = 0;
  bool operator==(const TOTACharPos&) const = default;
};

// A keyboard shortcut: the key code in the low byte, plus these modifiers.
using TShortCut = uint16_t;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;

struct TRgb {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  bool operator==(const TRgb&) const = default;
};

// What a style gives the extension's windows: whether it is on, its window
// colour, and the system's window colour used when it is off.
struct TStyleServices {
  bool Enabled = false;
  TRgb WindowColor{255, 255, 255};
  TRgb SystemWindowColor{255, 255, 255};
  bool operator==(const TStyleServices&) const = default;
};

// A picture as the host draws it: the bytes of an SVG or PNG file.
struct TImage {
  std::string Bytes;
  bool operator==(const TImage&) const = default;
};
using TGraphicArray = std::vector<TImage>;

// The IDE's file notification codes, in the IDE's numbering.
enum class TOTAFileNotification : uint8_t {
  ofnFileOpening = 0,
  ofnFileOpened = 1,
  ofnFileClosing = 2,
  ofnDefaultDesktopLoad = 3,
  ofnDefaultDesktopSave = 4,
  ofnProjectDesktopLoad = 5,
  ofnProjectDesktopSave = 6,
  ofnPackageInstalled = 7,
  ofnPackageUninstalled = 8,
  ofnActiveProjectChanged = 9,
  ofnProjectOpenedFromTemplate = 10,
};

// "ofnFileOpening", ... ("" for a code outside the table).
const char* FileNotificationName(TOTAFileNotification code);

}  // namespace platform::ide
