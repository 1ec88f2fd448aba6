#pragma once
// Records to JSON text and JSON trees back to records, by the extension's
// wire rules. A record type declares its contract once, as a compile-time
// list of fields found by argument-dependent lookup:
//
//   struct TPosition { int Line = 0; int Character = 0; };
//   constexpr auto JsonContract(std::type_identity<TPosition>) {
//     return std::tuple{JsonField("Line", &TPosition::Line),
//                       JsonField("Character", &TPosition::Character)};
//   }
//
// A field may carry a wire name (JsonProperty, never changed by the naming
// policy), a converter type (JsonConverter<C>), the required mark
// (JsonRequired) or the ignore mark (JsonIgnore). The naming policy is
// applied to declared names once per type; members are written in the
// listed order (a class lists its own fields, then those of its ancestors).
//
// Value kinds: bool (true/false); integers (numbers); enum classes (their
// ordinal numbers); floating point; std::string (UTF-8); std::optional<T>
// (null when empty, never omitted); std::vector<T> (arrays, null reads as
// empty); records with a contract (objects); std::shared_ptr/unique_ptr to
// such a record (written only; null when empty); TValue (a boxed value,
// written only; omitted when empty unless required). Anything else, and
// reading what can only be written, is refused at compile time.
//
// Reading is lenient: integers take true/false as 1/0, numeric strings as
// their number, other strings and null as 0, floats truncated; strings take
// numbers and booleans in their JSON text and null as ""; undeclared members
// are ignored; absent members keep the record's defaults.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/base/json_writer.h"
#include "support/json/value.h"

namespace extension::base {

// A parsed JSON value, the node that readers and converters read.
using TJsonNode = support::json::Value;

class EJsonSerializationException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EJsonSerializationException"; }
};

// The JSON tree's own failures; Deserialize turns them into
// EJsonSerializationException "Deserialize error." with this as the inner.
class EJsonException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EJsonException"; }
};
// Text that is not JSON (with line and column).
class EJsonParserException : public EJsonException {
 public:
  using EJsonException::EJsonException;
  const char* ClassName() const noexcept override { return "EJsonParserException"; }
};
// A node read as a kind it cannot be read as.
class EJsonCastException : public EJsonException {
 public:
  using EJsonException::EJsonException;
  const char* ClassName() const noexcept override { return "EJsonCastException"; }
};

enum class TJsonNamingPolicy : uint8_t { AsDeclared = 0, LowerFirst = 1, UpperFirst = 2 };

// The wire name of a declared name: only the first character changes.
std::string ApplyNamingPolicy(std::string_view declared_name, TJsonNamingPolicy policy);

// ---- contracts ----

struct TJsonNoConverter {};

template <class Record, class Value, class Converter = TJsonNoConverter, bool Ignored = false>
struct TJsonField {
  using RecordType = Record;
  using ValueType = Value;
  using ConverterType = Converter;
  static constexpr bool IsIgnored = Ignored;

  std::string_view DeclaredName;
  Value Record::*Member;
  std::string_view PropertyName{};  // replaces the declared name when not empty
  bool Required = false;

  constexpr TJsonField JsonProperty(std::string_view name) const {
    TJsonField f = *this;
    f.PropertyName = name;
    return f;
  }
  constexpr TJsonField JsonRequired() const {
    TJsonField f = *this;
    f.Required = true;
    return f;
  }
  template <class C>
  constexpr TJsonField<Record, Value, C, Ignored> JsonConverter() const {
    return {DeclaredName, Member, PropertyName, Required};
  }
  constexpr TJsonField<Record, Value, Converter, true> JsonIgnore() const {
    return {DeclaredName, Member, PropertyName, Required};
  }
};

template <class Record, class Value>
constexpr TJsonField<Record, Value> JsonField(std::string_view declared_name, Value Record::*member) {
  return {declared_name, member};
}

template <class T>
concept HasJsonContract = requires { JsonContract(std::type_identity<T>{}); };

class TValue;
class TJsonSerializer;

// One member of a record's contract, its wire name resolved.
struct TJsonProperty {
  std::string Name;
  std::string QuotedName;  // "\"name\":", escaped once
  bool IsRequired = false;
  bool HasConverter = false;
  // Null where the field's kind cannot be written or read.
  void (*Write)(TJsonWriter& writer, const void* record, const TJsonProperty& property, TJsonNamingPolicy policy) =
      nullptr;
  void (*Read)(const TJsonNode& node, void* record, TJsonNamingPolicy policy) = nullptr;
};

