// toolchains.json as text: the reader (entries whose kind does not read fall
// back to an unknown kind holding their keys) and the fixed written layout.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "lumenar-shim/toolchain_config.h"
#include "support/error/decode_messages.h"
#include "support/json/parse.h"
#include "support/json/record.h"
#include "support/json/write.h"

namespace lumenar::shim {
namespace {

namespace json = support::json;
namespace decode = support::decode;

using json::Member;
using json::Object;
using json::Reader;
using json::Value;

// The parser keeps repeated keys so that repeats of the fields we read can
// be refused; kept values take the usual rule instead: a repeated key keeps
// its first place and takes the last value. Nesting is at most 127 deep
// (the parser's limit), which bounds this recursion.
Value normalized(const Value& v) {
  // Arrays are rebuilt element by element, because an object nested in one can hold repeated keys
  // too.
  if (v.is_array()) {
    json::Array out;
    out.reserve(v.as_array().size());
    for (const Value& e : v.as_array()) out.push_back(normalized(e));
    return Value(std::move(out));
  }
  if (v.is_object()) {
    // Object::set folds repeats as the members arrive: {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
    // Values are normalized on the way in, so the rule holds at every depth.
    Object out;
    out.reserve(v.as_object().size());
    for (const Member& m : v.as_object()) out.set(m.key, normalized(m.value));
    return Value(std::move(out));
  }
  Value out = v;
  // The span is a position in the parsed text, which means nothing once the value is kept apart
  // from it.
  out.set_span(0, 0);
  return out;
}

// Applies to set-aside keys the repeat rule that normalized() applies inside values. It serves the
// extra keys of a kind, the whole of an unknown entry and the extra top-level keys.
Object kept(const std::vector<const Member*>& members) {
  Object out;
  out.reserve(members.size());
  for (const Member* m : members) out.set(m->key, normalized(m->value));
  return out;
}

// Callers reach this on the second occurrence of a key, so the error points at the repeat and not
// at the first use.
support::Error duplicate(Reader& r, const Member& m) { return r.fail_at(m.key_offset, decode::duplicate_field(m.key)); }

// A string, or with `nullable` also null (none).
support::Status read_text(Reader& r, const Member& m, bool nullable, std::optional<std::string>& out) {
  // Null and an absent key end up as the same empty optional. toolchain_value() writes neither, so
  // an explicit null is gone after the next save.
  if (nullable && m.value.is_null()) {
    out.reset();
    return {};
  }
  if (!m.value.is_string()) return json::invalid_type(r, m.value, "a string");
  out = m.value.as_string();
  return {};
}

// ---- The kind: a tagged reading that either fits or gives up ------------

// The fields of one kind among the set-aside keys: each at most once, texts
// only strings; keys the kind does not know go to `extra` in order.
class KindFields {
 public:
  // Only a reference to the list is held, so the vector must outlive this object.
  explicit KindFields(const std::vector<const Member*>& members) : members_(members) {}

  // The field's member, none when absent; false when given twice.
  bool take(std::string_view key, const Member*& out) {
    // There are three outcomes: false for a repeat, true with null for an absent key, true with
    // the member otherwise. Callers must test the pointer before using it.
    out = nullptr;
    for (const Member* m : members_) {
      if (m->key != key) continue;
      if (out != nullptr) return false;
      out = m;
    }
    // The key counts as known even when it was absent. A repeat returns before this, but then the
    // caller gives up the whole kind and never asks for extra().
    known_.push_back(key);
    return true;
  }
  bool take_text(std::string_view key, std::string& out) {
    const Member* m = nullptr;
    // This is for required texts: a missing key, a repeated one and a value that is not a string
    // all fail alike.
    if (!take(key, m) || m == nullptr || !m->value.is_string()) return false;
    out = m->value.as_string();
    return true;
  }
  Object extra() const {
    // Call this after every take() and take_text() of the kind, since a field not yet taken would
    // land among the extras and be written twice. "type" is left out here because read_tagged()
    // finds it without take().
    std::vector<const Member*> rest;
    for (const Member* m : members_) {
      bool known = m->key == "type";
      for (std::string_view k : known_) known = known || m->key == k;
      if (!known) rest.push_back(m);
    }
    return kept(rest);
  }

