#pragma once
// Resources compiled into the program: named byte blobs grouped in a module
// table that the embedding target provides.

#include <span>
#include <string>
#include <string_view>

#include "extension/base/exceptions.h"

namespace extension::base {

inline constexpr std::string_view RT_RCDATA = "RCDATA";
inline constexpr std::string_view RT_BITMAP = "BITMAP";

struct TResource {
  std::string_view Name;  // compared ignoring ASCII case
  std::string_view Type;  // RT_RCDATA, ...
  std::string_view Bytes;
};

class TResourceModule {
 public:
  constexpr explicit TResourceModule(std::span<const TResource> resources) : resources_(resources) {}
  const TResource* Find(std::string_view name, std::string_view type) const;

 private:
  std::span<const TResource> resources_;
};

// The whole resource as text: decoded by its byte-order mark (UTF-8, UTF-16
// little or big endian; a mark stays at the start as U+FEFF), UTF-8 without
// one; ill-formed sequences become U+FFFD. A missing resource raises
// EResNotFound "Resource %s not found".
std::string LoadResourceText(const TResourceModule& module, std::string_view name, std::string_view resource_type);

}  // namespace extension::base
