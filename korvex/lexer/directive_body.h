#pragma once
// Decoding the body of one compiler directive: a list of one-letter switches,
// or a directive name with the argument its kind takes. Decoding only reads;
// what a directive does to options, defines and conditionals is up to the
// caller (switch_options.h applies the switches).

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvex/lexer/directive.h"

namespace korvex::lexer {

struct MessageArg {
  MessageKind kind = MessageKind::None;  // None counts as Hint
  std::string text;
  friend bool operator==(const MessageArg&, const MessageArg&) = default;
};

struct IncludeArg {
  std::optional<IncludePath> path;  // none: a quoted path without its closing quote
  friend bool operator==(const IncludeArg&, const IncludeArg&) = default;
};

// The argument read for a named directive. Nothing is read for If, ElseIf
// and IfOpt: the lexer is left at their argument (blanks skipped), which the
// caller reads as tokens in directive-body mode or with the readers.
using DirectiveArg = std::variant<std::monostate,  // none read
                                  wisp::WispText,  // IfDef, IfNDef, Define, UnDef: the symbol
                                  OnOffArg,        // Align, MinEnumSize, the long switch names
                                  IncludeArg,      // Include
                                  MessageArg,      // Message, Description (text only)
                                  TextBlockStyle>; // TextBlock (read and dropped by callers)

struct DecodedDirective {
  // One-letter switches at the start of the body, in order.
  std::vector<SwitchArg> switches;
  // A directive name was read: the whole body when it is no switch list, or
  // the text after a comma that holds no valid switch.
  bool named = false;
  std::string_view word;  // the name as written (a view into the text)
  CompilerDirectiveKind kind = CompilerDirectiveKind::None;  // None: not in the table
  DirectiveArg arg;

  // A name that is not in the table: reported in active code only.
  bool is_unknown() const { return named && kind == CompilerDirectiveKind::None; }
  // The name to report for an unknown directive: the word, or empty when it
  // is not valid UTF-8.
  std::string unknown_name() const;
};

// Decodes the body in the lexer's window from its cursor. In inactive code a
// switch list is read no further than its first switch.
DecodedDirective decode_directive(Lexer& lx, bool active);

}  // namespace korvex::lexer
