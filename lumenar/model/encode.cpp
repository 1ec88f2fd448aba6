/*
 * Encodes the model's records as template values. Each record kind is a constant built from field
 * descriptions: its constructor gathers the keys, makes the layout and binds the fields to slots,
 * and the matching to_value calls its encode. Nested records go back through to_value, so the
 * recursion follows the data; JSON is walked with an explicit stack instead. view_value runs the
 * same encoders with a per-thread flag that turns copied texts into views. The constants reach
 * each other through to_value while encoding, so their order does not matter, but they must be
 * initialized before the first encoding.
 */
#include "lumenar/model/encode.h"

#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumenar::model {

using support::jinja::MapBuilder;
using support::jinja::RecordBuilder;
using support::jinja::RecordLayout;
using support::jinja::RecordSlots;

namespace {

// Every record kind is described once, as a list of its fields: a key, where
// its value is read from the record (a member, or a function of the
// record), and how it is written (always, left out when empty or absent, or
// none when absent). Both the record's layout (every key it may have) and
// its encoder come from that list, so the encoder never writes a key its
// layout lacks. A field read from a part of the record (a record's symbol)
// or from the alternative a variant holds is described with that part or
// alternative, once for every record that has it.
//
// Each field learns its key's position in the layout when the layout is
// made. Encoding a record first asks every field whether it writes its key
// (so the record's keys, and its size, are known), then makes each value
// in its place: no key is looked up and no value moved twice.

// Set while view_value encodes on this thread: texts are viewed in the
// records, not copied.
thread_local bool viewing_texts = false;

// The texts of records and of JSON strings pass through here, so one flag switches a whole
// encoding. In viewing mode the result points at the caller's characters, so `s` must refer to a
// string in the record and not to a temporary.
[[gnu::always_inline]] inline Value text(std::string_view s) {
  return viewing_texts ? Value::view_text(s) : Value::copy_text(s);
}

// The element type selects the to_value overload, so a new kind of record in a list needs one of
// its own. Plain strings are handled by TextsIfAny instead.
template <class T>
Value list(const std::vector<T>& items) {
  return Value::list_of(items.size(), [&](std::size_t i) { return to_value(items[i]); });
}

// Indexed by the numeric value of TextMark, so the names must stand in the order of the
// enumerators.
constexpr std::string_view kMarkNames[] = {
    "bold", "italic", "underline", "strikethrough", "highlight", "superscript", "subscript",
};
// Catches a name added or forgotten when the count changes; it cannot notice two names in the
// wrong order.
static_assert(std::size(kMarkNames) == kTextMarkCount);

// Holds the keys of all marks; a given record uses those that are set. A single layout serves
// every marked inline.
const RecordLayout kMarks{std::span<const std::string_view>(kMarkNames)};

// How a field's value is written: `has` says whether the key is written at
// all, `make` makes its value. Each takes what the field reads.
namespace write {

// Base of the writers whose key appears whatever the value is. A writer derived from it can still
// hide `has`, as CountIfAny and ListIfAny do.
struct Always {
  template <class V>
  static constexpr bool has(const V&) {
    return true;
  }
};

// An empty text is still written; leaving it out needs TextIfPresent and a source that can be
// absent.
struct Text : Always {
  static Value make(std::string_view v) { return text(v); }
};
// A text left out when absent (an empty optional, a null pointer).
struct TextIfPresent {
  // Works for an optional and for a pointer, as both convert to bool and can be dereferenced. A
  // present but empty string counts as present.
  template <class P>
  static bool has(const P& v) {
    return static_cast<bool>(v);
  }
  // Dereferences without a check, so it may be called just when `has` said yes; Field::put keeps
  // to that.
  template <class P>
  static Value make(const P& v) {
    return text(*v);
  }
};
// A text written as none when absent.
struct TextOrNone : Always {
  template <class T>
  static Value make(const std::optional<T>& v) {
    return v ? text(*v) : Value::none();
  }
};
// A fixed tag (kinds, types): a literal, shared rather than allocated.
struct Tag : Always {
  // The characters are not copied in either mode, so `tag` must be a literal or come from a static
  // table, never from a record.
  static Value make(std::string_view tag) { return Value::from_static_text(tag); }
};
struct Bool : Always {
  static Value make(bool v) { return Value::from_bool(v); }
};
// Written only when true.
struct TrueOnly {
  static bool has(bool v) { return v; }
  static Value make(bool) { return Value::from_bool(true); }
};
struct Count : Always {
  // The cast also accepts a scoped enum, which is how a heading level becomes a number: H2 is
  // written as 2.
  template <class N>
  static Value make(N v) {
    return Value::from_u64(static_cast<std::uint64_t>(v));
  }
};
// Left out when zero.
struct CountIfAny : Count {
  template <class N>
  static bool has(N v) {
    return v != 0;
  }
};
// An empty vector is written as an empty list, so templates can loop over the key without testing
// for it.
struct List : Always {
  template <class T>
  static Value make(const std::vector<T>& items) {
    return list(items);
  }
};
// Left out when empty.
struct ListIfAny : List {
  template <class T>
  static bool has(const std::vector<T>& items) {
    return !items.empty();
  }
};
// Texts (keywords, tags), left out when there are none.
struct TextsIfAny {
  static bool has(const std::vector<std::string>& items) { return !items.empty(); }
  // The elements are plain strings, so they go through text() and follow the viewing flag like
  // other texts.
  static Value make(const std::vector<std::string>& items) {
    return Value::list_of(items.size(), [&](std::size_t i) { return text(items[i]); });
  }
};
struct Record : Always {
  template <class T>
  static Value make(const T& v) {
    return to_value(v);
  }
};
// Written as none when absent.
struct RecordOrNone : Always {
  template <class T>
  static Value make(const std::optional<T>& v) {
    return v ? to_value(*v) : Value::none();
  }
};
// Left out when absent.
struct RecordIfPresent {
  template <class T>
  static bool has(const std::optional<T>& v) {
    return v.has_value();
  }
  template <class T>
  static Value make(const std::optional<T>& v) {
    return to_value(*v);
  }
};
// Attributes as a map of texts, left out when there are none.
struct AttrsIfAny {
  static bool has(const Attrs& attrs) { return !attrs.empty(); }
  // Attribute names are not known beforehand, so there is no layout for them and a map is built
  // entry by entry, in name order as Attrs is sorted. The values follow the viewing flag.
  static Value make(const Attrs& attrs) {
    MapBuilder a;
    for (const auto& [name, value] : attrs) a.insert(name, text(value));
    return std::move(a).finish();
  }
};
// The marks set, as a record of those set (each true); left out when none.
struct MarksIfAny {
  static bool has(MarkSet marks) { return !marks.empty(); }
  // Italic and Superscript together are 2 | 32 = 34, which gives a record with "italic" and
  // "superscript", both true, and no keys for the other marks.
  static Value make(MarkSet marks) {
    RecordBuilder a(kMarks);
    for (int i = 0; i < kTextMarkCount; ++i) {
      auto mark = static_cast<TextMark>(i);
      if (marks.contains(mark)) a.put(kMarkNames[i], Value::from_bool(true));
    }
    return std::move(a).finish();
  }
};
// The tags set, as a list of their names in order; left out when none.
struct TagsIfAny {
  static bool has(const SymbolTags& tags) { return !tags.empty(); }
  // Names come out in enumerator order, whatever order the tags were set in. They are static
  // texts, so viewing mode makes no difference to them.
  static Value make(const SymbolTags& tags) {
    std::vector<Value> out;
    for (int i = 0; i < kSymbolTagCount; ++i) {
      auto tag = static_cast<SymbolTag>(i);
      if (tags.contains(tag)) out.push_back(Value::from_static_text(symbol_tag_name(tag)));
    }
    return Value::from_list(std::move(out));
  }
};

}  // namespace write

using Keys = std::vector<std::string_view>;

// One key: `get` reads its value from the record (a member pointer or a
// function), `How` writes it; `slot` is the key's position in the layout of
// the record kind the field belongs to.
template <class How, class Get>
struct Field {
  std::string_view key;
  Get get;
  // Stays 0 until bind runs, so keys_of and put give wrong positions on a field that has not
  // passed through a RecordKind constructor.
  std::uint32_t slot = 0;
  template <class T>
  std::uint64_t keys_of(const T& v) const {
    // The field's bit in the record's mask of present keys; slot 3 gives 8. All slots of a record
    // kind must fit in 64 bits, because a shift by 64 or more is undefined.
    return How::has(std::invoke(get, v)) ? std::uint64_t{1} << slot : 0;
  }
  template <class T>
  void put(RecordSlots& m, const T& v) const {
    // decltype(auto) keeps a reference when `get` returns one, so large members are not copied. It
    // also matters for viewing: a getter that returned a string by value would leave the made
    // value pointing into the local x, which dies here.
    decltype(auto) x = std::invoke(get, v);
    // Asks `has` again and must reach the same answer as keys_of, since the record was sized for
    // exactly the slots announced there. Getters and writers therefore must not depend on changing
    // state.
    if (How::has(x)) m.put(slot, How::make(x));
  }
  void keys(Keys& out) const { out.push_back(key); }
  // The slot is found by key, not by the field's position in the list, so descriptions may be
  // written in whatever order reads best.
  void bind(const RecordLayout& layout) { slot = layout.index(key); }
};

template <class How>
struct FieldKind {
  // Gives a field that is not yet bound. `How` is fixed by the FieldKind's type, while `Get` is
  // deduced from the argument.
  template <class Get>
  constexpr Field<How, Get> operator()(std::string_view key, Get get) const {
    return {key, get};
  }
};

// Objects rather than functions, but called like them: each name fixes how a value is written, and
// the call adds the key and the getter.
constexpr FieldKind<write::Text> text_field;
constexpr FieldKind<write::TextIfPresent> text_if_present;
constexpr FieldKind<write::TextOrNone> text_or_none;
constexpr FieldKind<write::Tag> tag_field;
constexpr FieldKind<write::Bool> bool_field;
constexpr FieldKind<write::TrueOnly> true_only;
constexpr FieldKind<write::Count> count_field;
constexpr FieldKind<write::CountIfAny> count_if_any;
constexpr FieldKind<write::List> list_field;
constexpr FieldKind<write::ListIfAny> list_if_any;
constexpr FieldKind<write::TextsIfAny> texts_if_any;
constexpr FieldKind<write::Record> record_field;
constexpr FieldKind<write::RecordOrNone> record_or_none;
constexpr FieldKind<write::RecordIfPresent> record_if_present;
constexpr FieldKind<write::AttrsIfAny> attrs_if_any;
constexpr FieldKind<write::MarksIfAny> marks_if_any;
constexpr FieldKind<write::TagsIfAny> tags_if_any;

// The fields of a part of the record (`get` reads the part), written among
// the record's own.
template <class Get, class... F>
struct Part {
  // Applied to the owning record first; the fields then read from its result. Getters can chain
  // this way, a part inside a part.
  Get get;
  std::tuple<F...> fields;
  template <class T>
  std::uint64_t keys_of(const T& v) const {
    const auto& part = std::invoke(get, v);
    // Folds the bits of all fields into one mask, starting from 0 so that an empty list is valid.
    // The slots are positions in the owner's layout, so the result can be merged with the owner's
    // own bits.
    return std::apply([&](const F&... f) { return (std::uint64_t{0} | ... | f.keys_of(part)); }, fields);
  }
  template <class T>
  void put(RecordSlots& m, const T& v) const {
    const auto& part = std::invoke(get, v);
    std::apply([&](const F&... f) { (f.put(m, part), ...); }, fields);
  }
  void keys(Keys& out) const {
    std::apply([&](const F&... f) { (f.keys(out), ...); }, fields);
  }
  // Each record kind holds its own copy of the part and binds it to its own layout, so the same
  // key may sit in different slots in different records.
  void bind(const RecordLayout& layout) {
    std::apply([&](F&... f) { (f.bind(layout), ...); }, fields);
  }
};

template <class Get, class... F>
constexpr Part<Get, F...> part(Get get, F... fields) {
  return {get, {fields...}};
}

// The fields of one alternative of a variant.
template <class A, class... F>
struct Alternative {
  using type = A;
  // Carries its type A so that OneOf can match it to the alternative a variant holds. The list may
  // be empty, as for a hard break or a divider, which still counts as described.
  std::tuple<F...> fields;
};

template <class A, class... F>
constexpr Alternative<A, F...> alternative(F... fields) {
  return {{fields...}};
}

// The fields of whichever alternative the variant `get` reads holds; every
// alternative must be described. The layout has the keys of all of them.
template <class Get, class... Alts>
struct OneOf {
  Get get;
  std::tuple<Alts...> alts;

