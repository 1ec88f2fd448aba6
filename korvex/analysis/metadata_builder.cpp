/*
 * Builds the metadata for documentation pages of Object Pascal symbols: names, prototype,
 * comments, relationships, member tables and overloads. Each public build call creates its own
 * MetadataRun, which reads the types database and remembers the texts of the last parent it met.
 * Symbols and short references that many pages repeat go through an optional memo shared by the
 * page threads, which packs a value into one string when it is first built and unpacks a fresh
 * copy on later hits. Database calls may create records and move old ones, so values are copied
 * out of a record before the next such call.
 */
#include "korvex/analysis/metadata_builder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <atomic>
#include <mutex>
#include <thread>
#include <string>

#include <absl/container/flat_hash_map.h>
#include <absl/container/node_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "korvex/analysis/inherited_members.h"
#include "korvex/analysis/sym_doc_kind.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/project_model.h"
#include "korvex/db/symbol_info.h"
#include "korvex/db/unit_record.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "korvex/display/doc_id.h"
#include "korvex/display/sym_display.h"
#include "korvex/display/sym_names.h"
#include "korvex/display/ty_display.h"
#include "korvex/types/records.h"
#include "korvex/types/sym.h"
#include "korvex/types/ty.h"
#include "korvex/types/visited.h"
#include "korvex/utils/const_value_format.h"
#include "korvex/xmldoc/xml_escape.h"
#include "support/core/name_hash.h"
#include "support/error/panic.h"