struct TJsonObjectContract {
  const std::type_info* UnderlyingType = nullptr;
  std::vector<TJsonProperty> Members;
  // The first member of that wire name (exact, case-sensitive), or null.
  const TJsonProperty* MemberLookup(std::string_view name) const;
};

// ---- converters ----

// The names of an enumeration's values by ordinal, for TEnumStringConverter:
//   template <> struct TJsonEnumNames<TKind> {
//     static constexpr std::array<std::string_view, 3> Names{"A", "B", "C"};
//   };
template <class E>
struct TJsonEnumNames;

// Writes an array of name/value pairs as one object, a string member per
// pair in array order. Writing only.
struct TMapConverter {
  template <class Pairs>
  static void WriteJson(TJsonWriter& writer, const Pairs& pairs) {
    writer.WriteStartObject();
    for (const auto& [name, value] : pairs) {
      writer.WritePropertyName(name);
      writer.WriteString(value);
    }
    writer.WriteEndObject();
  }
};

// The node's text view to the enumeration value of that name (ASCII case
// ignored); a name matching none gives the value of ordinal 0. Reading only.
struct TEnumStringConverter {
  template <class E>
  static void ReadJson(const TJsonNode& node, E& value);
};

// ---- node views (the tree library's conversions) ----

namespace json_detail {

int64_t IntegerView(const TJsonNode& node);
uint64_t UnsignedView(const TJsonNode& node);
double FloatView(const TJsonNode& node);
std::string TextView(const TJsonNode& node);
// Null for a null node (an empty array); raises EJsonCastException for a
// node that is neither null nor an array.
const support::json::Array* ArrayView(const TJsonNode& node);
// Raises EAssertionFailed "json <> nil" for a node that is not an object.
const support::json::Object& ObjectView(const TJsonNode& node);
[[noreturn]] void RaiseInvalidCast();
[[noreturn]] void RaiseUnsupportedType(std::string_view kind_name);
int FindEnumName(const std::string_view* names, size_t count, std::string_view text);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOwner : std::false_type {};
template <class T>
struct IsOwner<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsOwner<std::unique_ptr<T, D>> : std::true_type {};

template <class T>
constexpr bool kIsCharacter = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
                              std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template <class T>
constexpr bool kIsScalar = std::is_same_v<T, bool> || (std::is_integral_v<T> && !kIsCharacter<T>) ||
                           std::is_enum_v<T> || std::is_floating_point_v<T> || std::is_same_v<T, std::string>;

}  // namespace json_detail

// Whether a value of this kind can be written or read (the outer kind; a
// record's own fields are checked where the record is written or read).
template <class T>
constexpr bool IsJsonWritable = [] {
  using namespace json_detail;
  if constexpr (kIsScalar<T> || HasJsonContract<T> || std::is_same_v<T, TValue>) {
    return true;
  } else if constexpr (IsOptional<T>::value || IsVector<T>::value) {
    return IsJsonWritable<typename T::value_type>;
  } else if constexpr (IsOwner<T>::value) {
    return HasJsonContract<typename T::element_type>;
  } else {
    return false;
  }
}();

template <class T>
constexpr bool IsJsonReadable = [] {
  using namespace json_detail;
  if constexpr (kIsScalar<T> || HasJsonContract<T>) {
    return true;
  } else if constexpr (IsOptional<T>::value || IsVector<T>::value) {
    return IsJsonReadable<typename T::value_type>;
  } else {
    return false;
  }
}();

