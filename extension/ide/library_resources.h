#pragma once
// The extension library's own resources, compiled in from
// extension/ide/resources.

#include <string_view>

#include "extension/base/resources.h"

namespace extension::ide {

// The RCDATA resource holding the documentation editor's configuration
// (the note kinds' titles and icons).
inline constexpr std::string_view kXmlDocConfigurationResource = "XmlDocConfiguration";

const base::TResourceModule& LibraryResources();

}  // namespace extension::ide
