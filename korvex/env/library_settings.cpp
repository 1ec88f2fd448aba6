/*
 * Turns the values of a platform's library key into a LibraryPaths record. The values are fetched
 * together, and two tables then map each registry name to a member, which is filled either with a
 * list split at semicolons or with the text as it stands.
 */
#include "korvex/env/library_settings.h"

#include <fmt/format.h>

namespace korvex::env {
namespace {

// Gives one piece more than there are semicolons: "a;;b" becomes "a", "" and "b", and an empty
// text becomes a list of one empty string, not an empty list.
std::vector<std::string> split_paths(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t sep = text.find(';', start);
    // For the last piece npos serves as the length, which makes substr take the rest of the text.
    out.emplace_back(text.substr(start, sep == std::string_view::npos ? sep : sep - start));
    if (sep == std::string_view::npos) return out;
    start = sep + 1;
  }
}

}  // namespace

support::Result<LibraryPaths> read_library_settings(const InstallationKey& key, Platform p) {
  auto sub_name = library_key_for_platform(key, p);
  if (!sub_name) return std::move(sub_name).error();
  auto sub = key.key.open(*sub_name, reg::Access::Read);
  if (!sub) return sub.error().to_error();
  auto values = sub->values();
  if (!values) return values.error().to_error();

  using List = std::vector<std::string> LibraryPaths::*;
  using Single = std::string LibraryPaths::*;
  // Member pointers let one loop fill whichever field a name selects, so a further setting needs a
  // member and a table row but no new branch.
  struct ListField {
    std::string_view name;
    List field;
  };
  struct SingleField {
    std::string_view name;
    Single field;
  };
  static constexpr ListField kLists[] = {
      {"Browsing Path", &LibraryPaths::browsing_path},
      {"Debug DCU Path", &LibraryPaths::debug_dcu_path},
      {"Language Library Path", &LibraryPaths::language_library_path},
      {"Namespace Search Path", &LibraryPaths::namespace_search_path},
      {"Package Search Path", &LibraryPaths::package_search_path},
      {"Search Path", &LibraryPaths::search_path},
      {"Translated Debug Library Path", &LibraryPaths::translated_debug_library_path},
      {"Translated Library Path", &LibraryPaths::translated_library_path},
      {"Translated Resource Path", &LibraryPaths::translated_resource_path},
  };
  static constexpr SingleField kSingles[] = {
      {"HPP Output Directory", &LibraryPaths::hpp_output_directory},
      {"Package DCP Output", &LibraryPaths::package_dcp_output},
      {"Package DPL Output", &LibraryPaths::package_dpl_output},
  };

  // A setting absent from the registry leaves its member empty, which for a list differs from a
  // value that is present but blank.
  LibraryPaths paths;
  for (const auto& v : *values) {
    const ListField* list = nullptr;
    const SingleField* single = nullptr;
    for (const auto& f : kLists)
      if (f.name == v.name) list = &f;
    for (const auto& f : kSingles)
      if (f.name == v.name) single = &f;
    // Unknown names are skipped before their type is examined, so a binary value under such a name
    // cannot fail the whole read.
    if (!list && !single) continue;
    // A setting that is not text would be misread as a path: refuse it.
    auto text = reg::value_text(v.value);
    if (!text)
      return support::Error::with_cause(fmt::format("Failed to read the library setting \"{}\"", v.name),
                                        text.error().to_error());
    if (list)
      paths.*(list->field) = split_paths(*text);
    else
      paths.*(single->field) = std::move(*text);
  }
  return paths;
}

}  // namespace korvex::env