namespace json_detail {

template <class T>
void WriteValue(TJsonWriter& writer, const T& value, TJsonNamingPolicy policy);
template <class T>
void ReadValue(const TJsonNode& node, T& value, TJsonNamingPolicy policy);

template <class T>
struct Fields {
  static constexpr auto value = JsonContract(std::type_identity<T>{});
};

template <class F>
constexpr bool kFieldWritable = F::IsIgnored ||
                                (std::is_same_v<typename F::ConverterType, TJsonNoConverter>
                                     ? IsJsonWritable<typename F::ValueType>
                                     : requires(TJsonWriter& w, const typename F::ValueType& v) {
                                         F::ConverterType::WriteJson(w, v);
                                       });
template <class F>
constexpr bool kFieldReadable = F::IsIgnored ||
                                (std::is_same_v<typename F::ConverterType, TJsonNoConverter>
                                     ? IsJsonReadable<typename F::ValueType>
                                     : requires(const TJsonNode& n, typename F::ValueType& v) {
                                         F::ConverterType::ReadJson(n, v);
                                       });

template <class T>
constexpr bool kAllFieldsWritable = std::apply(
    [](const auto&... f) { return (kFieldWritable<std::remove_cvref_t<decltype(f)>> && ...); }, Fields<T>::value);
template <class T>
constexpr bool kAllFieldsReadable = std::apply(
    [](const auto&... f) { return (kFieldReadable<std::remove_cvref_t<decltype(f)>> && ...); }, Fields<T>::value);

void AppendQuotedName(std::string& out, std::string_view name);

template <class T, size_t I>
void WriteMember(TJsonWriter& writer, const void* record, const TJsonProperty& property, TJsonNamingPolicy policy);
template <class T, size_t I>
void ReadMember(const TJsonNode& node, void* record, TJsonNamingPolicy policy);

template <class T, size_t I>
void AddMember(TJsonObjectContract& contract, TJsonNamingPolicy policy) {
  const auto& f = std::get<I>(Fields<T>::value);
  using F = std::remove_cvref_t<decltype(f)>;
  static_assert(std::is_base_of_v<typename F::RecordType, T>, "a contract lists fields of its own type or bases");
  if constexpr (!F::IsIgnored) {
    if (f.DeclaredName.empty()) return;
    TJsonProperty p;
    p.Name = f.PropertyName.empty() ? ApplyNamingPolicy(f.DeclaredName, policy) : std::string(f.PropertyName);
    AppendQuotedName(p.QuotedName, p.Name);
    p.IsRequired = f.Required;
    p.HasConverter = !std::is_same_v<typename F::ConverterType, TJsonNoConverter>;
    if constexpr (kFieldWritable<F>) p.Write = &WriteMember<T, I>;
    if constexpr (kFieldReadable<F>) p.Read = &ReadMember<T, I>;
    contract.Members.push_back(std::move(p));
  }
}

template <class T>
TJsonObjectContract BuildContract(TJsonNamingPolicy policy) {
  TJsonObjectContract contract;
  contract.UnderlyingType = &typeid(T);
  constexpr size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(Fields<T>::value)>>;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (AddMember<T, I>(contract, policy), ...);
  }(std::make_index_sequence<n>{});
  return contract;
}

}  // namespace json_detail

// The contract of a record type under a naming policy: built once per type
// (for every policy at once, thread-safe) and kept for the program's life.
// Never destroyed: a worker thread may still write a message while the
// process exits and destroys its static objects.
template <class T>
  requires HasJsonContract<T>
const TJsonObjectContract& ResolveContract(TJsonNamingPolicy policy) {
  static const std::array<TJsonObjectContract, 3>* const contracts = new std::array<TJsonObjectContract, 3>{
      json_detail::BuildContract<T>(TJsonNamingPolicy::AsDeclared),
      json_detail::BuildContract<T>(TJsonNamingPolicy::LowerFirst),
      json_detail::BuildContract<T>(TJsonNamingPolicy::UpperFirst)};
  return (*contracts)[static_cast<size_t>(policy)];
}

// A boxed value of any writable kind, carrying its writer; empty by default.
class TValue {
 public:
  TValue() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, TValue> && IsJsonWritable<std::remove_cvref_t<T>>)
  TValue(T&& value)  // NOLINT: implicit, as the boxing it stands for
      : holder_(std::make_shared<Holder<std::remove_cvref_t<T>>>(std::forward<T>(value))) {}

  bool IsEmpty() const { return holder_ == nullptr; }
  // The held value when it is exactly of type T, else null.
  template <class T>
  const T* TryAs() const {
    if (holder_ == nullptr || holder_->Type() != typeid(T)) return nullptr;
    return &static_cast<const Holder<T>*>(holder_.get())->value;
  }
  // The held value of type T; EInvalidCast for another type or none.
  template <class T>
  const T& AsType() const {
    if (const T* v = TryAs<T>()) return *v;
    json_detail::RaiseInvalidCast();
  }
  const std::type_info& Type() const { return holder_ ? holder_->Type() : typeid(void); }

  // Writes the held value; an empty value raises "Unsupported type tkUnknown".
  void Write(TJsonWriter& writer, TJsonNamingPolicy policy) const {
    if (holder_ == nullptr) json_detail::RaiseUnsupportedType("tkUnknown");
    holder_->Write(writer, policy);
  }

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
    virtual const std::type_info& Type() const = 0;
    virtual void Write(TJsonWriter& writer, TJsonNamingPolicy policy) const = 0;
  };
  template <class T>
  struct Holder final : HolderBase {
    template <class U>
    explicit Holder(U&& v) : value(std::forward<U>(v)) {}
    const std::type_info& Type() const override { return typeid(T); }
    void Write(TJsonWriter& writer, TJsonNamingPolicy policy) const override {
      json_detail::WriteValue(writer, value, policy);
    }
    T value;
  };
  std::shared_ptr<const HolderBase> holder_;
};

