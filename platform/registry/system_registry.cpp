#include <cstdlib>

#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"
#include "support/log/log.h"

namespace platform::registry {
namespace {

// Stands for a registry file that could not be loaded: every open fails
// with the reason, so callers that report registry errors show it.
class BrokenRegistry : public Registry {
 public:
  explicit BrokenRegistry(RegError error) : error_(std::move(error)) {}
  RegResult<Key> open(Root, std::string_view, Access, View) const override { return error_; }

 private:
  RegError error_;
};

std::unique_ptr<Registry> load_system_registry() {
  const char* file = std::getenv("LUMENAR_REGISTRY_FILE");
  if (file == nullptr || *file == '\0') return std::make_unique<MemoryRegistry>();
  auto loaded = load_registry_file(file);
  if (loaded) return std::move(*loaded);
  support::log::error("platform::registry", "Failed to load the registry: {}", loaded.error().message());
  return std::make_unique<BrokenRegistry>(RegError(kErrorRegistryCorrupt, loaded.error().message()));
}

}  // namespace

Registry& system_registry() {
  static std::unique_ptr<Registry> registry = load_system_registry();
  return *registry;
}

}  // namespace platform::registry
