/*
 * Reads template values back as texts, sequences, map entries and identifiers, for decoders of
 * function arguments. text() and identifier() first ask refused() whether the value can be decoded
 * at all, then test its kind, and use unexpected() to word a mismatch. SeqView and entries_of()
 * instead answer none on a mismatch, leaving the error to the caller. Objects are treated by the
 * shape they report, so a sequence object passes where a list does.
 */
#include "support/jinja/decode.h"

#include "support/error/decode_messages.h"
#include "support/utf8/utf8.h"

namespace support::jinja::decode {

namespace msg = support::decode;

std::string unexpected(const Value& v) {
  switch (v.kind()) {
    case ValueKind::undefined: return "undefined";
    case ValueKind::none: return "none";
    case ValueKind::boolean: return msg::unexpected_bool(v.as_bool());
    case ValueKind::unsigned_int: return msg::unexpected_unsigned(v.as_u64());
    case ValueKind::signed_int: return msg::unexpected_signed(v.as_i64());
    case ValueKind::floating: return msg::unexpected_float(v.as_f64());
    case ValueKind::text: return msg::unexpected_string(v.as_str());
    case ValueKind::bytes: return std::string(msg::unexpected_bytes);
    case ValueKind::seq: return std::string(msg::unexpected_sequence);
    case ValueKind::map: return std::string(msg::unexpected_map);
    case ValueKind::object:
      switch (v.as_object().repr()) {
        case Object::Repr::seq: return std::string(msg::unexpected_sequence);
        case Object::Repr::map: return std::string(msg::unexpected_map);
        case Object::Repr::plain: break;
      }
      // Reached by the break above, for an object that is neither a sequence nor a map.
      return "plain object";
    case ValueKind::invalid: return "invalid value";
  }
  return "value";
}

std::optional<Error> refused(const Value& v) {
  if (v.is_kwargs()) return Error("cannot deserialize from kwargs");
  if (v.kind() == ValueKind::object && v.as_object().repr() == Object::Repr::plain)
    return Error("cannot deserialize plain objects");
  if (v.kind() == ValueKind::invalid) return v.as_error();
  return std::nullopt;
}

Result<std::string> text(const Value& v) {
  if (auto e = refused(v)) return std::move(*e);
  if (v.kind() == ValueKind::text) return std::string(v.as_str());
  // Bytes are an accepted type, so malformed UTF-8 is reported as an invalid value, not an invalid
  // type.
  if (v.kind() == ValueKind::bytes) {
    if (!utf8::is_valid(v.as_str()))
      return Error(msg::invalid_value(msg::unexpected_bytes, "a string"));
    return std::string(v.as_str());
  }
  return Error(msg::invalid_type(unexpected(v), "a string"));
}

Result<std::optional<std::string>> optional_text(const Value& v) {
  // Tested before text(), which would turn both into an invalid-type error.
  if (v.is_none() || v.is_undefined()) return std::optional<std::string>();
  auto t = text(v);
  if (!t) return std::move(t).error();
  return std::optional<std::string>(std::move(*t));
}

std::optional<SeqView> SeqView::of(const Value& v) {
  SeqView view;
  // Only the address is kept, so the value must outlive the view.
  view.value_ = &v;
  if (v.kind() == ValueKind::seq) {
    view.size_ = v.as_list().size();
  } else if (v.kind() == ValueKind::object && v.as_object().repr() == Object::Repr::seq) {
    // The length is asked for once; a later change in the object is not seen by size().
    view.size_ = v.as_object().length();
  } else {
    return std::nullopt;
  }
  return view;
}

// The index is not checked against size(); the caller must stay below it.
Value SeqView::at(std::size_t i) const {
  if (value_->kind() == ValueKind::seq) return value_->as_list()[i];
  return value_->as_object().get(Value::from_u64(i));
}

std::optional<std::vector<ValueEntry>> entries_of(const Value& v) {
  if (v.kind() == ValueKind::map) {
    std::vector<ValueEntry> out;
    out.reserve(v.as_map().size());
    for (const auto& [key, value] : v.as_map()) out.emplace_back(key, value);
    return out;
  }
  if (v.kind() == ValueKind::object && v.as_object().repr() == Object::Repr::map) {
    std::vector<ValueEntry> out;
    for (Value& key : v.as_object().keys()) {
      // Fetched before the key is moved into the entry, since the lookup still needs it.
      Value value = v.as_object().get(key);
      out.emplace_back(std::move(key), std::move(value));
    }
    return out;
  }
  return std::nullopt;
}

Result<Identifier> identifier(const Value& key, std::string_view expected) {
  if (auto e = refused(key)) return std::move(*e);
  Identifier id;
  switch (key.kind()) {
    case ValueKind::text:
    // The name is a view into the key's own bytes, not checked as UTF-8, so it must not be used
    // after the key is gone.
    case ValueKind::bytes: id.name = key.as_str(); return id;
    case ValueKind::unsigned_int:
      id.by_index = true;
      id.index = key.as_u64();
      return id;
    // Signed integers land here too: only an unsigned one counts as an index.
    default: return Error(msg::invalid_type(unexpected(key), expected));
  }
}

}  // namespace support::jinja::decode