namespace json_detail {

template <class T>
void WriteObject(TJsonWriter& writer, const T& record, TJsonNamingPolicy policy) {
  static_assert(kAllFieldsWritable<T>, "a field of this record cannot be written as JSON");
  const TJsonObjectContract& contract = ResolveContract<T>(policy);
  writer.WriteStartObject();
  for (const TJsonProperty& p : contract.Members) p.Write(writer, &record, p, policy);
  writer.WriteEndObject();
}

template <class T>
void WriteValue(TJsonWriter& writer, const T& value, TJsonNamingPolicy policy) {
  if constexpr (std::is_same_v<T, bool>) {
    writer.WriteBoolean(value);
  } else if constexpr (std::is_enum_v<T>) {
    writer.WriteInt64(static_cast<int64_t>(value));
  } else if constexpr (std::is_integral_v<T> && !kIsCharacter<T>) {
    if constexpr (std::is_signed_v<T> && sizeof(T) <= 4) {
      writer.WriteInteger(static_cast<int32_t>(value));
    } else if constexpr (std::is_signed_v<T> || sizeof(T) < 8) {
      writer.WriteInt64(static_cast<int64_t>(value));
    } else {
      writer.WriteUInt64(value);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    writer.WriteFloat(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    writer.WriteString(value);
  } else if constexpr (std::is_same_v<T, TValue>) {
    value.Write(writer, policy);
  } else if constexpr (IsOptional<T>::value) {
    if (value.has_value()) {
      WriteValue(writer, *value, policy);
    } else {
      writer.WriteNull();
    }
  } else if constexpr (IsVector<T>::value) {
    static_assert(IsJsonWritable<typename T::value_type>, "this element type cannot be written as JSON");
    writer.WriteStartArray();
    for (const auto& element : value) WriteValue(writer, static_cast<const typename T::value_type&>(element), policy);
    writer.WriteEndArray();
  } else if constexpr (IsOwner<T>::value) {
    static_assert(HasJsonContract<typename T::element_type>, "only records with a contract are written by pointer");
    if (value == nullptr) {
      writer.WriteNull();
    } else {
      WriteObject(writer, *value, policy);
    }
  } else if constexpr (HasJsonContract<T>) {
    WriteObject(writer, value, policy);
  } else {
    static_assert(IsJsonWritable<T>, "this type cannot be written as JSON");
  }
}

template <class T, size_t I>
void WriteMember(TJsonWriter& writer, const void* record, const TJsonProperty& property, TJsonNamingPolicy policy) {
  const auto& f = std::get<I>(Fields<T>::value);
  using F = std::remove_cvref_t<decltype(f)>;
  const auto& value = static_cast<const typename F::RecordType&>(*static_cast<const T*>(record)).*(f.Member);
  if constexpr (std::is_same_v<typename F::ValueType, TValue>) {
    if (value.IsEmpty() && !property.IsRequired) return;
  }
  writer.WritePropertyName(TJsonWriter::QuotedName{property.QuotedName});
  if constexpr (std::is_same_v<typename F::ConverterType, TJsonNoConverter>) {
    WriteValue(writer, value, policy);
  } else {
    F::ConverterType::WriteJson(writer, value);
  }
}

template <class T>
void ReadObject(const TJsonNode& node, T& record, TJsonNamingPolicy policy) {
  static_assert(kAllFieldsReadable<T>, "a field of this record cannot be read from JSON");
  const support::json::Object& object = ObjectView(node);
  const TJsonObjectContract& contract = ResolveContract<T>(policy);
  for (const auto& member : object) {
    const TJsonProperty* p = contract.MemberLookup(member.key);
    if (p != nullptr) p->Read(member.value, &record, policy);
  }
}

template <class T>
T ReadInteger(const TJsonNode& node) {
  if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8) {
    return UnsignedView(node);
  } else {
    const int64_t v = IntegerView(node);
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
      RaiseInvalidCast();
    }
    return static_cast<T>(v);
  }
}

template <class T>
void ReadValue(const TJsonNode& node, T& value, TJsonNamingPolicy policy) {
  if constexpr (std::is_same_v<T, bool>) {
    value = IntegerView(node) != 0;
  } else if constexpr (std::is_enum_v<T>) {
    value = static_cast<T>(ReadInteger<std::underlying_type_t<T>>(node));
  } else if constexpr (std::is_integral_v<T> && !kIsCharacter<T>) {
    value = ReadInteger<T>(node);
  } else if constexpr (std::is_floating_point_v<T>) {
    value = static_cast<T>(FloatView(node));
  } else if constexpr (std::is_same_v<T, std::string>) {
    value = TextView(node);
  } else if constexpr (IsOptional<T>::value) {
    if (node.is_null()) {
      value.reset();
    } else {
      typename T::value_type inner{};
      ReadValue(node, inner, policy);
      value = std::move(inner);
    }
  } else if constexpr (IsVector<T>::value) {
    static_assert(IsJsonReadable<typename T::value_type>, "this element type cannot be read from JSON");
    T out;
    if (const support::json::Array* items = ArrayView(node)) {
      out.reserve(items->size());
      for (const TJsonNode& item : *items) {
        typename T::value_type element{};
        ReadValue(item, element, policy);
        out.push_back(std::move(element));
      }
    }
    value = std::move(out);
  } else if constexpr (HasJsonContract<T> && !IsOwner<T>::value) {
    T out{};
    ReadObject(node, out, policy);
    value = std::move(out);
  } else {
    static_assert(IsJsonReadable<T>, "this type cannot be read from JSON");
  }
}

template <class T, size_t I>
void ReadMember(const TJsonNode& node, void* record, TJsonNamingPolicy policy) {
  const auto& f = std::get<I>(Fields<T>::value);
  using F = std::remove_cvref_t<decltype(f)>;
  typename F::ValueType value{};
  if constexpr (std::is_same_v<typename F::ConverterType, TJsonNoConverter>) {
    ReadValue(node, value, policy);
  } else {
    F::ConverterType::ReadJson(node, value);
  }
  // Stored only once read whole: a failure leaves the field as it was.
  static_cast<typename F::RecordType&>(*static_cast<T*>(record)).*(f.Member) = std::move(value);
}

}  // namespace json_detail

