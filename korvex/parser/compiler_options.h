#pragma once
// The compiler options a parse starts from and its directives change in
// place: the target, the conditional defines of the project and every
// switch field. The switch fields are named as the lexer's switch table
// expects them.

#include <cstdint>
#include <vector>

#include "wisp-text/wisp_text.h"

namespace korvex::parser {

struct CompilerOptions {
  std::vector<wisp::WispText> conditional_defines;
  uint8_t compiler_version = 0;  // 0 Delphi 7 ... 21 Delphi 13
  uint8_t platform = 0;          // 0 Win32 ... 12 Linux64

  uint8_t align = 8;
  uint8_t min_enum_size = 1;

  bool assertions = true;
  bool bool_eval = false;
  bool compatible_literals = false;
  bool debug_info = true;
  bool definition_info = false;
  bool deny_package_unit = false;
  bool design_only = false;
  bool duplicate_enable = false;
  bool dynamic_base = true;
  bool excess_precision = true;
  bool extended_compatibility = false;
  bool extended_syntax = true;
  bool finite_float = false;
  bool high_char_unicode = false;
  bool hints = true;
  bool implicit_build = true;
  bool imported_data = true;
  bool inline_ = true;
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
  bool string_checks = true;
  bool strong_link_types = false;
  bool typed_address = false;
  bool type_info = false;
  bool var_prop_setter = false;
  bool var_string_checks = true;
  bool warnings = true;
  bool weak_link_rtti = false;
  bool weak_package_unit = false;
  bool writeable_const = false;
  bool zero_based_strings = false;
  bool old_obj_warn = false;

  friend bool operator==(const CompilerOptions&, const CompilerOptions&) = default;
};

}  // namespace korvex::parser