  // `each(f)` for every field of the alternative of the value `a` holds.
  template <class T, class Each>
  void for_fields(const T& v, Each&& each) const {
    // std::visit gives the held value and the fold goes over all descriptions, but the one of the
    // same type alone calls `each`. The test has to be `if constexpr`: the getters of other
    // alternatives could not even be compiled against this value.
    std::visit(
        [&](const auto& a) {
          using A = std::decay_t<decltype(a)>;
          // A kind added to the variant in the model stops the build here until it gets its
          // fields.
          static_assert((std::is_same_v<A, typename Alts::type> || ...), "an alternative without its fields");
          std::apply(
              [&](const Alts&... alt) {
                (
                    [&](const auto& one) {
                      if constexpr (std::is_same_v<A, typename std::decay_t<decltype(one)>::type>)
                        std::apply([&](const auto&... f) { (each(f, a), ...); }, one.fields);
                    }(alt),
                    ...);
              },
              alts);
        },
        std::invoke(get, v));
  }
  template <class T>
  std::uint64_t keys_of(const T& v) const {
    std::uint64_t out = 0;
    // Bits of the held alternative alone, so keys that exist just for other kinds remain absent
    // from the record.
    for_fields(v, [&](const auto& f, const auto& a) { out |= f.keys_of(a); });
    return out;
  }
  template <class T>
  void put(RecordSlots& m, const T& v) const {
    for_fields(v, [&](const auto& f, const auto& a) { f.put(m, a); });
  }
  void keys(Keys& out) const {
    // Gathers the keys of all alternatives, repeats included: in a block, "content" comes from the
    // paragraph, alert, quote and details kinds.
    std::apply([&](const Alts&... alt) { (std::apply([&](const auto&... f) { (f.keys(out), ...); }, alt.fields), ...); },
               alts);
  }
  void bind(const RecordLayout& layout) {
    // Fields with the same key in different alternatives get the same slot, as the lookup goes by
    // key. They cannot collide, because one alternative at a time is written.
    std::apply([&](Alts&... alt) { (std::apply([&](auto&... f) { (f.bind(layout), ...); }, alt.fields), ...); },
               alts);
  }
};

template <class Get, class... Alts>
constexpr OneOf<Get, Alts...> one_of(Get get, Alts... alts) {
  return {get, {alts...}};
}

// A record kind: its fields, and the layout made from their keys.
template <class T, class... F>
class RecordKind {
 public:
  // Relies on members being initialized in declaration order: the keys come from the fields and
  // the layout from the keys. Binding has to be last, as it asks the finished layout for each
  // key's position.
  explicit RecordKind(F... fields) : fields_(fields...), keys_(collect(fields_)), layout_(keys_) {
    std::apply([&](F&... f) { (f.bind(layout_), ...); }, fields_);
  }
  // Not copyable, because the layout of a copy would go on viewing the keys of the original.
  RecordKind(const RecordKind&) = delete;
  RecordKind& operator=(const RecordKind&) = delete;

