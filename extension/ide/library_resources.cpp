/*
 * Ties resource names and types to their compiled-in bytes in one module, built on the first call
 * and shared by later ones.
 */
#include "extension/ide/library_resources.h"

namespace extension::ide {

// Compiled in from resources/.
std::string_view xml_doc_configuration_bytes();
std::string_view product_image_24_bytes();
std::string_view product_image_48_bytes();

const base::TResourceModule& LibraryResources() {
  // Pictures are matched by index, so kProductImageResources must keep 24 before 48.
  static const base::TResource resources[] = {
      {kXmlDocConfigurationResource, base::RT_RCDATA, xml_doc_configuration_bytes()},
      {kProductImageResources[0], base::RT_BITMAP, product_image_24_bytes()},
      {kProductImageResources[1], base::RT_BITMAP, product_image_48_bytes()}};
  static const base::TResourceModule module{resources};
  return module;
}

}  // namespace extension::ide
