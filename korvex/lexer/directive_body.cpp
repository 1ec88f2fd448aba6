/*
 * Decodes a directive body into one DecodedDirective. decode_directive first tries a one-letter
 * switch; if there is none, read_named reads a name and picks the argument reader by its kind.
 * Switches and a name can both be present, since a comma list may end in a name.
 */
#include "korvex/lexer/directive_body.h"

#include "support/utf8/utf8.h"

namespace korvex::lexer {
namespace {

using K = CompilerDirectiveKind;

void read_named(Lexer& lx, DecodedDirective& d) {
  d.named = true;
  d.word = read_directive_word(lx);
  auto kind = directive_name_lookup(d.word);
  // An unknown name keeps kind None and no argument, with the cursor right after the word.
  if (!kind) return;
  d.kind = *kind;
  skip_blanks(lx);
  switch (d.kind) {
    case K::IfDef:
    case K::IfNDef:
    case K::Define:
    case K::UnDef:
      d.arg = wisp::WispText(read_directive_word(lx));
      break;
    case K::Align:
    case K::MinEnumSize:
      d.arg = read_on_off(lx);
      break;
    case K::Include:
      d.arg = IncludeArg{read_include_path(lx, IncludeKind::Source)};
      break;
    case K::Message: {
      MessageArg m;
      m.kind = message_kind(read_directive_word(lx));
      skip_blanks(lx);
      m.text = read_quoted_text(lx);
      d.arg = std::move(m);
      break;
    }
    case K::Description: {
      MessageArg m;
      m.text = read_quoted_text(lx);
      d.arg = std::move(m);
      break;
    }
    case K::TextBlock:
      d.arg = text_block_style(read_directive_word(lx));
      break;
    default:
      // Other kinds leave arg empty and the cursor at their argument.
      if (is_switch_directive(d.kind)) d.arg = read_on_off(lx);
      break;
  }
}

}  // namespace

std::string DecodedDirective::unknown_name() const {
  return support::utf8::is_valid(word) ? std::string(word) : std::string();
}

DecodedDirective decode_directive(Lexer& lx, bool active) {
  DecodedDirective d;
  SwitchArg first = read_switch(lx);
  // A failed read_switch has consumed nothing, so read_named sees the body from its first byte.
  if (first.state() == SwitchState::Invalid) {
    read_named(lx, d);
    return d;
  }
  d.switches.push_back(first);
  if (!active) return d;
  while (!lx.rest().empty() && lx.rest()[0] == ',') {
    lx.consume(1);
    SwitchArg next = read_switch(lx);
    // "R+,Q-" yields two switches; in "R+,HINTS OFF" the second part is read as a name and ends
    // the list.
    if (next.state() == SwitchState::Invalid) {
      read_named(lx, d);
      break;
    }
    d.switches.push_back(next);
  }
  return d;
}

}  // namespace korvex::lexer