template <class E>
void TEnumStringConverter::ReadJson(const TJsonNode& node, E& value) {
  static_assert(std::is_enum_v<E>, "TEnumStringConverter reads enumerations");
  constexpr auto& names = TJsonEnumNames<E>::Names;
  const int index = json_detail::FindEnumName(names.data(), names.size(), json_detail::TextView(node));
  value = static_cast<E>(index < 0 ? 0 : index);
}

class TJsonSerializer {
 public:
  explicit TJsonSerializer(TJsonNamingPolicy policy = TJsonNamingPolicy::AsDeclared) : policy_(policy) {}

  TJsonNamingPolicy NamingPolicy() const { return policy_; }

  // Writes one value (normally a record) into the writer.
  template <class T>
  void Serialize(TJsonWriter& writer, const T& value) const {
    json_detail::WriteValue(writer, value, policy_);
  }
  // The text of one value, written into a fresh writer.
  template <class T>
  std::string SerializeToText(const T& value) const {
    TJsonWriter writer;
    Serialize(writer, value);
    return writer.TakeString();
  }

  // Reads a value of T from a node into `value` (replaced whole only when
  // the read succeeds). A failure of the JSON tree becomes
  // EJsonSerializationException "Deserialize error." with the first as its
  // inner exception; other exceptions pass unchanged.
  template <class T>
  void Deserialize(T& value, const TJsonNode& node) const {
    static_assert(IsJsonReadable<T>, "this type cannot be read from JSON");
    try {
      T out{};
      json_detail::ReadValue(node, out, policy_);
      value = std::move(out);
    } catch (const EJsonException&) {
      throw EJsonSerializationException("Deserialize error.", std::current_exception());
    }
  }
  // Parses JSON text and reads it; text that is not JSON is a
  // "Deserialize error." over an EJsonParserException naming line and column.
  template <class T>
  void DeserializeText(T& value, std::string_view text) const {
    TJsonNode node = ParseText(text);
    Deserialize(value, node);
  }

  template <class T>
  const TJsonObjectContract& ResolveContract() const {
    return extension::base::ResolveContract<T>(policy_);
  }

  // Strict JSON text to a node (nesting capped at 127 levels); raises as
  // DeserializeText does.
  static TJsonNode ParseText(std::string_view text);

 private:
  TJsonNamingPolicy policy_;
};

}  // namespace extension::base
