#pragma once
// How switch directives change compiler options. The options record belongs
// to another layer; these templates only need its switch fields by name
// (`range_checks`, `align`, ...), so any record with those fields works.

#include <cstdint>

#include "korvex/lexer/directive_body.h"

namespace korvex::lexer {

// The boolean option a switch kind sets, or nullptr (AllowBind, NxCompat and
// the other switches without a field, and every non-switch kind). OldObjWarn
// has a field though its long name sets nothing: the letter E sets it.
template <class Options>
bool* switch_field(Options& o, CompilerDirectiveKind kind) {
  using K = CompilerDirectiveKind;
  switch (kind) {
    case K::Assertions: return &o.assertions;
    case K::BoolEval: return &o.bool_eval;
    case K::CompatibleLiterals: return &o.compatible_literals;
    case K::DebugInfo: return &o.debug_info;
    case K::DefinitionInfo: return &o.definition_info;
    case K::DenyPackageUnit: return &o.deny_package_unit;
    case K::DesignOnly: return &o.design_only;
    case K::DuplicateEnable: return &o.duplicate_enable;
    case K::DynamicBase: return &o.dynamic_base;
    case K::ExcessPrecision: return &o.excess_precision;
    case K::ExtendedCompatibility: return &o.extended_compatibility;
    case K::ExtendedSyntax: return &o.extended_syntax;
    case K::FiniteFloat: return &o.finite_float;
    case K::HighCharUnicode: return &o.high_char_unicode;
    case K::Hints: return &o.hints;
    case K::ImplicitBuild: return &o.implicit_build;
    case K::ImportedData: return &o.imported_data;
    case K::Inline: return &o.inline_;
    case K::IoChecks: return &o.io_checks;
    case K::LegacyIfEnd: return &o.legacy_if_end;
    case K::LocalSymbols: return &o.local_symbols;
    case K::LongStrings: return &o.long_strings;
    case K::MethodInfo: return &o.method_info;
    case K::Native_Cpp_Interfaces: return &o.native_cpp_interfaces;
    case K::ObjExportAll: return &o.obj_export_all;
    case K::OldTypeLayout: return &o.old_type_layout;
    case K::OpenStrings: return &o.open_strings;
    case K::Optimization: return &o.optimization;
    case K::OverflowChecks: return &o.overflow_checks;
    case K::PointerMath: return &o.pointer_math;
    case K::RangeChecks: return &o.range_checks;
    case K::RealCompatibility: return &o.real_compatibility;
    case K::ReferenceInfo: return &o.reference_info;
    case K::RunOnly: return &o.run_only;
    case K::SafeDivide: return &o.safe_divide;
    case K::ScopedEnums: return &o.scoped_enums;
    case K::StackChecks: return &o.stack_checks;
    case K::StackFrames: return &o.stack_frames;
    case K::StringChecks: return &o.string_checks;
    case K::StrongLinkTypes: return &o.strong_link_types;
    case K::TypedAddress: return &o.typed_address;
    case K::TypeInfo: return &o.type_info;
    case K::VarPropSetter: return &o.var_prop_setter;
    case K::VarStringChecks: return &o.var_string_checks;
    case K::Warnings: return &o.warnings;
    case K::WeakLinkRtti: return &o.weak_link_rtti;
    case K::WeakPackageUnit: return &o.weak_package_unit;
    case K::WriteableConst: return &o.writeable_const;
    case K::ZeroBasedStrings: return &o.zero_based_strings;
    case K::OldObjWarn: return &o.old_obj_warn;
    default: return nullptr;
  }
}

// Align / MinEnumSize (long names and the letters A and Z): off 1, on 8 or 4,
// a number only when it is an allowed size.
template <class Options>
void set_align_or_enum_size(Options& o, CompilerDirectiveKind kind, SwitchState state, uint8_t value) {
  const bool align = kind == CompilerDirectiveKind::Align;
  if (!align && kind != CompilerDirectiveKind::MinEnumSize) return;
  uint8_t& field = align ? o.align : o.min_enum_size;
  switch (state) {
    case SwitchState::Off: field = 1; break;
    case SwitchState::On: field = align ? 8 : 4; break;
    case SwitchState::Number:
      if (value == 1 || value == 2 || value == 4 || (align && (value == 8 || value == 16))) field = value;
      break;
    case SwitchState::Invalid: break;
  }
}

// One one-letter switch. A letter sets the same field as its long name (so
// {$R+} makes {$IFOPT R+} true); A and Z set the sizes; numbers after other
// letters and letters without a kind change nothing.
template <class Options>
void apply_letter_switch(Options& o, SwitchArg s) {
  auto kind = letter_switch_kind(s.letter());
  if (!kind) return;
  if (*kind == CompilerDirectiveKind::Align || *kind == CompilerDirectiveKind::MinEnumSize) {
    set_align_or_enum_size(o, *kind, s.state(), s.value());
    return;
  }
  if (s.state() != SwitchState::On && s.state() != SwitchState::Off) return;
  if (bool* f = switch_field(o, *kind)) *f = s.state() == SwitchState::On;
}

// A long switch name with its ON/OFF (or number) argument.
template <class Options>
void apply_long_switch(Options& o, CompilerDirectiveKind kind, OnOffArg arg) {
  if (kind == CompilerDirectiveKind::Align || kind == CompilerDirectiveKind::MinEnumSize) {
    set_align_or_enum_size(o, kind, arg.state, arg.value);
    return;
  }
  if (!is_switch_directive(kind)) return;
  if (arg.state != SwitchState::On && arg.state != SwitchState::Off) return;
  if (bool* f = switch_field(o, kind)) *f = arg.state == SwitchState::On;
}

// Applies every switch of a decoded directive. Nothing changes in inactive
// code: a switch inside a branch that is not compiled must not leak out.
template <class Options>
void apply_switches(Options& o, const DecodedDirective& d, bool active) {
  if (!active) return;
  for (SwitchArg s : d.switches) apply_letter_switch(o, s);
  if (const auto* arg = std::get_if<OnOffArg>(&d.arg)) apply_long_switch(o, d.kind, *arg);
}

}  // namespace korvex::lexer