  Value encode(const T& v) const {
    // First pass: which keys this record has. If the keys of a TypeRef sit at slots 0 to 3 in the
    // order of its description, one without arguments gives 1 | 4 | 8 = 13, the bit of "type_args"
    // being off.
    const std::uint64_t present =
        std::apply([&](const F&... f) { return (std::uint64_t{0} | ... | f.keys_of(v)); }, fields_);
    return Value::record_of(layout_, present, [&](RecordSlots& m) {
      // Second pass, with the record already sized: every field that announced its key fills its
      // slot. Nested values are made here, through to_value.
      std::apply([&](const F&... f) { (f.put(m, v), ...); }, fields_);
    });
  }

 private:
  // Static, since it runs in the initializer list before the object is complete.
  static Keys collect(const std::tuple<F...>& fields) {
    Keys out;
    std::apply([&](const F&... f) { (f.keys(out), ...); }, fields);
    return out;
  }

  // The declaration order of these three members is the order the constructor needs; do not
  // rearrange them.
  std::tuple<F...> fields_;
  Keys keys_;  // literals, which the layout views
  RecordLayout layout_;
};

template <class T, class... F>
RecordKind<T, F...> record_kind(F... fields) {
  // Returned without a copy or move, which the class forbids: the object is built directly in the
  // constant it initializes, and its layout never changes address.
  return RecordKind<T, F...>(fields...);
}

// Parts that several records share.

constexpr auto section_part(auto get) { return part(get, list_if_any("content", &DocSection::content)); }

// Takes the getter as an argument so that a Symbol by itself and the records containing one write
// the same keys. The uid getter spells out its reference return type; without it the lambda would
// return a copy, which viewing mode would leave dangling.
constexpr auto symbol_part(auto get) {
  return part(get, list_if_any("attributes", &Symbol::attributes), text_field("full_name", &Symbol::full_name),
              text_field("name", &Symbol::name), text_field("slug", &Symbol::slug), tags_if_any("tags", &Symbol::tags),
              text_field("uid", [](const Symbol& s) -> const std::string& { return s.uid.value; }));
}

// Contains the symbol's part, so the symbol's keys stand next to "metadata" and "declarations"
// rather than under a key of their own.
constexpr auto details_part(auto get) {
  return part(get, symbol_part(&MemberDetails::symbol), list_if_any("metadata", &MemberDetails::metadata),
              list_if_any("declarations", &MemberDetails::declarations),
              record_field("relationships", &MemberDetails::relationships),
              record_if_present("documentation", &MemberDetails::documentation));
}

// One more level of the same flattening: symbol, details and reference keys end up side by side in
// one record. Keys in the three lists must therefore stay distinct.
constexpr auto reference_part(auto get) {
  return part(get, details_part(&Reference::details), list_if_any("overloads", &Reference::overloads),
              list_if_any("member_groups", &Reference::member_groups),
              count_if_any("more_members", &Reference::more_members));
}

// Lets a record be treated as a part of itself, and a record that is itself a variant be given to
// one_of. The reference return type avoids copying the record.
constexpr auto identity = [](const auto& v) -> const auto& { return v; };

// ReturnsDoc, ValueDoc and ExceptionDoc: "type" (none when absent) and the section.
template <class T>
auto typed_section_kind() {
  // Works for whatever T has `section` and `type_`, with the to_value overload chosen by the type
  // inside the optional: a TypeRef for returns and values, a LinkTarget for exceptions.
  return record_kind<T>(section_part(&T::section), record_or_none("type", &T::type_));
}

// "extra" goes through the to_value overload for JSON, so its content becomes ordinary lists, maps
// and scalars for templates.
const auto kDocContent = record_kind<DocContent>(
    record_if_present("summary", &DocContent::summary), record_if_present("remarks", &DocContent::remarks),
    list_if_any("type_parameters", &DocContent::type_parameters), list_if_any("parameters", &DocContent::parameters),
    record_if_present("returns", &DocContent::returns), record_if_present("value", &DocContent::value),
    list_if_any("exceptions", &DocContent::exceptions), list_if_any("examples", &DocContent::examples),
    list_if_any("see_also", &DocContent::see_also), record_if_present("deprecated", &DocContent::deprecated),
    record_if_present("experimental", &DocContent::experimental), true_only("exclude", &DocContent::exclude),
    record_if_present("extra", &DocContent::extra));

const auto kDocSection = record_kind<DocSection>(section_part(identity));
const auto kReturnsDoc = typed_section_kind<ReturnsDoc>();
const auto kValueDoc = typed_section_kind<ValueDoc>();
const auto kExceptionDoc = typed_section_kind<ExceptionDoc>();

// Always has "name" and "type", the latter possibly none, while the section's "content" and the
// two optional texts appear when there is something to write.
const auto kParameterDoc = record_kind<ParameterDoc>(
    section_part(&ParameterDoc::section), text_if_present("default_value", &ParameterDoc::default_value),
    text_if_present("modifier", &ParameterDoc::modifier), text_field("name", &ParameterDoc::name),
    record_or_none("type", &ParameterDoc::type_));

const auto kTypeParameterDoc =
    record_kind<TypeParameterDoc>(section_part(&TypeParameterDoc::section), text_field("name", &TypeParameterDoc::name));

const auto kExampleDoc = record_kind<ExampleDoc>(section_part(&ExampleDoc::section));

const auto kSeeAlsoDoc = record_kind<SeeAlsoDoc>(list_if_any("content", &SeeAlsoDoc::content),
                                                 record_or_none("target", &SeeAlsoDoc::target));

constexpr std::string_view kBlockTags[] = {
    "heading", "paragraph", "ordered_list", "unordered_list", "task_list",
    "definition_list", "alert", "code", "quote", "figure", "table", "details", "divider",
};
// Compares the counts alone. The order of the names must still be kept equal to that of BlockKind,
// because the tag is picked by variant index.
static_assert(std::size(kBlockTags) == std::variant_size_v<BlockKind>);

// Puts the block's attributes, the fields of its kind and the tag into one flat record. A code
// block has index 7 in the variant, so "type" is "code", next to its "code" and "language" keys.
const auto kBlock = record_kind<Block>(
    attrs_if_any("attrs", &Block::attrs),
    one_of(&Block::kind,
           alternative<blocks::Heading>(count_field("level", &blocks::Heading::level),
                                        list_field("title", &blocks::Heading::title)),
           alternative<blocks::Paragraph>(list_field("content", &blocks::Paragraph::content)),
           alternative<blocks::OrderedList>(list_field("items", &blocks::OrderedList::items)),
           alternative<blocks::UnorderedList>(list_field("items", &blocks::UnorderedList::items)),
           alternative<blocks::TaskList>(list_field("items", &blocks::TaskList::items)),
           alternative<blocks::DefinitionList>(list_field("items", &blocks::DefinitionList::items)),
           alternative<blocks::Alert>(
               tag_field("alert_type", [](const blocks::Alert& a) { return alert_type_name(a.alert_type); }),
               list_field("content", &blocks::Alert::content), list_if_any("title", &blocks::Alert::title)),
           alternative<blocks::Code>(text_field("code", &blocks::Code::code),
                                     text_or_none("language", &blocks::Code::language)),
           alternative<blocks::Quote>(list_field("content", &blocks::Quote::content)),
           alternative<blocks::Figure>(list_if_any("caption", &blocks::Figure::caption),
                                       record_field("image", &blocks::Figure::image)),
           alternative<blocks::Table>(record_or_none("header", &blocks::Table::header),
                                      list_if_any("rows", &blocks::Table::rows)),
           alternative<blocks::Details>(list_field("content", &blocks::Details::content),
                                        bool_field("open", &blocks::Details::open),
                                        list_field("summary", &blocks::Details::summary)),
           alternative<blocks::Divider>()),
    tag_field("type", [](const Block& b) { return kBlockTags[b.kind.index()]; }));

// Selected by the index of InlineKind, as with blocks. Plain text and character data both write
// their content under "text", so this tag is what tells them apart.
constexpr std::string_view kInlineTags[] = {
    "text", "c_data", "hard_break", "code", "math", "param_ref", "type_param_ref", "link", "image",
};
static_assert(std::size(kInlineTags) == std::variant_size_v<InlineKind>);

// Shared by the image as an inline and the image by itself inside a figure, so the two cannot
// drift apart. "type" and "marks" come from the inline and are absent in a figure's image.
constexpr auto image_fields(auto get) {
  return part(get, text_if_present("alt", &Image::alt), attrs_if_any("attrs", &Image::attrs),
              text_field("src", &Image::src), text_if_present("title", &Image::title));
}

const auto kInline = record_kind<Inline>(
    one_of(&Inline::kind, alternative<inlines::Text>(text_field("text", &inlines::Text::text)),
           alternative<inlines::CData>(text_field("text", &inlines::CData::text)), alternative<inlines::HardBreak>(),
           alternative<inlines::Code>(text_field("code", &inlines::Code::code)),
           alternative<inlines::Math>(text_field("expression", &inlines::Math::expression)),
           alternative<inlines::ParamRef>(text_field("name", &inlines::ParamRef::name)),
           alternative<inlines::TypeParamRef>(text_field("name", &inlines::TypeParamRef::name)),
           alternative<Link>(attrs_if_any("attrs", &Link::attrs), list_if_any("content", &Link::content),
                             record_or_none("target", &Link::target)),
           alternative<Image>(image_fields(identity))),
    marks_if_any("marks", &Inline::marks),
    tag_field("type", [](const Inline& i) { return kInlineTags[i.kind.index()]; }));

// The variant is the record itself, hence identity. Keys and tags must agree with kVariants and
// kShapes in decode.cpp, or encoded targets would no longer decode. The "resolved" getter returns
// a pointer to the id's string, null when unresolved: an optional string made on the spot would be
// a copy that a view could not refer to.
const auto kLinkTarget = record_kind<LinkTarget>(one_of(
    identity,
    alternative<link_target::Href>(text_field("href", &link_target::Href::href),
                                   tag_field("type", [](const link_target::Href&) { return std::string_view("href"); })),
    alternative<link_target::Cref>(
        text_field("cref", &link_target::Cref::cref),
        text_if_present("resolved",
                        [](const link_target::Cref& t) -> const std::string* { return t.resolved ? &t.resolved->value : nullptr; }),
        tag_field("type", [](const link_target::Cref&) { return std::string_view("cref"); })),
    alternative<link_target::Xref>(
        tag_field("type", [](const link_target::Xref&) { return std::string_view("xref"); }),
        text_field("uid", [](const link_target::Xref& t) -> const std::string& { return t.uid.value; })),
    alternative<link_target::Langword>(
        text_field("keyword", &link_target::Langword::keyword),
        tag_field("type", [](const link_target::Langword&) { return std::string_view("langword"); }))));

const auto kImage = record_kind<Image>(image_fields(identity));

// Children are blocks that may hold lists again, so encoding nested lists recurses through
// to_value.
const auto kListItem =
    record_kind<ListItem>(list_if_any("children", &ListItem::children), list_field("content", &ListItem::content));

const auto kTaskItem = record_kind<TaskItem>(bool_field("checked", &TaskItem::checked),
                                             list_if_any("children", &TaskItem::children),
                                             list_field("content", &TaskItem::content));

const auto kDefinitionGroup = record_kind<DefinitionGroup>(list_field("definitions", &DefinitionGroup::definitions),
                                                           list_field("terms", &DefinitionGroup::terms));

const auto kTerm = record_kind<Term>(list_field("content", &Term::content));
const auto kDefinition = record_kind<Definition>(list_field("content", &Definition::content));
const auto kTableRow = record_kind<TableRow>(list_field("cells", &TableRow::cells));
const auto kTableCell = record_kind<TableCell>(list_field("content", &TableCell::content));

// uid and url are written as none rather than left out, so a template can test them on every
// reference. The decoder reads none back as absent.
const auto kTypeRef = record_kind<TypeRef>(text_field("name", &TypeRef::name),
                                           list_if_any("type_args", &TypeRef::type_args),
                                           text_or_none("uid", &TypeRef::uid), text_or_none("url", &TypeRef::url));

const auto kSymbol = record_kind<Symbol>(symbol_part(identity));

const auto kMeta = record_kind<Meta>(text_field("name", &Meta::name), list_field("value", &Meta::value));

const auto kDeclaration =
    record_kind<Declaration>(text_field("code", &Declaration::code), text_field("language", &Declaration::language));

// Absent relations leave no key at all, so a symbol without relations has an empty record here;
// details_part still writes it under "relationships".
const auto kRelationships = record_kind<Relationships>(
    list_if_any("base_types", &Relationships::base_types),
    record_if_present("containing_type", &Relationships::containing_type),
    list_if_any("derived_types", &Relationships::derived_types),
    list_if_any("implemented_by", &Relationships::implemented_by),
    list_if_any("implements", &Relationships::implements), list_if_any("overridden_by", &Relationships::overridden_by),
    record_if_present("overrides", &Relationships::overrides));

const auto kMemberDetails = record_kind<MemberDetails>(details_part(identity));

// The symbol's keys with the summary's own among them.
const auto kMemberSummary = record_kind<MemberSummary>(symbol_part(&MemberSummary::symbol),
                                                       record_if_present("inherited_type", &MemberSummary::inherited_type),
                                                       record_or_none("summary", &MemberSummary::summary));

// Both alternatives write their list under "members", and "type" tells a template whether the
// elements are full or summary records.
const auto kMemberGroup = record_kind<MemberGroup>(
    text_field("id", &MemberGroup::id),
    one_of(&MemberGroup::members,
           alternative<group_members::Full>(
               list_field("members", &group_members::Full::members),
               tag_field("type", [](const group_members::Full&) { return std::string_view("full"); })),
           alternative<group_members::Summary>(
               list_field("members", &group_members::Summary::members),
               tag_field("type", [](const group_members::Summary&) { return std::string_view("summary"); }))),
    text_field("title", &MemberGroup::title));

const auto kReference = record_kind<Reference>(reference_part(identity));

// The reference's keys stand beside "template" instead of under a nested key. A Reference encoded
// on its own, by kReference, has the same keys without "template".
const auto kPageContent = record_kind<PageContent>(one_of(
    identity,
    alternative<page_content::Conceptual>(
        list_field("content", &page_content::Conceptual::content),
        tag_field("template", [](const page_content::Conceptual&) { return std::string_view("Conceptual"); })),
    alternative<Reference>(tag_field("template", [](const Reference&) { return std::string_view("Reference"); }),
                           reference_part(identity))));

const auto kPageOutline = record_kind<PageOutline>(list_field("items", &PageOutline::items));

const auto kOutlineItem =
    record_kind<OutlineItem>(list_if_any("children", &OutlineItem::children), text_field("href", &OutlineItem::href),
                             text_field("id", &OutlineItem::id), text_field("title", &OutlineItem::title));

const auto kPageBreadcrumb = record_kind<PageBreadcrumb>(list_field("items", &PageBreadcrumb::items),
                                                         true_only("trailing_slash", &PageBreadcrumb::trailing_slash));

// The uid getter returns a pointer for the same reason as for a resolved cref: it must lead to the
// string held in the record.
const auto kBreadcrumbItem = record_kind<BreadcrumbItem>(
    text_if_present("href", &BreadcrumbItem::href), text_field("title", &BreadcrumbItem::title),
    text_if_present("uid", [](const BreadcrumbItem& b) -> const std::string* { return b.uid ? &b.uid->value : nullptr; }));

const auto kSite = record_kind<Site>(record_or_none("footer", &Site::footer), text_field("title", &Site::title),
                                     text_or_none("url", &Site::url));

const auto kFooterOptions =
    record_kind<FooterOptions>(text_field("class", &FooterOptions::class_), text_field("html", &FooterOptions::html));

// The page's fields are written at the top level, next to the toc and search paths and the site.
// The getters for page and site return references, so neither is copied and views made from them
// stay valid as long as the originals.
const auto kPageContext = record_kind<PageContext>(
    part([](const PageContext& c) -> const Page& { return c.page; },
         text_field("uid", [](const Page& p) -> const std::string& { return p.uid.value; }),
         text_field("slug", &Page::slug), text_field("title", &Page::title), text_if_present("summary", &Page::summary),
         text_if_present("description", &Page::description), texts_if_any("keywords", &Page::keywords),
         texts_if_any("tags", &Page::tags), record_field("breadcrumb", &Page::breadcrumb),
         record_field("outline", &Page::outline), record_field("content", &Page::content)),
    text_or_none("toc_path", &PageContext::toc_path), text_or_none("toc_key", &PageContext::toc_key),
    text_or_none("search_index_path", &PageContext::search_index_path),
    record_field("site", [](const PageContext& c) -> const Site& { return c.site; }));

const auto kTocContext = record_kind<TocContext>(list_field("items", &TocContext::items),
                                                 text_field("path", &TocContext::path),
                                                 text_field("toc_key", &TocContext::toc_key));

// Children are TocItems again, so a deep table of contents recurses through to_value once per
// level.
const auto kTocItem = record_kind<TocItem>(list_if_any("children", &TocItem::children),
                                           text_if_present("href", &TocItem::href),
                                           text_if_present("slug", &TocItem::slug), text_field("title", &TocItem::title),
                                           text_if_present("uid", &TocItem::uid));

// A JSON scalar as a value; nothing for arrays and objects.
std::optional<Value> json_scalar(const nlohmann::json& j) {
  using T = nlohmann::json::value_t;
  // Unsigned and signed integers have separate cases to keep the full 64-bit range of each:
  // 18446744073709551615 does not fit the signed type, nor -1 the unsigned one.
  switch (j.type()) {
    case T::null: return Value::none();
    case T::boolean: return Value::from_bool(j.get<bool>());
    case T::number_unsigned: return Value::from_u64(j.get<std::uint64_t>());
    case T::number_integer: return Value::from_i64(j.get<std::int64_t>());
    case T::number_float: return Value::from_f64(j.get<double>());
    // get_ref gives the string inside the document, not a copy, so viewing mode can point at it.
    case T::string: return text(j.get_ref<const std::string&>());
    case T::binary: {
      const auto& b = j.get_binary();
      return Value::from_bytes(std::string(b.begin(), b.end()));
    }
    case T::discarded: return Value::none();
    case T::array:
    // Returning nothing tells the caller to descend into the node; a JSON null, in contrast, is a
    // value, none.
    case T::object: return std::nullopt;
  }
  return Value::none();
}

}  // namespace