namespace korvex::analysis {

namespace opt = metadata_option;
using display::SymDisplay;
using types::Sym;
using types::Ty;
using types::Visibility;

namespace {

// A memo entry as one block: freeing a build's memo then costs one free
// per symbol, not one per text (hundreds of thousands, on one thread).
struct Packer {
  // The caller's string. Packer only appends to it, so several values can be packed one after
  // another.
  std::string& out;
  // Host byte order is enough, as the block never leaves the memo of this process.
  void u32(uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void byte(uint8_t v) { out += static_cast<char>(v); }
  // The length goes first, so a text may hold zero bytes or separators: "abc" takes 4 + 3 = 7
  // bytes. A text must be shorter than 4 GiB to fit the 32-bit length.
  void str(std::string_view t) {
    u32(static_cast<uint32_t>(t.size()));
    out += t;
  }
  void ref(const MetaRef& r) {
    str(r.uid);
    str(r.name);
    str(r.full_name);
  }
  // As deep as the type arguments' nesting, like type_ref that built it.
  void type(const MetaType& t) {
    // The leading byte tells Unpacker::type which alternative follows: 0 for plain text, 1 for a
    // reference.
    if (const auto* text = std::get_if<std::string>(&t)) {
      byte(0);
      str(*text);
    } else {
      byte(1);
      type_ref(std::get<MetaTypeRef>(t));
    }
  }
  void type_ref(const MetaTypeRef& r) {
    ref(r.target);
    u32(static_cast<uint32_t>(r.type_args.size()));
    for (const MetaType& a : r.type_args) type(a);
  }
  // The presence byte keeps an absent text apart from an empty one: absent takes 1 byte, empty
  // takes 1 + 4.
  void opt_str(const std::optional<std::string>& t) {
    byte(t.has_value());
    if (t) str(*t);
  }
  // The order of these calls is the format, and Unpacker::symbol must mirror it. A field added to
  // MetaSymbol has to be added to both: the call that fills the memo returns the value it built,
  // so a forgotten field would be there the first time and gone on later hits.
  void symbol(const MetaSymbol& m) {
    str(m.uid);
    str(m.name);
    str(m.qualified_name);
    str(m.full_name);
    u32(static_cast<uint32_t>(m.parameters.size()));
    for (const MetaParam& p : m.parameters) {
      str(p.name);
      opt_str(p.default_value);
      byte(p.type.has_value());
      if (p.type) type(*p.type);
      byte(static_cast<uint8_t>(p.modifier));
    }
    str(m.prototype);
    // An absent list and an empty one are different values, so presence is stored before the
    // count.
    byte(m.type_parameters.has_value());
    if (m.type_parameters) {
      u32(static_cast<uint32_t>(m.type_parameters->size()));
      for (const std::string& t : *m.type_parameters) str(t);
    }
    byte(m.returns.has_value());
    if (m.returns) type_ref(*m.returns);
    opt_str(m.doc);
    opt_str(m.deprecation);
    byte(m.value.has_value());
    if (m.value) type(*m.value);
    byte(m.visibility);
    byte(static_cast<uint8_t>(m.kind));
    byte(m.tags);
  }
};

// Reads what Packer wrote, in the same order.
struct Unpacker {
  // Views the memo's string, which must outlive the Unpacker. It must be exactly what Packer
  // wrote, since counts and lengths are taken from it as they stand.
  std::string_view in;
  size_t pos = 0;
  uint32_t u32() {
    // Copied bytewise because texts of odd length leave `pos` at addresses not aligned for a
    // uint32_t.
    uint32_t v;
    std::memcpy(&v, in.data() + pos, sizeof v);
    pos += sizeof v;
    return v;
  }
  uint8_t byte() { return static_cast<uint8_t>(in[pos++]); }
  std::string str() {
    const uint32_t n = u32();
    std::string out(in.substr(pos, n));
    pos += n;
    return out;
  }
  MetaRef ref() {
    MetaRef r;
    r.uid = str();
    r.name = str();
    r.full_name = str();
    return r;
  }
  MetaType type() {
    if (byte() == 0) return MetaType(str());
    return MetaType(type_ref());
  }
  MetaTypeRef type_ref() {
    MetaTypeRef r;
    r.target = ref();
    const uint32_t n = u32();
    r.type_args.reserve(n);
    for (uint32_t i = 0; i < n; ++i) r.type_args.push_back(type());
    return r;
  }
  std::optional<std::string> opt_str() {
    if (!byte()) return std::nullopt;
    return str();
  }
  MetaSymbol symbol() {
    MetaSymbol m;
    m.uid = str();
    m.name = str();
    m.qualified_name = str();
    m.full_name = str();
    const uint32_t params = u32();
    // Resized first and filled in place; a parameter packed without a type keeps the empty one it
    // starts with.
    m.parameters.resize(params);
    for (MetaParam& p : m.parameters) {
      p.name = str();
      p.default_value = opt_str();
      if (byte()) p.type = type();
      p.modifier = static_cast<ParamModifier>(byte());
    }
    m.prototype = str();
    if (byte()) {
      std::vector<std::string> names(u32());
      for (std::string& t : names) t = str();
      m.type_parameters = std::move(names);
    }
    if (byte()) m.returns = type_ref();
    m.doc = opt_str();
    m.deprecation = opt_str();
    if (byte()) m.value = type();
    m.visibility = byte();
    m.kind = static_cast<DocKind>(byte());
    m.tags = byte();
    return m;
  }
};

// A symbol as its own page and its parents' member tables show it.
struct SymbolText {
  MetaSymbol symbol;
  std::optional<std::string> summary;
};

// The unused pointer only selects the overload, as C++ cannot overload on the return type.
// Maps::Map::get passes a null pointer of its Value type.
SymbolText unpack(std::string_view in, SymbolText*) {
  Unpacker u{in};
  SymbolText out{u.symbol(), std::nullopt};
  out.summary = u.opt_str();
  return out;
}
MetaRef unpack(std::string_view in, MetaRef*) { return Unpacker{in}.ref(); }
void pack(const SymbolText& t, std::string& out) {
  Packer p{out};
  p.symbol(t.symbol);
  p.opt_str(t.summary);
}
void pack(const MetaRef& r, std::string& out) { Packer{out}.ref(r); }

}  // namespace

// Held for one lookup or insertion: a pthread mutex cost more than the
// lookup itself.
class SpinLock {
 public:
  void lock() {
    // Acquire makes the entries written by the last holder visible. While the lock is taken,
    // waiters only read the flag, which leaves its cache line shared instead of fighting over it
    // with writes, and yield between reads.
    while (locked_.exchange(true, std::memory_order_acquire))
      while (locked_.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  // Release pairs with the acquire in lock(), so the next holder sees the map as this one left it.
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

// Sharded by key so page threads seldom wait.
struct MetadataMemo::Maps {
  static constexpr size_t kShards = 32;
  template <class Key, class Value>
  struct Map {
    // A line each: page threads take different shards' locks at once.
    struct alignas(64) Shard {
      SpinLock lock;
      // Packed; nodes stay put and entries are never replaced, so a hit is
      // unpacked after the lock.
      absl::node_hash_map<Key, std::string> entries;
    };
    std::array<Shard, kShards> shards;

    // The multiplication carries the low bits of the key into the top ones, and the shift by 59
    // keeps 64 - 59 = 5 of them, an index from 0 to 31. Neighbouring keys land apart: key 1 goes
    // to shard 19, key 2 to shard 7.
    Shard& shard(Key key) { return shards[(uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 59]; }
    // Looks up under the lock, builds without it, then locks again to insert. Holding the lock
    // through `make` would leave other threads spinning for the length of its database queries.
    // `make` must depend on nothing but what the key holds, because later callers get its result
    // for the same key.
    template <class Make>
    Value get(Key key, const Make& make) {
      Shard& sh = shard(key);
      const std::string* hit = nullptr;
      {
        std::lock_guard guard(sh.lock);
        if (const auto it = sh.entries.find(key); it != sh.entries.end()) hit = &it->second;
      }
      if (hit) return unpack(*hit, static_cast<Value*>(nullptr));
      // Built outside the lock; a thread that raced here built the same.
      Value out = make();
      std::string packed;
      pack(out, packed);
      std::lock_guard guard(sh.lock);
      // If another thread was first, its entry stays and this packed text is dropped, so a pointer
      // a reader took to the entry remains good.
      sh.entries.try_emplace(key, std::move(packed));
      return out;
    }
  };
  static_assert(kShards == 32, "the shard index takes the hash's top 5 bits");
  // By symbol, with the inherit-docs and details bits above it.
  Map<uint64_t, SymbolText> symbols;
  // Keyed by the symbol alone because new_sym_ref reads no option; if it came to depend on one,
  // that would have to join the key. Neither map's key names the database, so a memo fits only
  // builds over the same database contents.
  Map<uint32_t, MetaRef> refs;
};

MetadataMemo::MetadataMemo() : maps_(std::make_unique<Maps>()) {}
// Defined here, where Maps is a complete type: the unique_ptr needs its full definition to delete
// it.
MetadataMemo::~MetadataMemo() = default;

// One build: the builder's inputs with the database and options of the call.
struct MetadataRun {
  // Both are references, so the builder and the database must outlive the run.
  const MetadataBuilder& b;
  db::TypesDb& db;

  // What a parent puts before the names of the symbols it holds: the
  // documentation id's parents and the containers with and without unit
  // names. Kept for the last parent met: the rows of a member table share
  // it, and walking up the parents was most of a short text's cost.
  struct ParentTexts {
    Sym parent;
    std::string id_parents;
    std::string containers;
    std::string containers_with_units;
  };
  // Changed by const methods without a lock, so a run belongs to one thread. Threads share the
  // memo, not the run.
  mutable std::optional<ParentTexts> parent_texts_ = std::nullopt;

  // `s` is held by `parent` and is no parameter (those are not qualified).
  const ParentTexts& parent_texts(Sym s, Sym parent) const {
    // The first member of a parent fills the texts and its siblings reuse them; a member of
    // another parent replaces them. The returned reference is therefore good only until the next
    // call with a different parent.
    if (!parent_texts_ || parent_texts_->parent != parent) {
      ParentTexts t{parent, {}, {}, {}};
      // The three texts are written from the member but hold only what stands before its own name,
      // which is why they also fit the other members of that parent.
      display::write_documentation_id_parents(db, s, t.id_parents);
      display::write_qualified_generic_name(db, s, t.containers, false);
      display::write_qualified_generic_name(db, s, t.containers_with_units, true);
      parent_texts_ = std::move(t);
    }
    return *parent_texts_;
  }

  bool details() const { return b.inheritance_details_; }
  // Null when the builder has no memo; texts are then built anew on each request.
  MetadataMemo::Maps* memo() const { return b.memo_ ? b.memo_->maps_.get() : nullptr; }

  // ---- references ----

  MetaRef sym_ref(Sym s) const {
    MetadataMemo::Maps* m = memo();
    if (!m) return new_sym_ref(s);
    return m->refs.get(s.value, [&] { return new_sym_ref(s); });
  }
  MetaRef new_sym_ref(Sym s) const {
    // The full name is filled in afterwards because it is the containers followed by the name just
    // computed.
    MetaRef out{display::documentation_id(db, s), SymDisplay::name_with_type_params(db, s).str(), {}};
    out.full_name = with_containers(s, out.name, true);
    return out;
  }
  // What SymDisplay writes with kContainer before `name`, then `name`.
  std::string with_containers(Sym s, std::string_view name, bool unit_names) const {
    std::string out;
    display::write_qualified_generic_name(db, s, out, unit_names);
    out += name;
    return out;
  }
  // For something without a symbol of its own: "array of Byte" gets the uid "!array of Byte",
  // while both names stay the plain text.
  static MetaRef text_ref(std::string text) { return MetaRef{"!" + text, text, text}; }

  std::string ty_text(Ty t) const {
    std::string out;
    display::display_ty(db, t, out);
    return out;
  }

  // The symbol a type is known by, or its text.
  Sym definition_sym(Ty t) const {
    // May be null, and the callers then fall back to the type's text.
    return details() ? types::ty::definition_sym(db, t) : types::ty::declaring_sym(db, t);
  }
  MetaRef definition_ref(Ty t) const {
    if (const Sym s = definition_sym(t)) return sym_ref(s);
    return text_ref(ty_text(t));
  }

  // Nearest first. A type met before ends the list: erroneous code can
  // declare `TFoo = class(TFoo)`.
  // At most kMaxListedAncestors, then "…" when the chain goes on: every
  // page of a deep chain listing the whole chain made the site grow with
  // the square of its depth.
  std::vector<MetaRef> collect_ancestors(Ty t) const {
    std::vector<MetaRef> out;
    types::Visited seen;
    // `seen` holds the types walked from, starting with `t` itself, so a class that descends from
    // itself ends the loop instead of repeating.
    while (t && seen.insert(t.value)) {
      const types::ObjectDef def = types::ty::object_def(db, t);
      const Ty ancestor = def ? types::object_def::ancestor(db, def) : Ty();
      if (!ancestor) break;
      // Tested only once a further ancestor is known to exist, so a chain of exactly the limit
      // gets no mark. If the limit were 3, three ancestors would give 3 entries, and four would
      // give 3 entries and the mark.
      if (out.size() == kMaxListedAncestors) {
        out.push_back(text_ref(std::string(kMoreAncestorsText)));
        break;
      }
      const Sym s = definition_sym(ancestor);
      // Without a symbol there is no type to go on from, so the text is the last entry.
      if (!s) {
        out.push_back(text_ref(ty_text(ancestor)));
        break;
      }
      out.push_back(sym_ref(s));
      // Goes on from the type of the ancestor's symbol rather than from `ancestor`, so it is that
      // type `seen` checks next.
      t = types::sym::ty(db, s);
    }
    return out;
  }

  // Empty for a null type and for a type that is neither a generic instance nor declared by a
  // symbol. TList<Integer> becomes a target for TList with one type argument, which is resolved
  // the same way and may nest further.
  std::optional<MetaTypeRef> type_ref(Ty t) const {
    if (!t) return std::nullopt;
    if (const types::ty_data::GenInst* gi = types::ty::generic_instance(db, t)) {
      // Copied first: displays and definitions may create records, which
      // can move the record `gi` points into.
      const types::SymName generic_name = gi->name;
      const std::span<const Ty> items = types::type_args::items(db, gi->type_args);
      const std::vector<Ty> args(items.begin(), items.end());
      MetaTypeRef out;
      // Tried in order: the declaring symbol, the definition's symbol when inheritance details are
      // on, then the bare name of the generic as text. A generic instance thus gets a reference in
      // each case.
      if (const Sym s = types::ty::declaring_sym(db, t)) {
        out.target = sym_ref(s);
      } else if (const Sym d = details() ? types::ty::definition_sym(db, t) : Sym()) {
        out.target = sym_ref(d);
      } else {
        out.target = text_ref(std::string(types::sym_name::text(db, generic_name).view()));
      }
      // An argument that has no reference is kept as text, so the list stays as long as the
      // instance's arguments and in their order.
      for (Ty a : args) out.type_args.push_back(type_ref_or_text(a));
      return out;
    }
    if (const Sym s = types::ty::declaring_sym(db, t)) return MetaTypeRef{sym_ref(s), {}};
    return std::nullopt;
  }

  MetaType type_ref_or_text(Ty t) const {
    if (auto r = type_ref(t)) return MetaType(std::move(*r));
    return MetaType(ty_text(t));
  }

  // `p` must be a parameter symbol; a symbol of another kind panics.
  MetaParam param_info(Sym p) const {
    const types::SymData& d = types::sym::data(db, p);
    const auto* found = std::get_if<types::sym_kind::Param>(&d.kind);
    if (!found) support::panic("Expect param symbol");
    // Copied: the type reference below may create records.
    const types::sym_kind::Param param = *found;
    const Ty t = d.ty;
    MetaParam out;
    out.name = std::string(types::sym::name_text(db, p).view());
    // An untyped parameter, as in `var Buf`, is left without a type, which is how the page can
    // tell it from a typed one.
    if (t && !types::ty::is_untyped(db, t)) out.type = type_ref_or_text(t);
    if (param.default_value) {
      // As the source names it (nil, a constant, TSide.sRight), else the value.
      if (const wisp::WispText* written = types::sym::decl_text(db, p, types::DeclTextKind::DefaultValue)) {
        out.default_value = std::string(written->view());
      } else {
        std::string text;
        utils::write_display(text, *param.default_value);
        out.default_value = std::move(text);
      }
    }
    // Mapped by name because these are two separate enums; a cast would tie their numbering
    // together.
    switch (param.modifier) {
      case types::ParamModifier::Const: out.modifier = ParamModifier::Const; break;
      case types::ParamModifier::Var: out.modifier = ParamModifier::Var; break;
      case types::ParamModifier::Out: out.modifier = ParamModifier::Out; break;
      case types::ParamModifier::None: out.modifier = ParamModifier::None; break;
    }
    return out;
  }

  // ---- one symbol ----

  static uint8_t visibility_code(Visibility v) {
    // Codes rise from the narrowest visibility to the widest, with Published and Automated sharing
    // 5. A value outside the enum falls through to 4, the code of Public.
    switch (v) {
      case Visibility::StrictPrivate: return 0;
      case Visibility::Private: return 1;
      case Visibility::StrictProtected: return 2;
      case Visibility::Protected: return 3;
      case Visibility::Public: return 4;
      case Visibility::Published:
      case Visibility::Automated: return 5;
    }
    return 4;
  }

  // Moves the symbol's flags to the bit positions of the page's tags. With flag bits 1 and 3 set
  // (10), the table gives tag bits 4 and 0, so the result is 16 + 1 = 17. Bit 0 and the bits above
  // 6 are ignored.
  static uint8_t tags_of(uint16_t flags, bool class_member) {
    // Flag bits 1 to 6 -> tag bits 4, 5, 0, 1, 2, 3.
    static constexpr uint8_t kTagOfFlag[7] = {0, 4, 5, 0, 1, 2, 3};
    uint8_t tags = 0;
    for (int b = 1; b <= 6; ++b)
      if (flags & (1u << b)) tags |= static_cast<uint8_t>(1u << kTagOfFlag[b]);
    if (class_member) tags |= kMetaTagClassMember;
    return tags;
  }

  // Kinds whose type is shown as the value's type. Properties count here, but new_symbol_info
  // takes the value away again from an indexed property.
  static bool has_value(const types::SymKind& k) {
    namespace sk = types::sym_kind;
    return std::holds_alternative<sk::Var>(k) || std::holds_alternative<sk::Constant>(k) ||
           std::holds_alternative<sk::TypedConstant>(k) || std::holds_alternative<sk::Field>(k) ||
           std::holds_alternative<sk::Property>(k) || std::holds_alternative<sk::ThreadVar>(k) ||
           std::holds_alternative<sk::ResourceString>(k);
  }

  // A symbol's own comment and the one it inherits, looked up once when
  // first asked for: its documentation and its summary may both need it.
  struct SymbolDocs {
    const MetadataRun& run;
    Sym s;
    std::optional<DocText> own;
    // The outer optional tells whether the lookup was done, the inner one whether it found a
    // comment. A lookup that found nothing is thus remembered too and not repeated.
    std::optional<std::optional<DocText>> inherited_;
    SymbolDocs(const MetadataRun& r, Sym sym) : run(r), s(sym), own(r.b.docs_.doc(sym)) {}
    const std::optional<DocText>& inherited() {
      if (!inherited_) inherited_ = run.b.docs_.inherited_doc(run.db, s, run.b.relations_.implements);
      return *inherited_;
    }
  };

  // A comment asking to inherit ("<inheritdoc/>") is replaced by the one it
  // inherits whatever the options say; it stays when there is none.
  static std::optional<DocText> own_or_inherited_doc(SymbolDocs& docs, MetadataOptions options) {
    const std::optional<DocText>& own = docs.own;
    if (own && !asks_to_inherit(own->xml)) return own;
    // Reached with a comment that asks to inherit or with none at all. Only the second case
    // depends on the option, and when nothing is inherited the result is the asking comment or
    // empty.
    if (own || (options & opt::kInheritDocs))
      if (const std::optional<DocText>& inherited = docs.inherited()) return inherited;
    return own;
  }

  MetaSymbol symbol_info(Sym s, MetadataOptions options) const {
    // Without a memo the summary is not worked out, as the caller would drop it.
    if (!memo()) {
      SymbolDocs docs(*this, s);
      return new_symbol_info(s, options, docs);
    }
    // The entry holds the summary as well, so the symbol's page and its rows in member tables
    // share one entry, whichever comes first.
    return symbol_text(s, options).symbol;
  }
  // Both read only the inherit-docs and accessors bits of `options`.
  SymbolText symbol_text(Sym s, MetadataOptions options) const {
    MetadataMemo::Maps* m = memo();
    if (!m) return new_symbol_text(s, options);
    // Bits 0 to 31 hold the symbol, 32 inherit-docs, 33 details and 34 accessors. Symbol 7 with
    // inherit-docs and accessors but no details gives 0x500000007. An option that new_symbol_text
    // starts to read needs its own bit here, or one caller would get the texts of another's
    // options.
    const uint64_t key = uint64_t{s.value} | (uint64_t{(options & opt::kInheritDocs) != 0} << 32) |
                         (uint64_t{details()} << 33) |
                         (uint64_t{(options & opt::kPropertyAccessors) != 0} << 34);
    return m->symbols.get(key, [&] { return new_symbol_text(s, options); });
  }
  SymbolText new_symbol_text(Sym s, MetadataOptions options) const {
    SymbolDocs docs(*this, s);
    SymbolText out{new_symbol_info(s, options, docs), std::nullopt};
    out.summary = summary(docs, options);
    return out;
  }
  MetaSymbol new_symbol_info(Sym s, MetadataOptions options, SymbolDocs& docs) const {
    MetaSymbol out;
    out.name = SymDisplay::name_with_type_params(db, s).str();
    {
      // A reference into the record, so the parent and the kind are read from it before the
      // display calls below.
      const types::SymData& d = types::sym::data(db, s);
      const Sym parent = d.parent;
      const bool param = std::holds_alternative<types::sym_kind::Param>(d.kind) ||
                         std::holds_alternative<types::sym_kind::TypeParam>(d.kind);
      if (parent && !param) {
        const ParentTexts& texts = parent_texts(s, parent);
        // Prefix, parents and leaf must add up to what documentation_id gives, because new_sym_ref
        // uses that as the uid when other pages refer to this symbol.
        out.uid = display::documentation_id_prefix(db, s);
        out.uid += texts.id_parents;
        display::write_documentation_id_leaf(db, s, out.uid);
        out.qualified_name = texts.containers + out.name;
        out.full_name = texts.containers_with_units + out.name;
      } else {
        out.uid = display::documentation_id(db, s);
        out.qualified_name = with_containers(s, out.name, false);
        out.full_name = with_containers(s, out.name, true);
      }
    }
    out.kind = sym_doc_kind(db, s);
    // Copied, since the type references and parameters below may create records while `d` is still
    // needed.
    const types::SymData d = types::sym::data(db, s);
    out.visibility = visibility_code(d.visibility);
    out.tags = tags_of(d.flags, types::sym::is_class_member(db, s));
    const std::span<const Sym> params = types::sym::type_params(db, s);
    if (!params.empty()) {
      std::vector<std::string> names;
      for (Sym p : params) names.emplace_back(types::sym::name_text(db, p).view());
      out.type_parameters = std::move(names);
    }
    if (d.ty && has_value(d.kind)) out.value = type_ref_or_text(d.ty);
    types::ProcDef sig = types::sym::signature_proc_def(db, s);
    // An indexed property keeps its index parameters in a procedure type. `Items[Index: Integer]:
    // string` is shown like a function, with the parameter Index and a result, so the value set
    // above is cleared.
    if (!sig && types::kind_is_property(d.kind) && d.ty) {
      const types::ProcDef pd = types::ty::proc_def(db, d.ty);
      if (pd && (types::proc_def::directives(db, pd) & types::proc_directive::kIndexedProperty)) {
        sig = pd;
        out.value.reset();
      }
    }
    if (sig) {
      const types::ProcDefData pd = types::proc_def::data(db, sig);
      for (Sym p : pd.params) out.parameters.push_back(param_info(p));
      // No fallback to text here: a result type for which type_ref finds nothing leaves `returns`
      // empty.
      if (pd.result) out.returns = type_ref(pd.result);
    }
    out.prototype = prototype(s, out.kind, options);
    if (auto doc = own_or_inherited_doc(docs, options)) out.doc = std::string(doc->xml);
    // A symbol marked deprecated without a message gets no text here.
    if (d.flags & types::sym_flag::kDeprecated)
      if (const wisp::WispText* message = types::sym::decl_text(db, s, types::DeclTextKind::Deprecation))
        out.deprecation = std::string(message->view());
    return out;
  }

  // The declaration: keyword, name, type parameters with their constraints,
  // detail. A project's main file is declared by its own keyword.
  std::string prototype(Sym s, DocKind kind, MetadataOptions options) const {
    namespace so = display::sym_display_option;
    // Stays empty for other kinds, which is what sends them on to the general display below.
    std::string_view main_keyword;
    switch (kind) {
      case DocKind::Package: main_keyword = "package "; break;
      case DocKind::Application: main_keyword = "program "; break;
      case DocKind::Library: main_keyword = "library "; break;
      default: break;
    }
    // Keyword and name only: an application named Demo gives "program Demo".
    if (!main_keyword.empty()) return std::string(main_keyword) + db::sym_display_with_options(db, s, so::kName).str();
    uint8_t mask = so::kKeyword | so::kName | so::kTypeParams | so::kDetail | so::kConstraints;
    if (options & opt::kPropertyAccessors) mask |= so::kAccessors;
    return db::sym_display_with_options(db, s, mask).str();
  }

  MetaRelationships build_relationships(Sym s, MetadataOptions options) const {
    // Without the option the relationships are returned empty, which is not the same as the symbol
    // having none.
    MetaRelationships out;
    if (!(options & opt::kIncludeRelationships)) return out;
    if (const Ty t = types::sym::declared_type(db, s)) {
      out.ancestors = collect_ancestors(t);
      if (const types::ObjectDef def = types::ty::object_def(db, t)) {
        // Copied because definition_ref may create records while the list is being walked.
        const std::vector<Ty> interfaces = types::object_def::data(db, def).interfaces;
        for (Ty i : interfaces) out.implements.push_back(definition_ref(i));
      }
      if (const SymSet* derived = b.relations_.derived_types.find(s)) {
        // Sorted by full name so that the list does not depend on the order in which the set
        // yields its symbols.
        derived->for_each([&](Sym x) { out.derived_types.push_back(sym_ref(x)); });
        std::stable_sort(out.derived_types.begin(), out.derived_types.end(),
                         [](const MetaRef& x, const MetaRef& y) { return x.full_name < y.full_name; });
      }
    }
    if (options & opt::kInheritanceDetails)
      if (const Sym o = types::sym::overridden_member(db, s)) out.overrides = sym_ref(o);
    if (const SymSet* set = b.relations_.implements.find(s))
      set->for_each([&](Sym x) { out.member_implements.push_back(member_ref(x)); });
    if (const SymSet* set = b.relations_.implemented_by.find(s))
      set->for_each([&](Sym x) { out.implemented_by.push_back(member_ref(x)); });
    // Runs after the type lists are complete, because a name is ambiguous only in view of all of
    // them. The member lists need no such step: member_ref has already put the owner before each
    // name.
    qualify_ambiguous_types(s, out);
    return out;
  }

  // A member named with its owner ("IItems<T>.Items"): two interfaces'
  // members of one name cannot be told apart otherwise.
  MetaRef member_ref(Sym m) const {
    MetaRef out = sym_ref(m);
    out.name = with_containers(m, out.name, false);
    return out;
  }

  // Types of one name from different units (a class Checks derived from
  // the Checks of another unit) are named with their units wherever the
  // page would show the same name twice.
  void qualify_ambiguous_types(Sym s, MetaRelationships& r) const {
    // Points into the three lists, so none of them may grow or move until the names are rewritten.
    std::vector<MetaRef*> refs;
    for (auto* list : {&r.ancestors, &r.derived_types, &r.implements})
      for (MetaRef& ref : *list) refs.push_back(&ref);
    if (refs.empty()) return;
    // By name, compared as Object Pascal compares names: the first uid seen
    // and whether another one has the name too.
    struct Seen {
      std::string uid;
      bool shared = false;
    };
    // Must be a node map: `note` returns pointers to its values, and those have to survive the
    // rehashing that later insertions cause.
    absl::node_hash_map<std::string, Seen, support::NameHash, support::NameEq> names;
    auto note = [&names](std::string_view name, std::string_view uid) {
      auto [it, added] = names.try_emplace(std::string(name), Seen{std::string(uid)});
      if (!added && it->second.uid != uid) it->second.shared = true;
      return &it->second;
    };
    // The page's own symbol is noted first, so a single ancestor of the same name already counts
    // as a clash. If class Checks of unit A derives from Checks of unit B, the second uid differs,
    // the name is marked shared and the ancestor is shown by its full name. The same uid met twice
    // is no clash.
    note(SymDisplay::name_with_type_params(db, s).str(), display::documentation_id(db, s));
    std::vector<const Seen*> seen;
    seen.reserve(refs.size());
    for (const MetaRef* ref : refs) seen.push_back(note(ref->name, ref->uid));
    // A second pass, because a name noted early may turn out to be shared only by a later
    // reference.
    for (size_t i = 0; i < refs.size(); ++i)
      if (seen[i]->shared) refs[i]->name = refs[i]->full_name;
  }

  std::optional<MetaMember> member_entry(Sym m, bool inherited, MetadataOptions options) const {
    // The filters run before symbol_text, so a member that is left out costs neither the building
    // of its texts nor a memo entry.
    switch (types::sym::visibility(db, m)) {
      case Visibility::StrictProtected:
      case Visibility::Protected:
        if (!(options & opt::kIncludeProtectedMembers)) return std::nullopt;
        break;
      case Visibility::StrictPrivate:
      case Visibility::Private:
        if (!(options & opt::kIncludePrivateMembers)) return std::nullopt;
        break;
      default: break;
    }
    if (b.docs_.contains_symbol(m)) return std::nullopt;
    MetaMember out;
    SymbolText text = symbol_text(m, options);
    out.symbol = std::move(text.symbol);
    out.summary = std::move(text.summary);
    // Names the type that declares the member, which need not be the nearest ancestor.
    if (inherited)
      if (const Sym parent = types::sym::parent(db, m)) out.inherited_from = sym_ref(parent);
    if (details())
      if (const Sym o = types::sym::overridden_member(db, m)) out.overrides = sym_ref(o);
    return out;
  }

  static std::optional<std::string> summary(SymbolDocs& docs, MetadataOptions options) {
    const std::optional<DocText>& own = docs.own;
    // Its own summary wins even when the comment asks to inherit the rest.
    if (own && own->summary) return std::string(*own->summary);
    // Differs from own_or_inherited_doc in one case: with kInheritDocs, an own comment that lacks
    // a summary keeps its place as the documentation, while the summary is taken from the
    // inherited comment.
    if ((own && asks_to_inherit(own->xml)) || (options & opt::kInheritDocs))
      if (const std::optional<DocText>& inherited = docs.inherited(); inherited && inherited->summary)
        return std::string(*inherited->summary);
    return std::nullopt;
  }

  // Each entry, then the rest of its overload chain.
  static void append_with_overloads(types::Db& db, std::span<const types::SymTable::Entry> entries,
                                    std::vector<Sym>& out) {
    for (const auto& e : entries)
      for (Sym s : types::OverloadChain(types::with_db(db, e.value))) out.push_back(s);
  }

  // `omitted` (when given) counts the inherited members left out.
  std::optional<std::vector<MetaMember>> members(Sym s, MetadataOptions options,
                                                 uint32_t* omitted = nullptr) const {
    db::RootDatabase& root = db.database();
    const types::SymKind& kind = types::sym::kind(db, s);
    // Without the member option, the values of an enumeration are still listed; other symbols give
    // no list.
    if (!(options & opt::kIncludeMembers)) return enumeration_values(s, options);
    Ty source;
    if (types::kind_is_unit(kind)) {
      // A unit is listed through its symbol's type. With the implementation option, the type of
      // the whole unit's module replaces it if there is one.
      source = types::sym::ty(db, s);
      if (options & opt::kIncludeImplementationSection)
        if (const types::Unit u = types::ty::unit(db, source))
          source = db::unit_ty(root, db::unit_module::unit(root, db::module_of(root, u)));
    } else if (types::kind_is_type(kind)) {
      source = types::sym::declared_type(db, s);
    }
    if (!source) return std::nullopt;
    const types::SymTable* table = types::ty::member_table(db, source);
    if (!table) return std::nullopt;
    // Copied: the units of a package are parsed on demand below.
    const std::vector<types::SymTable::Entry> own_entries = table->entries();

    std::vector<Sym> own;
    own.reserve(own_entries.size());
    if (const types::Unit u = types::ty::unit(db, source)) {
      const db::UnitInfo info = db::unit::info(root, u);
      const db::UnitOrigin origin = db::unit_info::origin(root, info);
      if (origin.tag == db::UnitOrigin::Source && origin.source_kind != db::UnitKind::Unit) {
        // A project's main source lists the units of its package.
        std::vector<db::UnitInfo> units;
        // Gathered into a list first, because resolving a unit in the next loop may parse it and
        // so change the database the map comes from.
        for (const auto& e : db::package_units(root, db::unit_info::package(root, info)).map) units.push_back(e.value);
        for (db::UnitInfo unit : units) own.push_back(db::unit::decl_id(root, db::unit_of(root, unit)));
      }
      // When the unit has a separate interface part, its declarations are listed first and those
      // of the unit's own table follow.
      if (const types::Unit intf = db::unit::intf(root, u)) {
        const std::vector<types::SymTable::Entry> entries = db::unit::symtable(root, intf).entries();
        append_with_overloads(db, entries, own);
      }
    }
    append_with_overloads(db, own_entries, own);
    std::vector<Sym> inherited;
    // Needs both the option and the builder's inheritance details; otherwise only the symbol's own
    // members are listed.
    if ((options & opt::kIncludeInheritedMembers) && details())
      if (const types::ObjectDef def = types::ty::object_def(db, source)) {
        // Only what the nearest ancestors declare, and not past a number of
        // rows: the rest is counted for a note (each page of a deep chain
        // listing every ancestor's members made the site grow with the
        // square of its depth).
        absl::flat_hash_set<uint32_t> near;  // members of the nearest ancestors
        {
          types::Visited seen;
          // The type itself counts as seen, so a chain that leads back to it stops there.
          seen.insert(def.value);
          types::ObjectDef level = def;
          for (size_t k = 0; k < kMaxListedAncestors; ++k) {
            level = types::object_def::ancestor_object_def(db, level);
            if (!level || !seen.insert(level.value)) break;
            for (const auto& entry : types::object_def::members(db, level))
              for (Sym x : types::OverloadChain(types::with_db(db, entry.value))) near.insert(x.value);
          }
        }
        // Each declaration of an overload set on its own: those replaced
        // below are not in the list.
        const std::vector<Sym> list = db.object_def_inherited_members(def);
        // A member gets a row if it comes from a near ancestor and the row limit is not reached;
        // otherwise it is counted. With a limit of 2 and five inherited members, four of them
        // near, two are listed and `omitted` grows by 3. The count is added to, so the caller
        // starts it at zero.
        for (Sym m : list) {
          if (near.contains(m.value) && inherited.size() < kMaxListedInheritedMembers)
            inherited.push_back(m);
          else if (omitted != nullptr)
            ++*omitted;
        }
      }

    std::vector<MetaMember> out;
    out.reserve(own.size() + inherited.size());
    for (Sym m : own)
      if (auto e = member_entry(m, false, options)) out.push_back(std::move(*e));
    for (Sym m : inherited)
      if (auto e = member_entry(m, true, options)) out.push_back(std::move(*e));
    return out;
  }

  // Handles an enumeration and a set whose base is one; for other symbols there is no list rather
  // than an empty one.
  std::optional<std::vector<MetaMember>> enumeration_values(Sym s, MetadataOptions options) const {
    const Ty t = types::sym::declared_type(db, s);
    const types::EnumDef e = t ? types::ty::enum_def_or_set_base(db, t) : types::EnumDef();
    if (!e) return std::nullopt;
    // Copied because symbol_info may create records while the values are walked.
    const std::vector<types::SymTable::Entry> entries = types::enum_def::data(db, e).members.entries();
    std::vector<MetaMember> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) {
      MetaMember m;
      m.symbol = symbol_info(entry.value, options);
      // Only the value's own comment is used; inherited ones are not looked up for a summary here.
      if (auto own = b.docs_.doc(entry.value); own && own->summary) m.summary = std::string(*own->summary);
      out.push_back(std::move(m));
    }
    return out;
  }

  std::vector<MetaOverload> overloads(Sym s, MetadataOptions options) const {
    std::vector<MetaOverload> out;
    if (!(options & opt::kIncludeOverloads)) return out;
    // A symbol marked as an overload, or a class operator, gets a list even when its chain has one
    // entry.
    if (!types::sym::has_overload_flag(db, s) && !types::sym::is_class_operator(db, s)) return out;
    const MetadataOptions inner = options & static_cast<MetadataOptions>(~opt::kIncludeOverloads);
    for (Sym o : types::OverloadChain(types::with_db(db, s)))
      out.push_back(MetaOverload{symbol_info(o, inner), build_relationships(o, inner), std::nullopt});
    // The chain is walked from `s` and then turned round, so `s` ends up last: s, o2, o3 becomes
    // o3, o2, s.
    std::reverse(out.begin(), out.end());
    return out;
  }

  // A package or unit named Foo gets the uid "N:Foo" and the name "Foo". It returns an optional to
  // match the fields it is assigned to.
  std::optional<MetaContainer> container(std::string_view name) const {
    return MetaContainer{"N:" + std::string(name), std::string(name)};
  }
};

SymbolMetadata MetadataBuilder::build_symbol(db::TypesDb& db, Sym sym, MetadataOptions options) const {
  const MetadataRun run{*this, db};
  db::RootDatabase& root = db.database();
  SymbolMetadata out;
  out.symbol = run.symbol_info(sym, options);
  out.title = out.symbol.qualified_name + " " + std::string(doc_kind_name(out.symbol.kind));

  {
    types::Visited seen;
    // Climbs through the enclosing types and stops at the first parent that is no type. For
    // TOuter.TInner.Run it collects TInner, then TOuter, and the reversal below puts the outermost
    // first.
    for (Sym p = types::sym::parent(db, sym); p && seen.insert(p.value); p = types::sym::parent(db, p)) {
      if (!types::kind_is_type(types::sym::kind(db, p))) break;
      out.containing_types.push_back(run.sym_ref(p));
    }
    std::reverse(out.containing_types.begin(), out.containing_types.end());
  }

  if (const types::Unit u = types::sym::unit(db, sym)) {
    const db::UnitInfo info = db::unit::info(root, u);
    // A project's main file gets neither a package nor a unit. A unit gets its package only, since
    // it would otherwise be listed as its own container.
    if (!db::unit_info::is_main(root, info)) {
      const std::string_view package = db::package::name(root, db::unit_info::package(root, info)).view();
      out.package = run.container(package);
      if (!types::kind_is_unit(types::sym::kind(db, sym))) out.unit = run.container(db::unit::name(root, u).view());
    }
  }

  out.relationships = run.build_relationships(sym, options);
  out.members = run.members(sym, options, &out.omitted_inherited_members);
  out.overloads = run.overloads(sym, options);
  // The page then stands for the whole set, so its uid becomes the parents and the bare name,
  // without the prefix or the parameters that tell overloads apart. The overload entries keep
  // their own uids, which were made before this.
  if (!out.overloads.empty()) {
    std::string group;
    display::write_documentation_id_parents(db, sym, group);
    group += types::sym::name_text(db, sym).view();
    out.symbol.uid = std::move(group);
  }
  return out;
}

SymbolMetadata MetadataBuilder::build_index(db::TypesDb& db, std::string_view title, MetadataOptions options) const {
  const MetadataRun run{*this, db};
  db::RootDatabase& root = db.database();
  SymbolMetadata out;
  out.title = std::string(title);
  out.symbol.uid = "index";
  // The index has no symbol behind it, so the title serves as all three names.
  out.symbol.name = out.symbol.qualified_name = out.symbol.full_name = std::string(title);
  out.symbol.kind = DocKind::ProjectGroup;
  // The code visibility_code gives for Public.
  out.symbol.visibility = 4;
  std::vector<MetaMember> members;
  const db::ProjectList projects = db::project_group::projects(root);
  members.reserve(projects.size());
  for (db::Project project : projects) {
    const Sym s = project_main_unit_symbol(root, project);
    MetaMember m;
    m.symbol = run.symbol_info(s, options);
    // Only the project's own comment counts here, then its description. The description is plain
    // text placed inside an XML element, so it is escaped first; an ampersand in it would
    // otherwise break the element.
    if (auto own = docs_.doc(s); own && own->summary) {
      m.summary = std::string(*own->summary);
    } else if (const wisp::WispText* description = types::sym::decl_text(db, s, types::DeclTextKind::Description)) {
      // A package without a comment is described by its {$DESCRIPTION}.
      m.summary = "<summary>" + std::string(xmldoc::escape_xml(description->view()).view()) + "</summary>";
    }
    members.push_back(std::move(m));
  }
  out.members = std::move(members);
  return out;
}

// Gives the same rows as the table in build_symbol but does not report how many inherited members
// were left out. Empty when the symbol has no member table.
std::optional<std::vector<MetaMember>> MetadataBuilder::build_members(db::TypesDb& db, Sym sym,
                                                                      MetadataOptions options) const {
  return MetadataRun{*this, db}.members(sym, options);
}

}  // namespace korvex::analysis