 private:
  const std::vector<const Member*>& members_;
  std::vector<std::string_view> known_;
};

std::optional<ManagedArch> arch_named(std::string_view name) {
  if (name == "x64") return ManagedArch::X64;
  if (name == "arm64") return ManagedArch::Arm64;
  return std::nullopt;
}

// "arch": absent or null (none), "x64"/"arm64", or {"x64": null | {}}.
bool read_arch(const Member* m, std::optional<ManagedArch>& out) {
  // False means the whole entry does not fit the managed kind, not that the architecture is left
  // unset.
  out.reset();
  if (m == nullptr || m->value.is_null()) return true;
  if (m->value.is_string()) {
    out = arch_named(m->value.as_string());
    return out.has_value();
  }
  // The parser keeps repeats, so {"x64":null,"x64":null} has size 2 and is refused just like an
  // object naming two architectures.
  if (!m->value.is_object() || m->value.as_object().size() != 1) return false;
  const Member& only = m->value.as_object()[0];
  // With the key form the value carries no data: {"arm64":{}} reads as Arm64, while {"arm64":1}
  // does not read.
  bool unit = only.value.is_null() || (only.value.is_object() && only.value.as_object().empty());
  out = arch_named(only.key);
  return unit && out.has_value();
}

// A misfit gives no error, only an empty result, upon which read_toolchain() keeps all the
// set-aside keys as an unknown kind. An entry with a kind or field this reader does not understand
// therefore still loads and can be saved again.
std::optional<ToolchainKind> read_tagged(const std::vector<const Member*>& members) {
  const Member* type = nullptr;
  for (const Member* m : members) {
    if (m->key != "type") continue;
    if (type != nullptr) return std::nullopt;
    type = m;
  }
  if (type == nullptr) return std::nullopt;
  // The order must match the case labels below, since the index found here is the tag. It is also
  // the order of the alternatives in ToolchainKind.
  static constexpr std::array<std::string_view, 3> kNames = {"managed", "local", "alias"};
  // Starting at 3, one past the last name, sends an unmatched type to the default case.
  size_t tag = kNames.size();
  if (type->value.is_string()) {
    for (size_t i = 0; i < kNames.size(); ++i)
      if (type->value.as_string() == kNames[i]) tag = i;
  } else if (type->value.kind() == json::Kind::Unsigned && type->value.as_unsigned() < kNames.size()) {
    // A number is accepted in place of the name: "type": 1 reads as local. Writing always uses the
    // name, so such an entry is saved with "type": "local".
    tag = static_cast<size_t>(type->value.as_unsigned());
  }

  KindFields f(members);
  switch (tag) {
    case 0: {
      ManagedToolchain k;
      const Member *arch = nullptr, *pinned = nullptr;
      if (!f.take_text("channel", k.channel) || !f.take_text("version", k.version)) return std::nullopt;
      if (!f.take("arch", arch) || !read_arch(arch, k.arch)) return std::nullopt;
      if (!f.take("pinned", pinned) || (pinned != nullptr && !pinned->value.is_bool())) return std::nullopt;
      // Absent and false read the same, and only true is written back. A "pinned": null was
      // already refused above, unlike a null "arch".
      k.pinned = pinned != nullptr && pinned->value.as_bool();
      k.extra = f.extra();
      return ToolchainKind(std::move(k));
    }
    case 1: {
      LocalToolchain k;
      if (!f.take_text("path", k.path)) return std::nullopt;
      k.extra = f.extra();
      return ToolchainKind(std::move(k));
    }
    case 2: {
      AliasToolchain k;
      if (!f.take_text("target", k.target)) return std::nullopt;
      k.extra = f.extra();
      return ToolchainKind(std::move(k));
    }
    default: return std::nullopt;
  }
}

// ---- Entries and the document ------------------------------------------

support::Status read_toolchain(Reader& r, const Value& v, Toolchain& out) {
  // Errors here refuse the whole file. They cover the shape of the entry and its three common
  // fields, whereas trouble in the kind's own fields only leads to the unknown kind.
  if (!v.is_object()) return json::invalid_type(r, v, "struct Toolchain");
  bool seen_command = false, seen_env = false, seen_description = false;
  // These pointers lead into `v`, so they are good only while the parsed document lives; kept()
  // builds separate objects from them.
  std::vector<const Member*> set_aside;
  for (const Member& m : v.as_object()) {
    if (m.key == "command" || m.key == "description") {
      bool& seen = m.key == "command" ? seen_command : seen_description;
      if (seen) return duplicate(r, m);
      seen = true;
      SUPPORT_TRY(read_text(r, m, true, m.key == "command" ? out.command : out.description));
    } else if (m.key == "env") {
      if (seen_env) return duplicate(r, m);
      seen_env = true;
      // Unlike "command" and "description", "env" may not be null; leaving the key out is the way
      // to have no variables.
      if (!m.value.is_object()) return json::invalid_type(r, m.value, "a map");
      for (const Member& pair : m.value.as_object()) {
        if (!pair.value.is_string()) return json::invalid_type(r, pair.value, "a string");
        // A repeated variable name is no error, and the last value wins. Names compare exactly, so
        // "Path" and "PATH" stay two variables.
        out.env.insert_or_assign(pair.key, pair.value.as_string());
      }
    } else {
      set_aside.push_back(&m);
    }
  }
  // The kind is read after the loop because "type" may stand anywhere among the keys.
  std::optional<ToolchainKind> kind = read_tagged(set_aside);
  out.kind = kind ? std::move(*kind) : ToolchainKind(UnknownToolchain{kept(set_aside)});
  return {};
}

support::Status read_config(Reader& r, const Value& v, ToolchainConfig& out) {
  if (!v.is_object()) return json::invalid_type(r, v, "struct ToolchainConfig");
  bool seen_default = false, seen_toolchains = false;
  std::vector<const Member*> rest;
  for (const Member& m : v.as_object()) {
    if (m.key == "default_toolchain") {
      if (seen_default) return duplicate(r, m);
      seen_default = true;
      if (!m.value.is_string()) return json::invalid_type(r, m.value, "a string");
      out.default_toolchain = wisp::WispText(m.value.as_string());
    } else if (m.key == "toolchains") {
      if (seen_toolchains) return duplicate(r, m);
      seen_toolchains = true;
      if (!m.value.is_object()) return json::invalid_type(r, m.value, "a map");
      for (const Member& entry : m.value.as_object()) {
        Toolchain t;
        SUPPORT_TRY(read_toolchain(r, entry.value, t));
        // Names that differ only in letter case are one entry: the first
        // spelling and place, the last value.
        out.toolchains.insert_or_assign(wisp::WispText(entry.key), std::move(t));
      }
    } else {
      rest.push_back(&m);
    }
  }
  // Missing keys can be told only after all members were seen, so the error points at the object's
  // close. When both are missing, "default_toolchain" is the one reported.
  if (!seen_default) return r.fail_at_close(v, decode::missing_field("default_toolchain"));
  if (!seen_toolchains) return r.fail_at_close(v, decode::missing_field("toolchains"));
  out.extra = kept(rest);
  return {};
}

// ---- Writing -------------------------------------------------------------

void append_extra(Object& to, const Object& extra) {
  // Plain appending makes no repeats for a config that was read from text, because the readers
  // took the known keys out of the extras. Code that fills `extra` by hand must keep to that.
  for (const Member& m : extra) to.append(m.key, m.value);
}

// The layout is fixed: type, the kind's fields, its extras, then command, env and description. A
// rewritten entry may thus change its key order, but not the order among its extras.
Value toolchain_value(const Toolchain& t) {
  Object o;
  if (const auto* k = std::get_if<ManagedToolchain>(&t.kind)) {
    o.append("type", Value("managed"));
    o.append("channel", Value(k->channel));
    o.append("version", Value(k->version));
    // The text form is written even when the entry was read from the object form, so {"x64":{}}
    // becomes "x64".
    if (k->arch) o.append("arch", Value(*k->arch == ManagedArch::X64 ? "x64" : "arm64"));
    if (k->pinned) o.append("pinned", Value(true));
    append_extra(o, k->extra);
  } else if (const auto* k = std::get_if<LocalToolchain>(&t.kind)) {
    o.append("type", Value("local"));
    o.append("path", Value(k->path));
    append_extra(o, k->extra);
  } else if (const auto* k = std::get_if<AliasToolchain>(&t.kind)) {
    o.append("type", Value("alias"));
    o.append("target", Value(k->target));
    append_extra(o, k->extra);
  } else {
    append_extra(o, std::get<UnknownToolchain>(t.kind).fields);
  }
  if (t.command) o.append("command", Value(*t.command));
  // An empty map is left out, so an entry read with "env": {} loses that key when written.
  if (!t.env.empty()) {
    Object env;
    env.reserve(t.env.size());
    for (const auto& pair : t.env) env.append(pair.key, Value(pair.value));
    o.append("env", Value(std::move(env)));
  }
  if (t.description) o.append("description", Value(*t.description));
  return Value(std::move(o));
}

}  // namespace

support::Result<ToolchainConfig> parse_toolchain_config(std::string_view text) {
  // An empty file points at its first position, as a byte-order mark does.
  if (text.empty()) return support::Error("expected value at line 1 column 1");
  json::ParseOptions options;
  options.max_depth = 127;
  // Without this the parser would fold repeats before duplicate() could refuse them.
  options.keep_duplicate_keys = true;
  auto value = json::parse(text, options);
  if (!value) return std::move(value).error();
  Reader r;
  ToolchainConfig config;
  auto status = read_config(r, *value, config);
  if (!status)
    return support::Error(json::at_position(status.error().message(), text, r.offset().value_or(text.size())));
  return config;
}

std::string write_toolchain_config(const ToolchainConfig& config) {
  Object top;
  top.append("default_toolchain", Value(config.default_toolchain.view()));
  Object toolchains;
  toolchains.reserve(config.toolchains.size());
  for (const auto& e : config.toolchains) toolchains.append(e.key.str(), toolchain_value(e.value));
  top.append("toolchains", Value(std::move(toolchains)));
  append_extra(top, config.extra);
  return json::to_pretty_text(Value(std::move(top)));
}

}  // namespace lumenar::shim