// The remainder keeps the index inside the table whatever number the enum holds; 8 would give 8 %
// 7 = 1, "italic". For the declared marks it changes nothing.
std::string_view mark_name(TextMark m) { return kMarkNames[static_cast<unsigned>(m) % kTextMarkCount]; }

std::string_view alert_type_name(AlertType a) {
  // In the order of AlertType; a name moved here would relabel the alerts in the output.
  static constexpr std::string_view names[] = {"note", "tip", "important", "warning", "caution"};
  return names[static_cast<unsigned>(a) % std::size(names)];
}

std::string_view symbol_tag_name(SymbolTag t) {
  static constexpr std::string_view names[] = {
      "deprecated", "experimental", "overload", "abstract", "virtual",
      "override", "final", "read_only", "inherited",
  };
  // kSymbolTagCount is the divisor, so it must not exceed the number of names above, and the names
  // must follow the order of SymbolTag.
  return names[static_cast<unsigned>(t) % kSymbolTagCount];
}

// These overloads are also where the writers come back for nested records. A quote within a quote
// passes through the Block overload once per level, so stack use grows with the nesting of the
// documentation.
Value to_value(const DocContent& v) { return kDocContent.encode(v); }
Value to_value(const DocSection& v) { return kDocSection.encode(v); }
Value to_value(const ReturnsDoc& v) { return kReturnsDoc.encode(v); }
Value to_value(const ValueDoc& v) { return kValueDoc.encode(v); }
Value to_value(const ParameterDoc& v) { return kParameterDoc.encode(v); }
Value to_value(const TypeParameterDoc& v) { return kTypeParameterDoc.encode(v); }
Value to_value(const ExceptionDoc& v) { return kExceptionDoc.encode(v); }
Value to_value(const ExampleDoc& v) { return kExampleDoc.encode(v); }
Value to_value(const SeeAlsoDoc& v) { return kSeeAlsoDoc.encode(v); }
Value to_value(const Block& v) { return kBlock.encode(v); }
Value to_value(const Inline& v) { return kInline.encode(v); }
Value to_value(const LinkTarget& v) { return kLinkTarget.encode(v); }
Value to_value(const Image& v) { return kImage.encode(v); }
Value to_value(const ListItem& v) { return kListItem.encode(v); }
Value to_value(const TaskItem& v) { return kTaskItem.encode(v); }
Value to_value(const DefinitionGroup& v) { return kDefinitionGroup.encode(v); }
Value to_value(const Term& v) { return kTerm.encode(v); }
Value to_value(const Definition& v) { return kDefinition.encode(v); }
Value to_value(const TableRow& v) { return kTableRow.encode(v); }
Value to_value(const TableCell& v) { return kTableCell.encode(v); }
Value to_value(const TypeRef& v) { return kTypeRef.encode(v); }
Value to_value(const Symbol& v) { return kSymbol.encode(v); }
Value to_value(const Meta& v) { return kMeta.encode(v); }
Value to_value(const Declaration& v) { return kDeclaration.encode(v); }
Value to_value(const Relationships& v) { return kRelationships.encode(v); }
Value to_value(const MemberDetails& v) { return kMemberDetails.encode(v); }
Value to_value(const MemberSummary& v) { return kMemberSummary.encode(v); }
Value to_value(const MemberGroup& v) { return kMemberGroup.encode(v); }
Value to_value(const Reference& v) { return kReference.encode(v); }
Value to_value(const PageContent& v) { return kPageContent.encode(v); }
Value to_value(const PageOutline& v) { return kPageOutline.encode(v); }
Value to_value(const OutlineItem& v) { return kOutlineItem.encode(v); }
Value to_value(const PageBreadcrumb& v) { return kPageBreadcrumb.encode(v); }
Value to_value(const BreadcrumbItem& v) { return kBreadcrumbItem.encode(v); }
Value to_value(const Site& v) { return kSite.encode(v); }
Value to_value(const FooterOptions& v) { return kFooterOptions.encode(v); }
Value to_value(const PageContext& v) { return kPageContext.encode(v); }
Value to_value(const TocContext& v) { return kTocContext.encode(v); }
Value to_value(const TocItem& v) { return kTocItem.encode(v); }

