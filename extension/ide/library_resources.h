#pragma once
// The extension library's own resources, compiled in from
// extension/ide/resources.

#include <array>
#include <string_view>

#include "extension/base/resources.h"

namespace extension::ide {

// The RCDATA resource holding the documentation editor's configuration
// (the note kinds' titles and icons).
inline constexpr std::string_view kXmlDocConfigurationResource = "XmlDocConfiguration";

// The product's pictures (SVG) of the About box and the splash screen.
inline constexpr std::array<std::string_view, 2> kProductImageResources = {"Lumenar_24x24", "Lumenar_48x48"};

const base::TResourceModule& LibraryResources();

}  // namespace extension::ide
