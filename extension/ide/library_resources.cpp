#include "extension/ide/library_resources.h"

namespace extension::ide {

std::string_view xml_doc_configuration_bytes();  // compiled in from resources/

const base::TResourceModule& LibraryResources() {
  static const base::TResource resources[] = {
      {kXmlDocConfigurationResource, base::RT_RCDATA, xml_doc_configuration_bytes()}};
  static const base::TResourceModule module{resources};
  return module;
}

}  // namespace extension::ide
