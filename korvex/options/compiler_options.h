#pragma once
// The settings a unit is analysed under: target, predefined conditional
// symbols, where units are searched, aliases and scopes, runtime packages,
// and every compiler switch at the top of a unit. Equality decides whether
// the units of a package must be analysed again, so it is part of the
// contract: names compare ignoring ASCII case, paths component by component.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvex/env/compiler_version.h"
#include "korvex/env/platform.h"
#include "korvex/options/path_list.h"
#include "support/core/index_map.h"
#include "support/core/name_hash.h"
#include "wisp-text/wisp_text.h"

namespace korvex::options {

enum class AppType : uint8_t { Gui = 0, Console = 1 };

// Old unit name -> new unit name; keys ignore ASCII case.
using UnitAliases = support::IndexMap<wisp::WispText, wisp::WispText, support::NameHash, support::NameEq>;

// The switch fields in declaration order; X(field) for each.
#define KORVEX_OPTIONS_SWITCHES(X) \
  X(assertions)                    \
  X(bool_eval)                     \
  X(compatible_literals)           \
  X(debug_info)                    \
  X(definition_info)               \
  X(deny_package_unit)             \
  X(design_only)                   \
  X(duplicate_enable)              \
  X(dynamic_base)                  \
  X(excess_precision)              \
  X(extended_compatibility)        \
  X(extended_syntax)               \
  X(finite_float)                  \
  X(high_char_unicode)             \
  X(hints)                         \
  X(implicit_build)                \
  X(imported_data)                 \
  X(inline_)                       \
  X(io_checks)                     \
  X(legacy_if_end)                 \
  X(local_symbols)                 \
  X(long_strings)                  \
  X(method_info)                   \
  X(native_cpp_interfaces)         \
  X(obj_export_all)                \
  X(old_type_layout)               \
  X(open_strings)                  \
  X(optimization)                  \
  X(overflow_checks)               \
  X(pointer_math)                  \
  X(range_checks)                  \
  X(real_compatibility)            \
  X(reference_info)                \
  X(run_only)                      \
  X(safe_divide)                   \
  X(scoped_enums)                  \
  X(stack_checks)                  \
  X(stack_frames)                  \
  X(string_checks)                 \
  X(strong_link_types)             \
  X(typed_address)                 \
  X(type_info)                     \
  X(var_prop_setter)               \
  X(var_string_checks)             \
  X(warnings)                      \
  X(weak_link_rtti)                \
  X(weak_package_unit)             \
  X(writeable_const)               \
  X(zero_based_strings)            \
  X(old_obj_warn)

struct CompilerOptions {
  env::CompilerVersion version = env::CompilerVersion::Delphi12;
  env::Platform platform = env::Platform::Win32;
  std::vector<wisp::WispText> conditional_defines;
  PathList unit_search_paths;
  PathList library_paths;
  PathList browsing_paths;
  UnitAliases unit_aliases;
  std::vector<wisp::WispText> unit_scopes;
  std::optional<std::vector<wisp::WispText>> use_packages;

  // `inline` is spelled `inline_` (a keyword).
  bool assertions = true;
  bool bool_eval = false;
  bool compatible_literals = false;
  bool debug_info = true;
  bool definition_info = true;
  bool deny_package_unit = false;
  bool design_only = false;
  bool duplicate_enable = false;
  bool dynamic_base = false;
  bool excess_precision = false;
  bool extended_compatibility = false;
  bool extended_syntax = true;
  bool finite_float = false;
  bool high_char_unicode = false;
  bool hints = false;
  bool implicit_build = false;
  bool imported_data = true;
  bool inline_ = false;
  bool io_checks = true;
  bool legacy_if_end = false;
  bool local_symbols = true;
  bool long_strings = true;
  bool method_info = false;
  bool native_cpp_interfaces = false;
  bool obj_export_all = false;
  bool old_type_layout = false;
  bool open_strings = true;
  bool optimization = true;
  bool overflow_checks = false;
  bool pointer_math = false;
  bool range_checks = false;
  bool real_compatibility = false;
  bool reference_info = false;
  bool run_only = false;
  bool safe_divide = false;
  bool scoped_enums = false;
  bool stack_checks = false;
  bool stack_frames = false;
  bool string_checks = false;
  bool strong_link_types = false;
  bool typed_address = false;
  bool type_info = false;
  bool var_prop_setter = false;
  bool var_string_checks = true;
  bool warnings = false;
  bool weak_link_rtti = false;
  bool weak_package_unit = false;
  bool writeable_const = false;
  bool zero_based_strings = false;
  bool old_obj_warn = false;

  uint8_t align = 8;
  uint8_t min_enum_size = 1;
  AppType app_type = AppType::Gui;

  // The defaults for a version and platform.
  static CompilerOptions create(env::CompilerVersion version, env::Platform platform);

  // A deep copy (the parse hands one to every parser).
  CompilerOptions clone() const { return *this; }

  friend bool operator==(const CompilerOptions& a, const CompilerOptions& b);
};

// Equality of path lists: same length, and each pair equal component by
// component (so `a\b` equals `a/b` and `a\\b`, but `A` is not `a`).
bool path_lists_equal(const std::vector<std::string>& a, const std::vector<std::string>& b);
// Equality of name lists ignoring ASCII case.
bool name_lists_equal(const std::vector<wisp::WispText>& a, const std::vector<wisp::WispText>& b);

}  // namespace korvex::options
