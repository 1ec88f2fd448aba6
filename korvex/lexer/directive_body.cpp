#include "korvex/lexer/directive_body.h"

namespace korvex::lexer {
namespace {

using K = CompilerDirectiveKind;

void read_named(Lexer& lx, DecodedDirective& d) {
  d.named = true;
  d.word = read_directive_word(lx);
  auto kind = directive_name_lookup(d.word);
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
    case K::TextBlock:
      d.arg = text_block_style(read_directive_word(lx));
      break;
    default:
      if (is_switch_directive(d.kind)) d.arg = read_on_off(lx);
      break;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string DecodedDirective::unknown_name() const {
  return is_valid_utf8(word) ? std::string(word) : std::string();
}

DecodedDirective decode_directive(Lexer& lx, bool active) {
  DecodedDirective d;
  SwitchArg first = read_switch(lx);
  if (first.state() == SwitchState::Invalid) {
    read_named(lx, d);
    return d;
  }
  d.switches.push_back(first);
  if (!active) return d;
  while (!lx.rest().empty() && lx.rest()[0] == ',') {
    lx.consume(1);
    SwitchArg next = read_switch(lx);
    if (next.state() == SwitchState::Invalid) {
      read_named(lx, d);
      break;
    }
    d.switches.push_back(next);
  }
  return d;
}

}  // namespace korvex::lexer
