/*
 * Copies a fixed set of compiler switches out of the options and back again. take and restore both
 * run through for_each_saved with source and destination swapped, so the one field list decides
 * what is saved and what is written back, and the two directions cannot drift apart.
 */
#include "korvex/parser/switch_snapshot.h"

namespace korvex::parser {
namespace {

// Every saved field; deny_package_unit, dynamic_base, obj_export_all,
// string_checks, weak_package_unit and the non-switch fields are not saved.
template <class F>
void for_each_saved(CompilerOptions& dst, const CompilerOptions& src, F copy) {
  // A switch added to CompilerOptions takes part in saving and restoring once it has a line in
  // this list; until then a restore leaves its current value alone.
  copy(dst.assertions, src.assertions);
  copy(dst.bool_eval, src.bool_eval);
  copy(dst.compatible_literals, src.compatible_literals);
  copy(dst.debug_info, src.debug_info);
  copy(dst.definition_info, src.definition_info);
  copy(dst.design_only, src.design_only);
  copy(dst.duplicate_enable, src.duplicate_enable);
  copy(dst.excess_precision, src.excess_precision);
  copy(dst.extended_compatibility, src.extended_compatibility);
  copy(dst.extended_syntax, src.extended_syntax);
  copy(dst.finite_float, src.finite_float);
  copy(dst.high_char_unicode, src.high_char_unicode);
  copy(dst.hints, src.hints);
  copy(dst.implicit_build, src.implicit_build);
  copy(dst.imported_data, src.imported_data);
  copy(dst.inline_, src.inline_);
  copy(dst.io_checks, src.io_checks);
  copy(dst.legacy_if_end, src.legacy_if_end);
  copy(dst.local_symbols, src.local_symbols);
  copy(dst.long_strings, src.long_strings);
  copy(dst.method_info, src.method_info);
  copy(dst.native_cpp_interfaces, src.native_cpp_interfaces);
  copy(dst.old_type_layout, src.old_type_layout);
  copy(dst.open_strings, src.open_strings);
  copy(dst.optimization, src.optimization);
  copy(dst.overflow_checks, src.overflow_checks);
  copy(dst.pointer_math, src.pointer_math);
  copy(dst.range_checks, src.range_checks);
  copy(dst.real_compatibility, src.real_compatibility);
  copy(dst.reference_info, src.reference_info);
  copy(dst.run_only, src.run_only);
  copy(dst.safe_divide, src.safe_divide);
  copy(dst.scoped_enums, src.scoped_enums);
  copy(dst.stack_checks, src.stack_checks);
  copy(dst.stack_frames, src.stack_frames);
  copy(dst.strong_link_types, src.strong_link_types);
  copy(dst.typed_address, src.typed_address);
  copy(dst.type_info, src.type_info);
  copy(dst.var_prop_setter, src.var_prop_setter);
  copy(dst.var_string_checks, src.var_string_checks);
  copy(dst.warnings, src.warnings);
  copy(dst.weak_link_rtti, src.weak_link_rtti);
  copy(dst.writeable_const, src.writeable_const);
  copy(dst.zero_based_strings, src.zero_based_strings);
  copy(dst.old_obj_warn, src.old_obj_warn);
  copy(dst.align, src.align);
  copy(dst.min_enum_size, src.min_enum_size);
}

}  // namespace

SwitchSnapshot SwitchSnapshot::take(const CompilerOptions& o) {
  SwitchSnapshot s;
  // The generic parameters let one lambda assign each field whatever its type.
  for_each_saved(s.values, o, [](auto& d, const auto& v) { d = v; });
  return s;
}

// Writes the listed fields and no others. If range_checks and dynamic_base both change after take,
// restore brings back the old range_checks while dynamic_base keeps its new value. The snapshot
// itself is unchanged, so it can be restored more than once.
void SwitchSnapshot::restore(CompilerOptions& o) const {
  for_each_saved(o, values, [](auto& d, const auto& v) { d = v; });
}

}  // namespace korvex::parser
