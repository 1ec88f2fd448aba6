/*
 * Turns template values back into TypeRef and LinkTarget records and hands the first problem met
 * to the caller as an Error. Type references are read by type_ref and type_args, which call each
 * other for nested arguments and pass a depth along. A link target is first tried in its plain
 * shape through link_target_view; otherwise decode_link_target finds the tag, then the variant,
 * then the fields that kShapes lists for it. kVariants, kShapes and make_target share one variant
 * numbering and must change together.
 */
#include "lumenar/model/decode.h"

#include <array>
#include <fmt/format.h>

#include "support/error/decode_messages.h"
#include "support/jinja/decode.h"
#include "support/utf8/utf8.h"

namespace lumenar::model {

namespace msg = support::decode;
namespace jd = support::jinja::decode;
using support::Error;
using support::Result;
using support::jinja::Value;
using support::jinja::ValueEntry;
using support::jinja::ValueKind;

namespace {

// The position is the field number used by the switch in type_ref and by keys given as an index,
// so the order is part of the accepted input.
constexpr std::string_view kTypeRefFields[] = {"name", "uid", "url", "type_args"};
constexpr std::string_view kVariants[] = {"href", "cref", "xref", "langword"};

// The field a key names: its index in `fields`, -1 for a key to skip.
Result<int> field_index(const Value& key, std::span<const std::string_view> fields) {
  auto id = jd::identifier(key, "field identifier");
  if (!id) return std::move(id).error();
  // A key can name a field or give its number: with kTypeRefFields, "url" and the index 2 both
  // give 2, while the index 7 gives -1 and is skipped like an unknown name.
  if (id->by_index) return id->index < fields.size() ? static_cast<int>(id->index) : -1;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (id->name == fields[i]) return static_cast<int>(i);
  return -1;
}

// Reported once the depth exceeds kMaxDepth, so a reference at exactly that depth is still read.
Error too_deep() {
  return Error(fmt::format("value nested deeper than {} levels", support::jinja::kMaxDepth));
}

Result<TypeRef> type_ref(const Value& v, std::uint32_t depth);

// One bad argument fails the whole list with that argument's error; a partly filled list is not
// returned.
Result<std::vector<TypeRef>> type_args(const Value& v, std::uint32_t depth) {
  if (auto e = jd::refused(v)) return std::move(*e);
  auto seq = jd::SeqView::of(v);
  if (!seq) return Error(msg::invalid_type(jd::unexpected(v), "a sequence"));
  std::vector<TypeRef> out;
  out.reserve(seq->size());
  for (std::size_t i = 0; i < seq->size(); ++i) {
    // The one place where the depth grows: the arguments of a reference at depth 0 are read at
    // depth 1.
    auto arg = type_ref(seq->at(i), depth + 1);
    if (!arg) return std::move(arg).error();
    out.push_back(std::move(*arg));
  }
  return out;
}

Result<TypeRef> type_ref(const Value& v, std::uint32_t depth) {
  // Objects can present themselves as their own items; bound the walk.
  if (depth > support::jinja::kMaxDepth) return too_deep();
  if (auto e = jd::refused(v)) return std::move(*e);
  TypeRef out;
  // The map form is tried before the sequence form, so a value that offers entries is not read by
  // position.
  if (auto entries = jd::entries_of(v)) {
    // Indexed by field number, which also catches one field given twice in different ways: after
    // the key "uid", the key 1 finds seen[1] set and is a duplicate.
    std::array<bool, 4> seen{};
    for (const ValueEntry& e : *entries) {
      auto field = field_index(e.first, kTypeRefFields);
      if (!field) return std::move(field).error();
      if (*field < 0) continue;
      if (seen[*field]) return Error(msg::duplicate_field(kTypeRefFields[*field]));
      seen[*field] = true;
      switch (*field) {
        case 0: {
          auto t = jd::text(e.second);
          if (!t) return std::move(t).error();
          out.name = std::move(*t);
          break;
        }
        case 1:
        // uid and url share one reading and differ just in the member that receives it.
        case 2: {
          auto t = jd::optional_text(e.second);
          if (!t) return std::move(t).error();
          (*field == 1 ? out.uid : out.url) = std::move(*t);
          break;
        }
        // Field 3, since field_index gives nothing above the last index and -1 was skipped before.
        // The depth is passed on unchanged because type_args adds the step.
        default: {
          auto args = type_args(e.second, depth);
          if (!args) return std::move(args).error();
          out.type_args = std::move(*args);
        }
      }
    }
    // The name is the one required key. Without the others, uid and url stay absent and type_args
    // stays empty.
    if (!seen[0]) return Error(msg::missing_field("name"));
    return out;
  }
  if (auto seq = jd::SeqView::of(v)) {
    constexpr std::string_view expected = "struct TypeRef with 4 elements";
    // Three elements are enough because type_args may be left off; elements after the fourth are
    // not looked at.
    if (seq->size() < 3) return Error(msg::invalid_length(seq->size(), expected));
    auto name = jd::text(seq->at(0));
    if (!name) return std::move(name).error();
    out.name = std::move(*name);
    auto uid = jd::optional_text(seq->at(1));
    if (!uid) return std::move(uid).error();
    out.uid = std::move(*uid);
    auto url = jd::optional_text(seq->at(2));
    if (!url) return std::move(url).error();
    out.url = std::move(*url);
    if (seq->size() > 3) {
      auto args = type_args(seq->at(3), depth);
      if (!args) return std::move(args).error();
      out.type_args = std::move(*args);
    }
    return out;
  }
  return Error(msg::invalid_type(jd::unexpected(v), "struct TypeRef"));
}

// The variant a tag names.
Result<int> variant_index(const Value& tag) {
  auto id = jd::identifier(tag, "variant identifier");
  if (!id) return std::move(id).error();
  if (id->by_index) {
    if (id->index < std::size(kVariants)) return static_cast<int>(id->index);
    return Error(msg::invalid_value(msg::unexpected_unsigned(id->index), "variant index 0 <= i < 4"));
  }
  for (std::size_t i = 0; i < std::size(kVariants); ++i)
    if (id->name == kVariants[i]) return static_cast<int>(i);
  // The name comes from the value and may hold bytes that are not valid UTF-8, so it is converted
  // before it goes into the message.
  return Error(msg::unknown_variant(support::utf8::to_valid_lossy(id->name),
                                    msg::expected_names(kVariants)));
}

struct VariantShape {
  // Just the first `count` entries mean something; lookups stop there.
  std::array<std::string_view, 2> fields;
  std::size_t count;      // fields
  std::size_t required;   // leading fields that must be present in a map
  std::string_view seq_expected;
};

// Rows follow the variant numbers. In the cref row, count 2 with required 1 means a map must have
// "cref" but may lack "resolved".
constexpr VariantShape kShapes[] = {
    {{"href", ""}, 1, 1, "struct variant LinkTarget::Href with 1 element"},
    {{"cref", "resolved"}, 2, 1, "struct variant LinkTarget::Cref with 2 elements"},
    {{"uid", ""}, 1, 1, "struct variant LinkTarget::Xref with 1 element"},
    {{"keyword", ""}, 1, 1, "struct variant LinkTarget::Langword with 1 element"},
};

// Expects a variant from 0 to 3, with 3 falling to the default. `resolved` matters to a cref alone
// and is ignored for the others.
LinkTarget make_target(int variant, std::string first, std::optional<std::string> resolved) {
  switch (variant) {
    case 0: return link_target::Href{std::move(first)};
    case 1: {
      link_target::Cref c{std::move(first), std::nullopt};
      if (resolved) c.resolved = Uid{std::move(*resolved)};
      return c;
    }
    case 2: return link_target::Xref{Uid{std::move(first)}};
    default: return link_target::Langword{std::move(first)};
  }
}

// Copies the viewed texts, because the record owns its strings while the view borrows them from
// `v`.
std::optional<LinkTarget> plain_link_target(const Value& v) {
  const std::optional<LinkTargetView> view = link_target_view(v);
  if (!view) return std::nullopt;
  std::optional<std::string> second;
  if (view->resolved) second = std::string(*view->resolved);
  return make_target(view->variant, std::string(view->first), std::move(second));
}

}  // namespace

// The usual shape, a map with text keys as the encoder writes it, read
// without the general decoder's copies; anything else (other kinds, unknown
// keys, values of other kinds) goes through the general decoder, which
// gives the same target or the error.
std::optional<LinkTargetView> link_target_view(const Value& v) {
  if (v.kind() != ValueKind::map || v.is_kwargs()) return std::nullopt;
  const support::jinja::ValueMap& map = v.as_map();
  // The tag is looked up before the other keys are walked, since the variant decides which keys
  // are known; where "type" stands in the map does not matter.
  const Value* tag = map.find(std::string_view("type"));
  if (!tag || tag->kind() != ValueKind::text) return std::nullopt;
  int variant = -1;
  for (std::size_t i = 0; i < std::size(kVariants); ++i)
    if (tag->as_str() == kVariants[i]) variant = static_cast<int>(i);
  // An unknown tag is not reported here. Returning nothing sends the value to the general decoder,
  // which words the error.
  if (variant < 0) return std::nullopt;
  const VariantShape& shape = kShapes[variant];
  const Value* values[2] = {nullptr, nullptr};
  for (const auto& e : map) {
    if (e.first.kind() != ValueKind::text) return std::nullopt;
    const std::string_view key = e.first.as_str();
    if (key == "type") continue;
    std::size_t field = 0;
    while (field < shape.count && shape.fields[field] != key) ++field;
    // An unknown key does not make the value wrong, as the general decoder skips it; it just ends
    // the quick reading.
    if (field == shape.count) return std::nullopt;
    values[field] = &e.second;
  }
  if (!values[0] || values[0]->kind() != ValueKind::text) return std::nullopt;
  LinkTargetView out{variant, values[0]->as_str(), std::nullopt};
  // A "resolved" that is none or undefined counts as absent and stays on the quick path; other
  // kinds that are not text go to the general decoder.
  if (values[1] && !values[1]->is_none() && !values[1]->is_undefined()) {
    if (values[1]->kind() != ValueKind::text) return std::nullopt;
    out.resolved = values[1]->as_str();
  }
  return out;
}

Result<TypeRef> decode_type_ref(const Value& v) { return type_ref(v, 0); }

Result<LinkTarget> decode_link_target(const Value& v) {
  if (auto plain = plain_link_target(v)) return std::move(*plain);
  if (auto e = jd::refused(v)) return std::move(*e);
  // Step 1: the tag and the rest.
  std::optional<Value> tag;
  // Fields are held back until the whole map has been walked, because the tag may come after them
  // and they cannot be read without it.
  std::vector<ValueEntry> rest_entries;
  std::optional<jd::SeqView> seq;
  const bool from_map = [&] {
    if (v.kind() == ValueKind::map) return true;
    return v.kind() == ValueKind::object &&
           v.as_object().repr() == support::jinja::Object::Repr::map;
  }();
  if (from_map) {
    auto entries = jd::entries_of(v);
    for (ValueEntry& e : *entries) {
      const ValueKind k = e.first.kind();
      // The tag has to be spelled out as text or bytes. A key given as the index 0 lands among the
      // rest and later stands for the variant's first field.
      if ((k == ValueKind::text || k == ValueKind::bytes) && e.first.as_str() == "type") {
        if (tag) return Error(msg::duplicate_field("type"));
        tag = std::move(e.second);
      } else {
        rest_entries.push_back(std::move(e));
      }
    }
  } else if ((seq = jd::SeqView::of(v))) {
    // An empty sequence leaves the tag unset and so ends in the missing "type" error below.
    if (seq->size() != 0) tag = seq->at(0);
  } else {
    return Error(msg::invalid_type(jd::unexpected(v), "internally tagged enum LinkTarget"));
  }
  if (!tag) return Error(msg::missing_field("type"));

  // Step 2: the variant.
  auto variant = variant_index(*tag);
  if (!variant) return std::move(variant).error();
  const VariantShape& shape = kShapes[*variant];

  // Step 3: its fields.
  std::array<std::optional<std::string>, 2> values;
  if (from_map) {
    std::array<bool, 2> seen{};
    for (const ValueEntry& e : rest_entries) {
      // The span is cut to the variant's own fields, so for an href the index 1 is unknown and
      // skipped instead of reaching the unused second entry.
      auto field = field_index(e.first, std::span(shape.fields.data(), shape.count));
      if (!field) return std::move(field).error();
      if (*field < 0) continue;
      if (seen[*field]) return Error(msg::duplicate_field(shape.fields[*field]));
      seen[*field] = true;
      if (static_cast<std::size_t>(*field) < shape.required) {
        auto t = jd::text(e.second);
        if (!t) return std::move(t).error();
        values[*field] = std::move(*t);
      } else {
        auto t = jd::optional_text(e.second);
        if (!t) return std::move(t).error();
        values[*field] = std::move(*t);
      }
    }
    for (std::size_t i = 0; i < shape.required; ++i)
      if (!seen[i]) return Error(msg::missing_field(shape.fields[i]));
  } else {
    // The elements after the tag, read only as far as the variant needs.
    const std::size_t rest = seq->size() - 1;
    // The subtraction above cannot wrap, as an empty sequence has already returned. Unlike a map,
    // a sequence needs every field: a cref with one element after the tag has rest 1 < 2 and
    // fails, and an unresolved one must carry none in the last place.
    if (rest < shape.count) return Error(msg::invalid_length(rest, shape.seq_expected));
    if (rest > shape.count)
      return Error(msg::invalid_length(
          rest,
          shape.count == 1 ? std::string("1 element in sequence")
                           : fmt::format("{} elements in sequence", shape.count)));
    for (std::size_t i = 0; i < shape.count; ++i) {
      if (i < shape.required) {
        // The +1 steps over the tag at position 0.
        auto r = jd::text(seq->at(i + 1));
        if (!r) return std::move(r).error();
        values[i] = std::move(*r);
      } else {
        auto r = jd::optional_text(seq->at(i + 1));
        if (!r) return std::move(r).error();
        values[i] = std::move(*r);
      }
    }
  }
  // values[0] is set on both paths, since every shape requires its first field: the map path
  // checked it was seen and the sequence path read it.
  return make_target(*variant, std::move(*values[0]), std::move(values[1]));
}

}  // namespace lumenar::model
