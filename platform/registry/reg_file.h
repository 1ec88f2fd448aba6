#pragma once
// The registry-export text format ("Windows Registry Editor Version 5.00"):
// [HKEY_...\path] sections, "name"="text" (backslash and quote escaped),
// @ for the default value, dword:XXXXXXXX, hex:.. and hex(T):.. byte lists
// that may continue over lines ending in a backslash. Files are UTF-8 (with
// or without BOM) or UTF-16 with a BOM, as the registry editor writes them.

#include <memory>
#include <string>
#include <string_view>

#include "platform/registry/memory_registry.h"
#include "support/error/error.h"

namespace platform::registry {

enum class TextEncoding : uint8_t { Utf8, Utf8Bom, Utf16Le, Utf16Be };

struct ExportFormat {
  TextEncoding encoding = TextEncoding::Utf8;
  bool crlf = false;
};

struct ParsedExport {
  MemoryRegistry registry;
  ExportFormat format;
};

// Errors read "<file_name>:<line>: <reason>". Deletion entries ([-key],
// "name"=-) are refused: a file describes a registry, not changes to one.
support::Result<ParsedExport> parse_registry_export(std::string_view bytes, std::string_view file_name);

// The export text of a whole registry, in the given encoding and line ends.
std::string format_registry_export(const MemoryRegistry::Contents& contents, ExportFormat format);

// Reads and parses the file; every later write through one of its keys
// rewrites the file atomically (a temporary file renamed over it) in the
// encoding it was read in, and is undone when that fails (error 1016).
support::Result<std::unique_ptr<MemoryRegistry>> load_registry_file(const std::string& path);

}  // namespace platform::registry
