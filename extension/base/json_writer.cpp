/*
 * Builds compact JSON text in memory while a state machine checks that the calls form a legal
 * sequence. Each write method calls Advance first, which either throws or adds the comma the
 * position needs, and then appends its own token. state_ tells what may follow in the innermost
 * open container, and stack_ holds the state to resume when that container closes. Strings pass
 * through AppendQuoted, as do names that are not quoted already.
 */
#include "extension/base/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "support/utf8/utf8.h"

namespace extension::base {

namespace {

using WriterState = TJsonWriter::TState;
using WriterAction = TJsonWriter::TWriteAction;

// 0: copied as is; 1: written as a short escape or \u00XX; 2: not ASCII.
constexpr std::array<uint8_t, 256> kJsonWriterClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  // JSON permits an escaped slash but does not require it.
  t['/'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

}  // namespace

std::string_view TJsonWriter::StateName(TState state) {
  switch (state) {
    case WriterState::Initial: return "Initial";
    case WriterState::ObjectStart: return "ObjectStart";
    case WriterState::PropertyName: return "PropertyName";
    case WriterState::PropertyValue: return "PropertyValue";
    case WriterState::ArrayStart: return "ArrayStart";
    case WriterState::ArrayElement: return "ArrayElement";
    case WriterState::Finished: return "Finished";
    case WriterState::Error: return "Error";
  }
  return "?";
}

std::string_view TJsonWriter::ActionName(TWriteAction action) {
  switch (action) {
    case WriterAction::WriteStartObject: return "WriteStartObject";
    case WriterAction::WriteEndObject: return "WriteEndObject";
    case WriterAction::WriteStartArray: return "WriteStartArray";
    case WriterAction::WriteEndArray: return "WriteEndArray";
    case WriterAction::WritePropertyName: return "WritePropertyName";
    case WriterAction::WriteValue: return "WriteValue";
  }
  throw EAssertionFailed("Invalid enum argument.");
}

// Must not return: the default branches in Advance have no break, so a rejected action would go on
// to change state_.
void TJsonWriter::Unexpected(TWriteAction action) const {
  throw EJsonWriterException(
      fmt::format("Unexpected write action: {}. Current state: {}", ActionName(action), StateName(state_)));
}

// Validates the action against the state, writes the separator it needs and
// moves to the next state.
void TJsonWriter::Advance(TWriteAction action) {
  switch (action) {
    case WriterAction::WriteStartObject:
    case WriterAction::WriteStartArray: {
      const WriterState inner = action == WriterAction::WriteStartObject ? WriterState::ObjectStart : WriterState::ArrayStart;
      // Pushes the state the enclosing level will have once this container closes. For {"a":[1]}
      // the object pushes Finished and the array pushes PropertyValue; the closing bracket
      // restores PropertyValue, so another name may follow, and the closing brace restores
      // Finished, after which every action is rejected.
      switch (state_) {
        case WriterState::Initial: stack_.push_back(WriterState::Finished); break;
        case WriterState::PropertyName: stack_.push_back(WriterState::PropertyValue); break;
        case WriterState::ArrayStart: stack_.push_back(WriterState::ArrayElement); break;
        case WriterState::ArrayElement:
          out_.push_back(',');
          stack_.push_back(WriterState::ArrayElement);
          break;
        default: Unexpected(action);
      }
      state_ = inner;
      return;
    }
    case WriterAction::WriteEndObject:
    case WriterAction::WriteEndArray: {
      const bool object = action == WriterAction::WriteEndObject;
      // PropertyName is in neither list, so an object cannot close between a name and its value.
      const bool allowed = object ? state_ == WriterState::ObjectStart || state_ == WriterState::PropertyValue
                                  : state_ == WriterState::ArrayStart || state_ == WriterState::ArrayElement;
      if (!allowed || stack_.empty()) Unexpected(action);
      state_ = stack_.back();
      stack_.pop_back();
      return;
    }
    case WriterAction::WritePropertyName:
      if (state_ == WriterState::PropertyValue) {
        out_.push_back(',');
      } else if (state_ != WriterState::ObjectStart) {
        Unexpected(action);
      }
      state_ = WriterState::PropertyName;
      return;
    case WriterAction::WriteValue:
      // Initial is not accepted here, so the root must be an object or an array. ArrayElement
      // keeps its state because each further element needs a comma too.
      switch (state_) {
        case WriterState::PropertyName: state_ = WriterState::PropertyValue; return;
        case WriterState::ArrayStart: state_ = WriterState::ArrayElement; return;
        case WriterState::ArrayElement: out_.push_back(','); return;
        default: Unexpected(action);
      }
  }
  throw EAssertionFailed("Invalid enum argument.");
}

void TJsonWriter::WriteStartObject() {
  Advance(WriterAction::WriteStartObject);
  out_.push_back('{');
}
void TJsonWriter::WriteEndObject() {
  Advance(WriterAction::WriteEndObject);
  out_.push_back('}');
}
void TJsonWriter::WriteStartArray() {
  Advance(WriterAction::WriteStartArray);
  out_.push_back('[');
}
void TJsonWriter::WriteEndArray() {
  Advance(WriterAction::WriteEndArray);
  out_.push_back(']');
}
void TJsonWriter::WritePropertyName(std::string_view name) {
  Advance(WriterAction::WritePropertyName);
  AppendQuoted(out_, name);
  out_.push_back(':');
}
void TJsonWriter::WritePropertyName(QuotedName name) {
  Advance(WriterAction::WritePropertyName);
  // Copied verbatim, colon included; nothing is added or checked here.
  out_.append(name.text);
}
void TJsonWriter::WriteNull() {
  Advance(WriterAction::WriteValue);
  out_.append("null");
}
void TJsonWriter::WriteBoolean(bool b) {
  Advance(WriterAction::WriteValue);
  out_.append(b ? "true" : "false");
}
void TJsonWriter::WriteString(std::string_view s) {
  Advance(WriterAction::WriteValue);
  AppendQuoted(out_, s);
}

namespace {

template <class N>
void json_writer_append_number(std::string& out, N n) {
  // Large enough for the longest results, 20 characters for a 64-bit integer and 24 for a
  // shortest-form double, so the error code needs no check.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

}  // namespace

void TJsonWriter::WriteInteger(int32_t n) {
  Advance(WriterAction::WriteValue);
  json_writer_append_number(out_, n);
}
void TJsonWriter::WriteInt64(int64_t n) {
  Advance(WriterAction::WriteValue);
  json_writer_append_number(out_, n);
}
void TJsonWriter::WriteUInt64(uint64_t n) {
  Advance(WriterAction::WriteValue);
  json_writer_append_number(out_, n);
}
void TJsonWriter::WriteFloat(double d) {
  Advance(WriterAction::WriteValue);
  // Tested after Advance, so the null still counts as a value and gets its comma.
  if (!std::isfinite(d)) {
    out_.append("null");
    return;
  }
  json_writer_append_number(out_, d);
}

// Plain bytes and well-formed multi-byte sequences only move i forward; they are copied in one
// append when an escape, a bad sequence or the end is reached. For the bytes 61 22 C3 A9, the
// quote at index 1 flushes "a" and sets run to 2, then the last append copies the two remaining
// bytes.
void TJsonWriter::AppendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('"');
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < s.size()) {
    // Where char is signed, a byte from 0x80 up would otherwise give an index outside the table.
    const auto c = static_cast<unsigned char>(s[i]);
    const uint8_t cls = kJsonWriterClass[c];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 2) {
      const auto step = support::utf8::step(s, i);
      if (step.code != support::utf8::kInvalidCode) {
        i += step.length;
        continue;
      }
      out.append(s.data() + run, i - run);
      out.append("\xEF\xBF\xBD");
      // The loop advances by this length alone, so it must be at least 1. Moving run to the same
      // place keeps the bad bytes out of the output.
      i += support::utf8::malformed_length(s, i);
      run = i;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      case '"': out.append("\\\""); break;
      case '/': out.append("\\/"); break;
      case '\\': out.append("\\\\"); break;
      default: {
        const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(u, sizeof u);
      }
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

}  // namespace extension::base