Value to_value(const JsonValue& v) {
  // Iterative, so a deeply nested document cannot exhaust the stack; levels
  // past the value model's limit become invalid values.
  const nlohmann::json& root = v.get();
  // A scalar at the root needs no frame. From here on the stack holds containers alone, whose
  // children are walked with iterators.
  if (auto s = json_scalar(root)) return std::move(*s);
  struct Frame {
    // Points into the document, which is not changed during the walk, so nodes and iterators stay
    // valid even when the stack moves its frames.
    const nlohmann::json* node;
    nlohmann::json::const_iterator it;
    std::string key;  // under which the finished node goes into its parent
    // An array fills `items` and an object fills `map`; the other one stays empty in each frame.
    std::vector<Value> items;
    MapBuilder map;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&root, root.cbegin(), {}, {}, {}});
  // Used for scalars and finished containers alike, so both enter the parent in document order.
  // The key matters for objects and is ignored for arrays.
  auto add = [](Frame& f, std::string key, Value value) {
    if (f.node->is_array())
      f.items.push_back(std::move(value));
    else
      f.map.insert(key, std::move(value));
  };
  while (true) {
    // Taken anew on each round, because push_back may move the frames and pop_back removes one;
    // `f` must not be used after either.
    Frame& f = stack.back();
    // All children are in, so the container is finished and handed to its parent. For {"a": [1,
    // 2]} the array's frame collects 1 and 2, becomes a list, and is inserted into the root's map
    // under "a"; the root then finishes in the same way.
    if (f.it == f.node->cend()) {
      Value done = f.node->is_array() ? Value::from_list(std::move(f.items))
                                      : std::move(f.map).finish();
      // Moved out before pop_back destroys the frame that holds it.
      std::string key = std::move(f.key);
      stack.pop_back();
      if (stack.empty()) return done;
      add(stack.back(), std::move(key), std::move(done));
      continue;
    }
    const nlohmann::json& child = *f.it;
    // Asked for objects alone, since an array iterator has no key and the JSON library throws when
    // asked for one.
    std::string key = f.node->is_object() ? f.it.key() : std::string();
    // Advanced before a possible push, so that the parent goes on with the next sibling when the
    // child is finished, and because `f` may be invalid after the push.
    ++f.it;
    if (auto s = json_scalar(child)) {
      add(f, std::move(key), std::move(*s));
    } else {
      stack.push_back(Frame{&child, child.cbegin(), std::move(key), {}, {}});
    }
  }
}

// The result refers to texts inside `v`, so the context, with the page and site it leads to, has
// to stay alive and unchanged for as long as the value is used.
Value view_value(const PageContext& v) {
  // Restored however the encoding ends: a later encode on this thread must
  // copy its texts again.
  struct Restore {
    // Keeps the earlier setting instead of assuming false, so a call made within another viewing
    // one does not switch the outer one back to copying.
    bool outer;
    ~Restore() { viewing_texts = outer; }
  } restore{viewing_texts};
  viewing_texts = true;
  // The page's records and lists in one tree, made and dropped at once.
  support::jinja::ValueTree tree;
  // The encoding runs here, with the flag set and the tree in place; the flag goes back once the
  // returned value has been made.
  return tree.finish(to_value(v));
}

}  // namespace lumenar::model
