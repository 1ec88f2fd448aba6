/*
 * Finds embedded resources by name and type and turns their bytes into UTF-8 text.
 * LoadResourceText asks the module's Find for the entry, then picks a decoder from the first two
 * bytes: UTF-16 input is rebuilt code point by code point, the rest is checked as UTF-8. The
 * module holds only a span, so the table behind it must outlive it.
 */
#include "extension/base/resources.h"

#include <fmt/format.h>

#include "support/utf8/utf8.h"

namespace extension::base {

namespace {

bool resources_same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only a to z are folded, 'a' (97) to 'A' (65); other bytes must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string resources_from_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (char32_t{a} << 8) | b : (char32_t{b} << 8) | a;
  };
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    char32_t c = unit(i);
    i += 2;
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. When the next unit is no low surrogate
    // it is not consumed, and the next pass decodes it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < bytes.size()) {
      const char32_t low = unit(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // a surrogate without its partner
    support::utf8::append(out, c);
  }
  if (i < bytes.size()) support::utf8::append(out, 0xFFFD);  // an odd last byte
  return out;
}

}  // namespace

const TResource* TResourceModule::Find(std::string_view name, std::string_view type) const {
  for (const TResource& r : resources_) {
    // The first match in table order wins; the pointer refers into the table.
    if (resources_same_name(r.Name, name) && resources_same_name(r.Type, type)) return &r;
  }
  return nullptr;
}

std::string LoadResourceText(const TResourceModule& module, std::string_view name, std::string_view resource_type) {
  const TResource* resource = module.Find(name, resource_type);
  if (resource == nullptr) throw EResNotFound(fmt::format("Resource {} not found", name));
  std::string_view bytes = resource->Bytes;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return resources_from_utf16(bytes, false);
  }
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
    return resources_from_utf16(bytes, true);
  }
  return support::utf8::is_valid(bytes) ? std::string(bytes) : support::utf8::to_valid_lossy(bytes);
}

}  // namespace extension::base
