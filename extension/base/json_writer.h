#pragma once
// The streaming JSON writer: a state machine over one in-memory text buffer.
// No whitespace or line breaks are ever written; a misplaced action raises
// EJsonWriterException "Unexpected write action: %s. Current state: %s".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extension/base/exceptions.h"

namespace extension::base {

class EJsonWriterException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EJsonWriterException"; }
};

class TJsonWriter {
 public:
  enum class TState : uint8_t {
    Initial,
    ObjectStart,
    PropertyName,
    PropertyValue,
    ArrayStart,
    ArrayElement,
    Finished,
    Error,
  };
  enum class TWriteAction : uint8_t {
    WriteStartObject,
    WriteEndObject,
    WriteStartArray,
    WriteEndArray,
    WritePropertyName,
    WriteValue,
  };

  TJsonWriter() = default;

  void WriteStartObject();
  void WriteEndObject();
  void WriteStartArray();
  void WriteEndArray();
  void WritePropertyName(std::string_view name);
  // A name quoted and escaped already, with its colon ("\"line\":"): what
  // the serializer's contracts keep, so that names are escaped once per type.
  struct QuotedName {
    std::string_view text;
  };
  void WritePropertyName(QuotedName name);
  void WriteNull();
  void WriteBoolean(bool b);
  // Text is UTF-8; an ill-formed sequence is written as U+FFFD, so the
  // output is always valid JSON.
  void WriteString(std::string_view s);
  void WriteInteger(int32_t n);
  void WriteInt64(int64_t n);
  void WriteUInt64(uint64_t n);
  // Shortest round-trip form; NaN and the infinities (which JSON cannot
  // hold) are written as null.
  void WriteFloat(double d);

  // The text written so far.
  const std::string& ToString() const { return out_; }
  std::string TakeString() { return std::move(out_); }
  TState GetState() const { return state_; }
  void Reserve(size_t bytes) { out_.reserve(bytes); }

  // Appends `s` as a JSON string: quoted, escaped, ill-formed UTF-8 as U+FFFD.
  static void AppendQuoted(std::string& out, std::string_view s);

  static std::string_view StateName(TState state);
  static std::string_view ActionName(TWriteAction action);

 private:
  void Advance(TWriteAction action);
  [[noreturn]] void Unexpected(TWriteAction action) const;

  std::string out_;
  TState state_ = TState::Initial;
  std::vector<TState> stack_;
};

}  // namespace extension::base
