// The renderer: walks the syntax tree with a scope stack per call. Values
// are shared, never copied; modules (the variables of an imported or
// rendered template) live as long as the render.

#include "support/jinja/engine.h"

#include <algorithm>
#include <cassert>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "support/jinja/engine_ast.h"

namespace support::jinja {

using namespace detail;

bool auto_escape_by_name(std::string_view name) {
  for (std::string_view suffix : {".j2", ".jinja2", ".jinja"}) {
    if (name.ends_with(suffix)) {
      name.remove_suffix(suffix.size());
      break;
    }
  }
  return name.ends_with(".html") || name.ends_with(".htm") || name.ends_with(".xml");
}

namespace {

constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> t{};
  for (const char c : std::string_view("&<>\"'/")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// The first character at or after `p` that escaping replaces, or `end`:
// sixteen bytes at a time, and what is left (most texts are short) in one
// more test of loads that overlap, never reading outside the text.
#ifdef __SSE2__
inline unsigned escaped_mask(__m128i v) {
  const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
  const __m128i quot = _mm_set1_epi8('"'), apos = _mm_set1_epi8('\''), slash = _mm_set1_epi8('/');
  const __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)), _mm_cmpeq_epi8(v, gt)),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quot), _mm_cmpeq_epi8(v, apos)), _mm_cmpeq_epi8(v, slash)));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

const char* find_escaped(const char* p, const char* end) {
#ifdef __SSE2__
  if (end - p >= 16) {
    while (end - p >= 16) {
      const unsigned mask = escaped_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      if (mask) return p + __builtin_ctz(mask);
      p += 16;
    }
    if (p == end) return end;
    // The last sixteen bytes of the text (those before `p` hold no hit).
    const char* const last = end - 16;
    const unsigned mask = escaped_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last)));
    return mask ? last + __builtin_ctz(mask) : end;
  }
  const auto n = static_cast<std::size_t>(end - p);
  if (n >= 4) {
    // The first and the last k bytes (k = 8 or 4, overlapping when n < 2k):
    // a hit among the first is the earliest; else the earliest among the
    // last is.
    std::size_t k = 8;
    std::uint64_t head, tail;
    if (n >= 8) {
      std::memcpy(&head, p, 8);
      std::memcpy(&tail, end - 8, 8);
    } else {
      k = 4;
      std::uint32_t h, t;
      std::memcpy(&h, p, 4);
      std::memcpy(&t, end - 4, 4);
      head = h;
      tail = t;
    }
    const unsigned mask = escaped_mask(_mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head)));
    if (!mask) return end;
    const unsigned in_head = k == 8 ? (mask & 0xFFu) : (mask & 0xFu);
    if (in_head) return p + __builtin_ctz(in_head);
    return end - k + __builtin_ctz(mask >> 8);
  }
#endif
  while (p != end && !kEscaped[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The output of a render: appends copy into room made ahead (a short text
// without a library call), and the text is taken out at the end without
// a copy.
class Out {
 public:
  Out() = default;
  explicit Out(std::size_t room) { grow(room); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  [[gnu::always_inline]] void append(const char* p, std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) [[unlikely]]
      grow(n);
    if (n <= 16) {
      if (n >= 8) {
        std::memcpy(cur_, p, 8);
        std::memcpy(cur_ + n - 8, p + n - 8, 8);
      } else if (n >= 4) {
        std::memcpy(cur_, p, 4);
        std::memcpy(cur_ + n - 4, p + n - 4, 4);
      } else if (n > 0) {
        cur_[0] = p[0];
        cur_[n / 2] = p[n / 2];
        cur_[n - 1] = p[n - 1];
      }
      cur_ += n;
    } else {
      append_long(p, n);
    }
  }
  [[gnu::always_inline]] Out& operator+=(std::string_view s) {
    append(s.data(), s.size());
    return *this;
  }
  [[gnu::always_inline]] Out& operator+=(char c) {
    append(&c, 1);
    return *this;
  }
  // Nothing written yet (a macro whose body printed nothing) leaves the
  // buffer unallocated and `cur_` null.
  std::size_t size() const { return cur_ ? static_cast<std::size_t>(cur_ - buf_.get()) : 0; }
  std::string str() && {
    std::string text(buf_.get(), size());
    buf_.reset();
    cur_ = end_ = nullptr;
    return text;
  }
  // Writing into room a render before left (nothing in it is read).
  Out(std::unique_ptr<char[]> room, std::size_t capacity)
      : buf_(std::move(room)), cur_(buf_.get()), end_(buf_.get() + capacity) {}
  std::string text() const { return std::string(buf_.get(), size()); }
  // Gives the room away (into `room`); its size is returned.
  std::size_t release(std::unique_ptr<char[]>& room) && {
    const std::size_t capacity = cur_ ? static_cast<std::size_t>(end_ - buf_.get()) : 0;
    room = std::move(buf_);
    cur_ = end_ = nullptr;
    return capacity;
  }

 private:
  // Out of line: where a call site's text is a short constant, the inlined
  // copy would show g++ a long copy from it on a branch it cannot rule out
  // without optimising (a false out-of-bounds warning at -Og).
  [[gnu::noinline]] void append_long(const char* p, std::size_t n) {
    std::memcpy(cur_, p, n);
    cur_ += n;
  }
  // The room is not cleared first: only what is written is read.
  [[gnu::noinline]] void grow(std::size_t n) {
    const std::size_t used = size();
    const std::size_t had = cur_ ? static_cast<std::size_t>(end_ - buf_.get()) : 0;
    const std::size_t room = std::max({had * 2, used + n, std::size_t{256}});
    std::unique_ptr<char[]> bigger(new char[room]);
    if (used > 0) std::memcpy(bigger.get(), buf_.get(), used);
    buf_ = std::move(bigger);
    cur_ = buf_.get() + used;
    end_ = buf_.get() + room;
  }

  std::unique_ptr<char[]> buf_;  // the text ends at cur_, the room at end_
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

// Runs without anything to replace are appended whole.
template <class Sink>
void escape_into(Sink& out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* run = p;
  while ((p = find_escaped(p, end)) != end) {
    out.append(run, static_cast<std::size_t>(p - run));
    switch (*p) {
      case '&': out.append("&amp;", 5); break;
      case '<': out.append("&lt;", 4); break;
      case '>': out.append("&gt;", 4); break;
      case '"': out.append("&quot;", 6); break;
      case '\'': out.append("&#x27;", 6); break;
      default: out.append("&#x2f;", 6); break;
    }
    run = ++p;
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

}  // namespace

void html_escape_to(std::string& out, std::string_view text) { escape_into(out, text); }

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  html_escape_to(out, text);
  return out;
}

Error missing_argument() { return Error("missing argument"); }
Error too_many_arguments() { return Error("too many arguments"); }
Error invalid_operation(std::string_view detail) { return Error("invalid operation: " + std::string(detail)); }

namespace {

struct Module;
struct State;

// Names are short and most compared pairs differ in length or first byte:
// test those before comparing the bytes.
bool same_name(std::string_view a, std::string_view b) { return same_text(a, b); }

const Value& undefined_value() {
  static const Value undefined;
  return undefined;
}

// Call arguments, on the stack for the usual few (only the slots in use
// are constructed).
class ArgBuf {
 public:
  ArgBuf() = default;
  ArgBuf(const ArgBuf&) = delete;
  ArgBuf& operator=(const ArgBuf&) = delete;
  ~ArgBuf() {
    for (std::size_t i = 0; i < n_; ++i) slot(i)->~Value();
  }

  void push(Value v) {
    if (!heap_ && n_ < kInline) {
      new (slot(n_)) Value(std::move(v));
      ++n_;
      return;
    }
    if (!heap_) {
      heap_ = std::make_unique<std::vector<Value>>();
      heap_->reserve(kInline * 2);
      for (std::size_t i = 0; i < n_; ++i) heap_->push_back(std::move(*slot(i)));
    }
    heap_->push_back(std::move(v));
  }
  std::span<Value> span() { return heap_ ? std::span<Value>(*heap_) : std::span<Value>(slot(0), n_); }

 private:
  static constexpr std::size_t kInline = 6;
  Value* slot(std::size_t i) { return std::launder(reinterpret_cast<Value*>(inline_)) + i; }

  alignas(Value) std::byte inline_[kInline * sizeof(Value)];
  std::size_t n_ = 0;
  // Past kInline arguments (rare): all of them, here.
  std::unique_ptr<std::vector<Value>> heap_;
};

using Kwarg = std::pair<std::string, Value>;

// Keyword arguments of a call: nothing to allocate or free without them.
class KwargBuf {
 public:
  void push(const std::string& name, Value v) {
    if (!items_) items_ = std::make_unique<std::vector<Kwarg>>();
    items_->emplace_back(name, std::move(v));
  }
  std::span<Kwarg> span() { return items_ ? std::span<Kwarg>(*items_) : std::span<Kwarg>(); }

 private:
  std::unique_ptr<std::vector<Kwarg>> items_;
};

// Objects the renderer can call.
class Callable : public Object {
 public:
  // Arguments are the caller's; the callee may move them out.
  virtual Value call(State& st, const Expr& at, std::span<Value> args, std::span<Kwarg> kwargs) const = 0;
};

struct Module {
  const Template* tmpl = nullptr;
  std::vector<std::pair<Sym, Value>> vars;
  Value context;  // the render's variables, or undefined for imports
  // By name number: where the name is in `vars` plus one (0: not there),
  // and what the context or a global gives for it once asked (null: not
  // asked yet). Both sources stay unchanged while a render runs.
  std::vector<std::uint32_t> var_index;
  std::vector<const Value*> outer;

  void init(std::size_t symbol_count) {
    var_index.assign(symbol_count, 0);
    outer.assign(symbol_count, nullptr);
  }

  const Value* find(Sym name) const {
    const std::uint32_t k = var_index[name.id()];
    return k ? &vars[k - 1].second : nullptr;
  }
  // By the name's text, for names that do not come from a template.
  const Value* find_text(std::string_view name) const {
    for (auto it = vars.rbegin(); it != vars.rend(); ++it)
      if (same_name(it->first.view(), name)) return &it->second;
    return nullptr;
  }
  void assign(Sym name, Value v) {
    std::uint32_t& k = var_index[name.id()];
    if (k) {
      vars[k - 1].second = std::move(v);
      return;
    }
    vars.emplace_back(name, std::move(v));
    k = static_cast<std::uint32_t>(vars.size());
  }
};

class ModuleObject : public Object {
 public:
  explicit ModuleObject(const Module* m) : m_(m) {}
  Repr repr() const override { return Repr::map; }
  std::size_t length() const override { return m_->vars.size(); }
  Value get(const Value& key) const override {
    if (key.kind() != ValueKind::text) return {};
    const Value* v = m_->find_text(key.as_str());
    return v ? *v : Value();
  }
  std::vector<Value> keys() const override {
    std::vector<Value> k;
    for (const auto& [name, v] : m_->vars) k.push_back(Value::copy_text(name.view()));
    return k;
  }
  std::string type_name() const override { return "module"; }
  // An attribute, by its name interned when the template was added.
  const Value* find(Sym name) const { return m_->find(name); }

 private:
  const Module* m_;
};

// The attributes of `loop`, numbered from 1 (0: none of them); an
// attribute expression keeps its name's number from when the template was
// added.
enum class LoopField : std::uint8_t { none, index, index0, revindex, revindex0, first, last, length, previtem, nextitem };

LoopField loop_field(std::string_view k) {
  if (k == "index") return LoopField::index;
  if (k == "index0") return LoopField::index0;
  if (k == "revindex") return LoopField::revindex;
  if (k == "revindex0") return LoopField::revindex0;
  if (k == "first") return LoopField::first;
  if (k == "last") return LoopField::last;
  if (k == "length") return LoopField::length;
  if (k == "previtem") return LoopField::previtem;
  if (k == "nextitem") return LoopField::nextitem;
  return LoopField::none;
}

class LoopObject : public Object {
 public:
  Repr repr() const override { return Repr::map; }
  std::size_t length() const override { return 9; }
  Value get(const Value& key) const override {
    if (key.kind() != ValueKind::text) return {};
    return field(loop_field(key.as_str()));
  }
  Value field(LoopField f) const {
    switch (f) {
      case LoopField::none: return {};
      case LoopField::index: return Value::from_u64(index + 1);
      case LoopField::index0: return Value::from_u64(index);
      case LoopField::revindex: return Value::from_u64(length_ - index);
      case LoopField::revindex0: return Value::from_u64(length_ - index - 1);
      case LoopField::first: return Value::from_bool(index == 0);
      case LoopField::last: return Value::from_bool(index + 1 == length_);
      case LoopField::length: return Value::from_u64(length_);
      // Defensive: the items are released when the loop ends.
      case LoopField::previtem: return index > 0 && index - 1 < items.size() ? items[index - 1] : Value();
      case LoopField::nextitem: return index + 1 < items.size() ? items[index + 1] : Value();
    }
    return {};
  }
  std::vector<Value> keys() const override {
    std::vector<Value> out;
    for (auto k : {"first", "index", "index0", "last", "length", "nextitem", "previtem", "revindex", "revindex0"})
      out.push_back(Value::from_text(k));
    return out;
  }
  std::string type_name() const override { return "loop"; }

  std::span<const Value> items;
  std::size_t index = 0;
  std::size_t length_ = 0;
};

}  // namespace

struct Environment::Impl {
  Settings settings;
  std::map<std::string, std::unique_ptr<Template>, std::less<>> templates;
  std::vector<std::pair<Sym, Value>> globals;
  // Every variable name of the templates and globals, once, numbered.
  std::unordered_map<std::string, std::uint32_t> symbols;
  // How long the last render's output was (a hint for the next).
  mutable std::atomic<std::size_t> last_output{0};
  // Renewed on each change, unique in the process: an import cache made
  // before a change (or for another environment) is stale.
  std::uint64_t generation = fresh_generation();

  static std::uint64_t fresh_generation() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
  }
  Sym loop_sym = intern("loop");
  Sym range_sym = intern("range");

  Sym intern(std::string_view name) {
    const auto n = static_cast<std::uint32_t>(symbols.size());
    return Sym{&*symbols.try_emplace(std::string(name), n).first};
  }

  const Value* global(Sym name) const {
    for (const auto& [k, v] : globals)
      if (k == name) return &v;
    return nullptr;
  }

  void intern_expr(Expr& e) {
    if (e.kind == ExprKind::name) e.sym = intern(e.name);
    // An attribute of an imported module is found by its interned name, one
    // of `loop` by its number.
    if (e.kind == ExprKind::attr) {
      e.sym = intern(e.name);
      e.builtin = static_cast<std::uint8_t>(loop_field(e.name));
    }
    // A literal marked safe is a safe literal: folded once here rather
    // than filtered at every render.
    if (e.kind == ExprKind::filter && static_cast<FilterKind>(e.builtin) == FilterKind::safe && e.args.empty() && e.kwargs.empty() &&
        e.target && e.target->kind == ExprKind::constant && e.target->value.kind() == ValueKind::text) {
      e.value = e.target->value.is_safe() ? e.target->value
                                          : Value::from_safe_text(std::string(e.target->value.as_str()));
      e.kind = ExprKind::constant;
      e.name.clear();
      e.target.reset();
      return;
    }
    if (e.kind == ExprKind::map) e.record = literal_layout(e);
    // Nesting is capped by the parser, so this recursion is bounded.
    if (e.target) intern_expr(*e.target);
    for (auto& a : e.args)
      if (a) intern_expr(*a);
    for (auto& [k, a] : e.kwargs)
      if (a) intern_expr(*a);
    if (e.kind == ExprKind::attr) {
      std::vector<const Expr*> steps;
      const Expr* base = &e;
      while (base->kind == ExprKind::attr && steps.size() < static_cast<std::size_t>(kMaxAttrPath)) {
        steps.push_back(base);
        base = base->target.get();
      }
      if (base->kind == ExprKind::name || base->kind == ExprKind::constant) {
        e.path_base = base;
        e.path.assign(steps.rbegin(), steps.rend());
      }
    }
  }

  // The layout of a map literal's keys when all are text literals (their
  // texts live as long as the template).
  static std::unique_ptr<const RecordLayout> literal_layout(const Expr& e) {
    if (e.args.size() / 2 > RecordLayout::kMaxKeys) return nullptr;
    std::vector<std::string_view> keys;
    for (std::size_t i = 0; i + 1 < e.args.size(); i += 2) {
      const Expr& k = *e.args[i];
      if (k.kind != ExprKind::constant || k.value.kind() != ValueKind::text || k.value.is_safe()) return nullptr;
      keys.push_back(k.value.as_str());
    }
    return std::make_unique<const RecordLayout>(std::span<const std::string_view>(keys));
  }

  // Whether `loop` is read anywhere in the expression or the statements.
  static bool reads_loop(const Expr& e) {
    if (e.kind == ExprKind::name && e.name == "loop") return true;
    if (e.target && reads_loop(*e.target)) return true;
    for (const auto& a : e.args)
      if (a && reads_loop(*a)) return true;
    for (const auto& [k, a] : e.kwargs)
      if (a && reads_loop(*a)) return true;
    return false;
  }
  static bool reads_loop(const Body& body) {
    for (const Stmt& s : body) {
      if ((s.expr && reads_loop(*s.expr)) || (s.filter && reads_loop(*s.filter))) return true;
      for (const auto& d : s.defaults)
        if (d && reads_loop(*d)) return true;
      for (const auto& [cond, b] : s.branches)
        if ((cond && reads_loop(*cond)) || reads_loop(b)) return true;
      if (reads_loop(s.body) || reads_loop(s.else_body)) return true;
    }
    return false;
  }

  // The names a frame may bind as local variables: loop targets, `loop`,
  // set targets, macro names and import aliases, nested macros' bodies
  // aside (each is a frame of its own). Nesting is capped by the parser.
  void collect_bound(const Body& body, std::unordered_set<const void*>& out) const {
    for (const Stmt& s : body) {
      for (Sym n : s.name_syms)
        if (s.kind == StmtKind::for_ || s.kind == StmtKind::set) out.insert(n.p);
      for (Sym n : s.alias_syms) out.insert(n.p);
      if (s.kind == StmtKind::for_) out.insert(loop_sym.p);
      if (s.kind == StmtKind::macro || s.kind == StmtKind::import) out.insert(s.text_sym.p);
      if (s.kind == StmtKind::macro) continue;
      for (const auto& [cond, b] : s.branches) collect_bound(b, out);
      collect_bound(s.body, out);
      collect_bound(s.else_body, out);
    }
  }

  static void mark_locals(Expr& e, const std::unordered_set<const void*>& bound) {
    if (e.kind == ExprKind::name) e.maybe_local = bound.contains(e.sym.p);
    if (e.target) mark_locals(*e.target, bound);
    for (auto& a : e.args)
      if (a) mark_locals(*a, bound);
    for (auto& [k, a] : e.kwargs)
      if (a) mark_locals(*a, bound);
  }

  void mark_locals(Body& body, const std::unordered_set<const void*>& bound) const {
    for (Stmt& s : body) {
      if (s.kind == StmtKind::macro) {
        // Parameters (their defaults are read in the macro's frame too)
        // and what the body binds.
        std::unordered_set<const void*> inner;
        for (Sym n : s.name_syms) inner.insert(n.p);
        collect_bound(s.body, inner);
        for (auto& d : s.defaults)
          if (d) mark_locals(*d, inner);
        mark_locals(s.body, inner);
        continue;
      }
      if (s.expr) mark_locals(*s.expr, bound);
      if (s.filter) mark_locals(*s.filter, bound);
      for (auto& [cond, b] : s.branches) {
        if (cond) mark_locals(*cond, bound);
        mark_locals(b, bound);
      }
      mark_locals(s.body, bound);
      mark_locals(s.else_body, bound);
    }
  }

  // The names a template's own frame binds inside a loop (its targets,
  // `loop`, anything bound in its body): only those can be in a scope of
  // the frame. One bound elsewhere in it is bound at its top, where every
  // binding is a variable of the module.
  void collect_bound_in_loops(const Body& body, std::unordered_set<const void*>& out) const {
    for (const Stmt& s : body) {
      if (s.kind == StmtKind::macro) continue;
      if (s.kind == StmtKind::for_) {
        for (Sym n : s.name_syms) out.insert(n.p);
        out.insert(loop_sym.p);
        collect_bound(s.body, out);
        // The else branch runs outside the loop's scope.
        collect_bound_in_loops(s.else_body, out);
        continue;
      }
      for (const auto& [cond, b] : s.branches) collect_bound_in_loops(b, out);
      collect_bound_in_loops(s.body, out);
      collect_bound_in_loops(s.else_body, out);
    }
  }

  void mark_locals(Body& body) const {
    std::unordered_set<const void*> bound;
    collect_bound_in_loops(body, bound);
    mark_locals(body, bound);
    Binders binders;
    count_binders(body, binders);
    SlotList slots;
    assign_slots(body, slots, 0, binders);
  }

  // How often each name is bound in a frame: as collect_bound, counting.
  using Binders = std::unordered_map<const void*, int>;
  void count_binders(const Body& body, Binders& out) const {
    for (const Stmt& s : body) {
      if (s.kind == StmtKind::for_ || s.kind == StmtKind::set)
        for (Sym n : s.name_syms) ++out[n.p];
      for (Sym n : s.alias_syms) ++out[n.p];
      if (s.kind == StmtKind::for_) ++out[loop_sym.p];
      if (s.kind == StmtKind::macro || s.kind == StmtKind::import) ++out[s.text_sym.p];
      if (s.kind == StmtKind::macro) continue;
      for (const auto& [cond, b] : s.branches) count_binders(b, out);
      count_binders(s.body, out);
      count_binders(s.else_body, out);
    }
  }

  // Names with a fixed place, innermost last: name, scope, index.
  struct SlotName {
    const void* name;
    std::int16_t scope;
    std::uint16_t index;
  };
  using SlotList = std::vector<SlotName>;

  static void slot_names(Expr& e, const SlotList& slots) {
    if (e.kind == ExprKind::name) {
      for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
        if (it->name == e.sym.p) {
          e.slot_scope = it->scope;
          e.slot_index = it->index;
          break;
        }
      }
    }
    if (e.target) slot_names(*e.target, slots);
    for (auto& a : e.args)
      if (a) slot_names(*a, slots);
    for (auto& [k, a] : e.kwargs)
      if (a) slot_names(*a, slots);
  }

  // Gives the names read where a parameter is the only binding of its name
  // in the frame, or inside a loop whose variable nothing in its body binds
  // again, the place of that variable. Scopes
  // are counted from the frame's first: a macro's parameters are scope 0
  // and its loops open scopes from 1; a template's loops open scopes from
  // 0. A loop's variables come first in its scope, in order; a macro's
  // parameters are bound in order. Defaults are read while the parameters
  // are being bound, so they are left to the search.
  void assign_slots(Body& body, SlotList& slots, int scope, const Binders& binders) const {
    auto once = [](const Binders& b, Sym n) {
      auto it = b.find(n.p);
      return it != b.end() && it->second == 1;
    };
    for (Stmt& s : body) {
      if (s.kind == StmtKind::macro) {
        Binders inner;
        for (Sym n : s.name_syms) ++inner[n.p];
        for (Sym n : s.name_syms)
          if (inner[n.p] != 1) s.unique_params = false;
        count_binders(s.body, inner);
        SlotList own;
        for (std::size_t i = 0; i < s.name_syms.size() && i <= UINT16_MAX; ++i)
          if (once(inner, s.name_syms[i])) own.push_back({s.name_syms[i].p, 0, static_cast<std::uint16_t>(i)});
        assign_slots(s.body, own, 1, inner);
        continue;
      }
      if (s.expr) slot_names(*s.expr, slots);
      if (s.kind == StmtKind::for_) {
        const std::size_t mark = slots.size();
        // Inside the body a target is at its place unless the target list
        // repeats it or a statement of the body binds it; a loop nested in
        // the body binding it again enters its own place (or a blocker,
        // -1: searched for) over this one. So names bound by several loops
        // of a frame are at their places too.
        auto place = [&](Sym n, std::size_t k, bool fixed) {
          const bool ok = fixed && scope <= INT16_MAX && k <= UINT16_MAX && !binds_by_statement(s.body, n.p);
          slots.push_back({n.p, static_cast<std::int16_t>(ok ? scope : -1), static_cast<std::uint16_t>(ok ? k : 0)});
        };
        for (std::size_t k = 0; k < s.name_syms.size(); ++k)
          place(s.name_syms[k], k, std::count(s.name_syms.begin(), s.name_syms.end(), s.name_syms[k]) == 1);
        if (s.filter) slot_names(*s.filter, slots);
        // `loop` (not seen by the filter) follows the targets.
        place(loop_sym, s.name_syms.size(),
              s.uses_loop && std::find(s.name_syms.begin(), s.name_syms.end(), loop_sym) == s.name_syms.end());
        assign_slots(s.body, slots, scope + 1, binders);
        slots.resize(mark);
        assign_slots(s.else_body, slots, scope, binders);
        continue;
      }
      for (auto& [cond, b] : s.branches) {
        if (cond) slot_names(*cond, slots);
        assign_slots(b, slots, scope, binders);
      }
      assign_slots(s.body, slots, scope, binders);
      assign_slots(s.else_body, slots, scope, binders);
    }
  }

  // Whether a statement of `body` (nested loops' bodies included, nested
  // macros' aside) binds the name: a set, an import, a macro.
  static bool binds_by_statement(const Body& body, const void* name) {
    for (const Stmt& s : body) {
      if (s.kind == StmtKind::set)
        for (Sym n : s.name_syms)
          if (n.p == name) return true;
      for (Sym n : s.alias_syms)
        if (n.p == name) return true;
      if ((s.kind == StmtKind::macro || s.kind == StmtKind::import) && s.text_sym.p == name) return true;
      if (s.kind == StmtKind::macro) continue;
      for (const auto& [cond, b] : s.branches)
        if (binds_by_statement(b, name)) return true;
      if (binds_by_statement(s.body, name) || binds_by_statement(s.else_body, name)) return true;
    }
    return false;
  }

  void intern_body(Body& body) {
    for (Stmt& s : body) {
      // A loop whose body never reads `loop` does not build it.
      if (s.kind == StmtKind::for_) s.uses_loop = reads_loop(s.body);
      for (const auto& n : s.names) s.name_syms.push_back(intern(n));
      for (const auto& n : s.aliases) s.alias_syms.push_back(intern(n));
      if (s.kind == StmtKind::macro || s.kind == StmtKind::import) s.text_sym = intern(s.text);
      if (s.expr) intern_expr(*s.expr);
      if (s.filter) intern_expr(*s.filter);
      for (auto& d : s.defaults)
        if (d) intern_expr(*d);
      for (auto& [cond, b] : s.branches) {
        if (cond) intern_expr(*cond);
        intern_body(b);
      }
      intern_body(s.body);
      intern_body(s.else_body);
    }
  }
};

namespace {

// A macro of one render's module. Made in the render's own storage, so
// its values share it without counts (see Borrow::object).
class Macro : public Callable {
 public:
  Macro(const Stmt& def, Module* module) : def_(def), module_(module) {}
  std::string type_name() const override { return "macro " + def_.text; }

  Value call(State& st, const Expr& at, std::span<Value> args, std::span<Kwarg> kwargs) const override;

  // Whether writing the output straight into the caller's output gives
  // what writing the returned value would.
  bool streams_into(const State& st) const;

  void render_into(State& st, const Expr& at, std::span<Value> args, std::span<Kwarg> kwargs, Out& out) const;

  // The call's positional arguments evaluated straight into the places of
  // its parameters; unnamed until all are there, so that no argument sees
  // another. Borrowed as push_macro_arg does.
  void render_args_in_place(State& st, const Expr& e, Out& out) const;

 private:
  // The parameters from `start` on hold the first `positional` ones.
  void run(State& st, const Expr& at, std::size_t start, std::size_t positional, std::span<Kwarg> kwargs,
           Out& out) const;

  const Stmt& def_;
  Module* module_;
};

[[gnu::always_inline]] inline const Value* find_attr(const ValueMap& map, const Expr& e);

// What a render makes and drops: its modules, macros and variables. An
// import cache keeps one between the renders of its thread, emptied after
// each (the room stays), so that a page allocates none of it again.
struct RenderStorage {
  RenderStorage() {
    vars.reserve(64);
    scope_starts.reserve(16);
  }
  RenderStorage(const RenderStorage&) = delete;
  RenderStorage& operator=(const RenderStorage&) = delete;

  std::deque<Module> modules;
  std::deque<Macro> macros;
  std::deque<ModuleObject> module_objects;
  std::vector<std::pair<const Template*, const Module*>> imported;
  std::vector<std::pair<Sym, Value>> vars;
  std::vector<std::size_t> scope_starts;
  // The output's room, between renders.
  std::unique_ptr<char[]> out_room;
  std::size_t out_capacity = 0;

  // The name tables of the first module, kept for the next render's.
  std::vector<std::uint32_t> spare_index;
  std::vector<const Value*> spare_outer;

  // Variables first, modules last: what refers to a module goes before it.
  void clear() {
    scope_starts.clear();
    vars.clear();
    imported.clear();
    module_objects.clear();
    macros.clear();
    if (!modules.empty()) {
      spare_index.swap(modules.front().var_index);
      spare_outer.swap(modules.front().outer);
    }
    modules.clear();
  }
};

struct State {
  State(const Environment::Impl& e, RenderStorage& s)
      : env(e), modules(s.modules), macros(s.macros), module_objects(s.module_objects), imported(s.imported),
        vars(s.vars), scope_starts(s.scope_starts), storage_(s) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { storage_.clear(); }

  const Environment::Impl& env;
  std::deque<Module>& modules;
  // The macros and imported modules the render has bound, alive until it
  // ends: their values share them without counts.
  std::deque<Macro>& macros;
  // Where modules and macros are made: the render's own, or while a
  // cached import runs, the cache's.
  std::deque<Module>* module_store = &modules;
  std::deque<Macro>* macro_store = &macros;
  struct CachedImports* cache = nullptr;
  std::deque<ModuleObject>& module_objects;
  // Each imported template's module, in the order of first import.
  std::vector<std::pair<const Template*, const Module*>>& imported;
  // Local variables of every open scope, innermost last; a call sees only
  // the scopes from `floor` on (indexes into `scope_starts`).
  std::vector<std::pair<Sym, Value>>& vars;
  std::vector<std::size_t>& scope_starts;
  RenderStorage& storage_;
  std::size_t floor = 0;
  Module* module = nullptr;
  int depth = 0;

  [[noreturn]] void fail(const Expr& at, std::string msg) const { throw Failure{std::move(msg), at.loc}; }
  [[noreturn]] void fail(Loc loc, std::string msg) const { throw Failure{std::move(msg), loc}; }

  bool autoescape() const { return module->tmpl->autoescape; }
  UndefinedMode undefined_mode() const { return env.settings.undefined; }

  std::size_t first_visible() const { return scope_starts.size() > floor ? scope_starts[floor] : vars.size(); }

  void open_scope() { scope_starts.push_back(vars.size()); }
  void close_scope() {
    drop_to(scope_starts.back());
    scope_starts.pop_back();
  }
  // Empties the innermost scope.
  void clear_scope() { drop_to(scope_starts.back()); }
  // Without the general resize.
  void drop_to(std::size_t n) { vars.erase(vars.begin() + static_cast<std::ptrdiff_t>(n), vars.end()); }

  Value lookup(Sym name) const { return lookup_ref(name); }

  // Where the variable lives: valid until the scopes change or something
  // is evaluated.
  const Value& lookup_ref(Sym name, const Expr* at = nullptr) const {
    const std::size_t lo = first_visible();
    for (std::size_t i = vars.size(); i > lo; --i)
      if (vars[i - 1].first == name) return vars[i - 1].second;
    return lookup_outer(name, at);
  }

  // A name read by the template.
  [[gnu::always_inline]] const Value& lookup_ref(const Expr& e) const {
    if (e.slot_scope >= 0) {
      const auto& slot = vars[scope_starts[floor + static_cast<std::size_t>(e.slot_scope)] + e.slot_index];
      assert(slot.first == e.sym);
      return slot.second;
    }
    if (!e.maybe_local) {
      // A variable of the module, or what the context or a global gave
      // for the name before.
      if (const std::uint32_t k = module->var_index[e.sym.id()]) return module->vars[k - 1].second;
      if (const Value* outer = module->outer[e.sym.id()]) return *outer;
    }
    return lookup_searched(e);
  }
  [[gnu::noinline]] const Value& lookup_searched(const Expr& e) const {
    return e.maybe_local ? lookup_ref(e.sym, &e) : lookup_outer(e.sym, &e);
  }

  // A variable of the module, the context or a global. The context is
  // searched once per render and name; read by an expression `at`, at the
  // place its record layout has for the name, as an attribute would be.
  const Value& lookup_outer(Sym name, const Expr* at = nullptr) const {
    if (const Value* v = module->find(name)) return *v;
    const Value*& outer = module->outer[name.id()];
    if (!outer) {
      outer = at && module->context.kind() == ValueKind::map ? find_attr(module->context.as_map(), *at)
                                                             : module->context.get(name.view());
      if (!outer) outer = env.global(name);
      if (!outer) outer = &undefined_value();
    }
    return *outer;
  }

  void assign(Sym name, Value v) {
    if (scope_starts.size() <= floor) {
      module->assign(name, std::move(v));
      return;
    }
    for (std::size_t i = scope_starts.back(); i < vars.size(); ++i) {
      if (vars[i].first == name) {
        vars[i].second = std::move(v);
        return;
      }
    }
    vars.emplace_back(name, std::move(v));
  }
};

// --- value helpers -----------------------------------------------------------

void check_valid(const State& st, const Expr& at, const Value& v) {
  if (v.kind() == ValueKind::invalid) st.fail(at, v.as_error().message());
}

std::string repr(const Value& v);

template <class Sink>
void write_float(Sink& out, double d) {
  if (std::isnan(d)) {
    out += "nan";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  std::string s = fmt::format("{}", d);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  out += s;
}

template <class Sink>
void write_string(Sink& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::undefined: return;
    case ValueKind::none: out += "none"; return;
    case ValueKind::boolean: out += v.as_bool() ? "true" : "false"; return;
    case ValueKind::unsigned_int: out += fmt::format("{}", v.as_u64()); return;
    case ValueKind::signed_int: out += fmt::format("{}", v.as_i64()); return;
    case ValueKind::floating: write_float(out, v.as_f64()); return;
    case ValueKind::text:
    case ValueKind::bytes: out += v.as_str(); return;
    case ValueKind::seq:
    case ValueKind::map: out += repr(v); return;
    case ValueKind::object: {
      const Object& o = v.as_object();
      if (o.repr() == Object::Repr::plain) {
        out += '<';
        out += o.type_name();
        out += '>';
      } else {
        out += repr(v);
      }
      return;
    }
    case ValueKind::invalid: out += v.as_error().message(); return;
  }
}

std::string to_string(const Value& v) {
  std::string s;
  write_string(s, v);
  return s;
}

std::vector<Value> iterate(const Value& v);

std::string repr(const Value& v) {
  if (v.kind() == ValueKind::text) {
    std::string s = "'";
    for (char c : v.as_str()) {
      if (c == '\'' || c == '\\') s += '\\';
      s += c;
    }
    return s + "'";
  }
  if (v.kind() == ValueKind::seq || (v.kind() == ValueKind::object && v.as_object().repr() == Object::Repr::seq)) {
    std::string s = "[";
    bool first = true;
    for (const Value& item : iterate(v)) {
      if (!first) s += ", ";
      first = false;
      s += repr(item);
    }
    return s + "]";
  }
  if (v.kind() == ValueKind::map) {
    std::string s = "{";
    bool first = true;
    for (const auto& [k, val] : v.as_map()) {
      if (!first) s += ", ";
      first = false;
      s += repr(k) + ": " + repr(val);
    }
    return s + "}";
  }
  return to_string(v);
}

[[gnu::noinline]] bool truthy_other(const State& st, const Expr& at, const Value& v);

// The usual kinds inline; the rest (and the errors) out of line.
inline bool truthy(const State& st, const Expr& at, const Value& v) {
  switch (v.kind()) {
    case ValueKind::boolean: return v.as_bool();
    case ValueKind::text: return !v.as_str().empty();
    case ValueKind::map: return !v.as_map().empty();
    case ValueKind::seq: return !v.as_list().empty();
    case ValueKind::none: return false;
    case ValueKind::undefined:
      if (st.undefined_mode() != UndefinedMode::strict) return false;
      return truthy_other(st, at, v);
    default: return truthy_other(st, at, v);
  }
}

bool truthy_other(const State& st, const Expr& at, const Value& v) {
  switch (v.kind()) {
    case ValueKind::undefined:
      if (st.undefined_mode() == UndefinedMode::strict) st.fail(at, "undefined value");
      return false;
    case ValueKind::none: return false;
    case ValueKind::boolean: return v.as_bool();
    case ValueKind::unsigned_int: return v.as_u64() != 0;
    case ValueKind::signed_int: return v.as_i64() != 0;
    case ValueKind::floating: return v.as_f64() != 0;
    case ValueKind::text:
    case ValueKind::bytes: return !v.as_str().empty();
    case ValueKind::seq: return !v.as_list().empty();
    case ValueKind::map: return !v.as_map().empty();
    case ValueKind::object: {
      const Object& o = v.as_object();
      return o.repr() == Object::Repr::plain || o.length() > 0;
    }
    case ValueKind::invalid: st.fail(at, v.as_error().message());
  }
  return false;
}

// The items of a sequence, the keys of a map, the characters of a text;
// nothing for undefined.
std::vector<Value> iterate(const Value& v) {
  std::vector<Value> out;
  switch (v.kind()) {
    case ValueKind::seq: {
      auto items = v.as_list();
      out.assign(items.begin(), items.end());
      break;
    }
    case ValueKind::map:
      for (const auto& [k, val] : v.as_map()) out.push_back(k);
      break;
    case ValueKind::text:
      // By code point, so multi-byte characters stay whole.
      for (std::size_t i = 0; i < v.as_str().size();) {
        std::size_t n = 1;
        const auto c = static_cast<unsigned char>(v.as_str()[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        out.push_back(Value::copy_text(v.as_str().substr(i, n)));
        i += n;
      }
      break;
    case ValueKind::object: {
      const Object& o = v.as_object();
      if (o.repr() == Object::Repr::seq) {
        for (std::size_t i = 0; i < o.length(); ++i) out.push_back(o.get(Value::from_u64(i)));
      } else if (o.repr() == Object::Repr::map) {
        out = o.keys();
      }
      break;
    }
    default: break;
  }
  return out;
}

// `==`: texts (the usual case, a field against a literal) compared
// directly, anything else by the value order.
bool equal(const Value& a, const Value& b) {
  if (a.kind() == ValueKind::text && b.kind() == ValueKind::text) return same_text(a.as_str(), b.as_str());
  return a == b;
}

bool is_iterable(const Value& v) {
  switch (v.kind()) {
    case ValueKind::seq:
    case ValueKind::map:
    case ValueKind::text: return true;
    case ValueKind::object: return v.as_object().repr() != Object::Repr::plain;
    default: return false;
  }
}

bool is_number(const Value& v) {
  return v.kind() == ValueKind::unsigned_int || v.kind() == ValueKind::signed_int || v.kind() == ValueKind::floating;
}
bool is_integer(const Value& v) { return v.kind() == ValueKind::unsigned_int || v.kind() == ValueKind::signed_int; }

double as_double(const Value& v) {
  switch (v.kind()) {
    case ValueKind::unsigned_int: return static_cast<double>(v.as_u64());
    case ValueKind::signed_int: return static_cast<double>(v.as_i64());
    case ValueKind::floating: return v.as_f64();
    default: return 0;
  }
}

std::string_view kind_name(const Value& v) {
  switch (v.kind()) {
    case ValueKind::undefined: return "undefined";
    case ValueKind::none: return "none";
    case ValueKind::boolean: return "bool";
    case ValueKind::unsigned_int:
    case ValueKind::signed_int: return "number";
    case ValueKind::floating: return "number";
    case ValueKind::text: return "string";
    case ValueKind::bytes: return "bytes";
    case ValueKind::seq: return "sequence";
    case ValueKind::map: return "map";
    case ValueKind::object: return "object";
    case ValueKind::invalid: return "invalid";
  }
  return "value";
}

std::size_t length_of(const Value& v, bool& ok) {
  ok = true;
  switch (v.kind()) {
    case ValueKind::undefined: return 0;
    case ValueKind::text: {
      std::size_t n = 0;
      for (char c : v.as_str())
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
      return n;
    }
    case ValueKind::bytes: return v.as_str().size();
    case ValueKind::seq: return v.as_list().size();
    case ValueKind::map: return v.as_map().size();
    case ValueKind::object:
      if (v.as_object().repr() != Object::Repr::plain) return v.as_object().length();
      break;
    default: break;
  }
  ok = false;
  return 0;
}

bool contains(const State& st, const Expr& at, const Value& container, const Value& item) {
  switch (container.kind()) {
    case ValueKind::text:
      if (item.kind() != ValueKind::text) st.fail(at, "invalid operation: cannot check if a string contains a " + std::string(kind_name(item)));
      return container.as_str().find(item.as_str()) != std::string_view::npos;
    case ValueKind::seq:
      for (const Value& v : container.as_list())
        if (v == item) return true;
      return false;
    case ValueKind::map: return container.as_map().find(item) != nullptr;
    case ValueKind::object: {
      const Object& o = container.as_object();
      if (o.repr() == Object::Repr::map) return !o.get(item).is_undefined();
      if (o.repr() == Object::Repr::seq) {
        for (const Value& v : iterate(container))
          if (v == item) return true;
        return false;
      }
      break;
    }
    case ValueKind::undefined:
      if (st.undefined_mode() != UndefinedMode::strict) return false;
      break;
    default: break;
  }
  st.fail(at, "invalid operation: cannot perform a containment check on a " + std::string(kind_name(container)));
}

Value get_item(const State& st, const Expr& at, const Value& obj, const Value& key) {
  switch (obj.kind()) {
    case ValueKind::undefined:
      if (st.undefined_mode() == UndefinedMode::chainable) return {};
      st.fail(at, "undefined value");
    case ValueKind::map: {
      const Value* v = obj.as_map().find(key);
      return v ? *v : Value();
    }
    case ValueKind::seq: {
      if (!is_integer(key)) return {};
      auto items = obj.as_list();
      const auto n = static_cast<std::int64_t>(items.size());
      std::int64_t i = key.kind() == ValueKind::signed_int ? key.as_i64()
                       : key.as_u64() > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                                              : static_cast<std::int64_t>(key.as_u64());
      if (i < 0) i += n;
      if (i < 0 || i >= n) return {};
      return items[static_cast<std::size_t>(i)];
    }
    case ValueKind::object: return obj.as_object().get(key);
    case ValueKind::invalid: st.fail(at, obj.as_error().message());
    default: return {};
  }
}

// --- arithmetic ----------------------------------------------------------------

Value int_result(const State& st, const Expr& at, __int128 r) {
  if (r >= 0 && r <= static_cast<__int128>(UINT64_MAX)) return Value::from_u64(static_cast<std::uint64_t>(r));
  if (r < 0 && r >= static_cast<__int128>(INT64_MIN)) return Value::from_i64(static_cast<std::int64_t>(r));
  st.fail(at, "invalid operation: integer overflow");
}

__int128 as_int128(const Value& v) {
  return v.kind() == ValueKind::signed_int ? static_cast<__int128>(v.as_i64()) : static_cast<__int128>(v.as_u64());
}

Value arith(const State& st, const Expr& at, Op op, const Value& a, const Value& b) {
  if (!is_number(a) || !is_number(b)) {
    st.fail(at, fmt::format("invalid operation: tried to use an arithmetic operator on {} and {}", kind_name(a), kind_name(b)));
  }
  if (is_integer(a) && is_integer(b) && op != Op::div) {
    const __int128 x = as_int128(a), y = as_int128(b);
    switch (op) {
      case Op::add: return int_result(st, at, x + y);
      case Op::sub: return int_result(st, at, x - y);
      case Op::mul: {
        const __int128 lim = static_cast<__int128>(UINT64_MAX);
        if (x != 0 && (y > lim / (x < 0 ? -x : x) || y < -lim / (x < 0 ? -x : x)))
          st.fail(at, "invalid operation: integer overflow");
        return int_result(st, at, x * y);
      }
      case Op::floordiv:
      case Op::mod: {
        if (y == 0) st.fail(at, "invalid operation: division by zero");
        __int128 q = x / y, r = x % y;
        if (r != 0 && ((r < 0) != (y < 0))) {
          q -= 1;
          r += y;
        }
        return int_result(st, at, op == Op::floordiv ? q : r);
      }
      case Op::pow: {
        if (y < 0) return Value::from_f64(std::pow(static_cast<double>(x), static_cast<double>(y)));
        __int128 r = 1;
        for (__int128 i = 0; i < y; ++i) {
          r *= x;
          if (r > static_cast<__int128>(UINT64_MAX) || r < static_cast<__int128>(INT64_MIN))
            st.fail(at, "invalid operation: integer overflow");
          if (r == 0 || r == 1) break;
        }
        return int_result(st, at, r);
      }
      default: break;
    }
  }
  const double x = as_double(a), y = as_double(b);
  switch (op) {
    case Op::add: return Value::from_f64(x + y);
    case Op::sub: return Value::from_f64(x - y);
    case Op::mul: return Value::from_f64(x * y);
    case Op::div:
      if (y == 0) st.fail(at, "invalid operation: division by zero");
      return Value::from_f64(x / y);
    case Op::floordiv:
      if (y == 0) st.fail(at, "invalid operation: division by zero");
      return Value::from_f64(std::floor(x / y));
    case Op::mod:
      if (y == 0) st.fail(at, "invalid operation: division by zero");
      return Value::from_f64(x - y * std::floor(x / y));
    case Op::pow: return Value::from_f64(std::pow(x, y));
    default: return {};
  }
}

// Joins texts the way autoescaping expects: with a safe operand, the other
// is escaped and the result is safe.
Value join_texts(const State& st, const Value& a, const Value& b) {
  // Texts are appended as they are, into room for both.
  auto size_of = [](const Value& v) { return v.kind() == ValueKind::text ? v.as_str().size() : 0; };
  auto append = [](std::string& s, const Value& v) {
    if (v.kind() == ValueKind::text) s += v.as_str();
    else write_string(s, v);
  };
  std::string s;
  s.reserve(size_of(a) + size_of(b));
  if (st.autoescape() && (a.is_safe() || b.is_safe())) {
    for (const Value* v : {&a, &b}) {
      if (v->is_safe()) s += v->as_str();
      else if (v->kind() == ValueKind::text) html_escape_to(s, v->as_str());
      else html_escape_to(s, to_string(*v));
    }
    return Value::from_safe_text(std::move(s));
  }
  append(s, a);
  append(s, b);
  return Value::from_text(std::move(s));
}

std::weak_ordering compare(const State& st, const Expr& at, const Value& a, const Value& b) {
  const bool ok = (is_number(a) && is_number(b)) || (a.kind() == ValueKind::text && b.kind() == ValueKind::text) ||
                  (a.kind() == ValueKind::seq && b.kind() == ValueKind::seq);
  if (!ok) st.fail(at, fmt::format("invalid operation: cannot compare {} and {}", kind_name(a), kind_name(b)));
  return a <=> b;
}

// --- rendering -------------------------------------------------------------------

Value eval(State& st, const Expr& e);
inline const Value& eval_ref(State& st, const Expr& e, Value& tmp);
void render_body(State& st, const Body& body, Out& out);

void write_value(const State& st, const Expr& at, const Value& v, Out& out) {
  if (v.is_undefined()) {
    if (st.undefined_mode() == UndefinedMode::strict) st.fail(at, "undefined value");
    return;
  }
  check_valid(st, at, v);
  if (v.is_safe() || !st.autoescape()) {
    write_string(out, v);
    return;
  }
  if (v.kind() == ValueKind::text) {
    escape_into(out, v.as_str());
    return;
  }
  escape_into(out, to_string(v));
}

const Template& find_template(const State& st, const Expr& at, const Value& name) {
  if (name.kind() != ValueKind::text) st.fail(at, "invalid operation: template name must be a string");
  auto it = st.env.templates.find(name.as_str());
  if (it == st.env.templates.end()) st.fail(at, fmt::format("template not found: `{}`", name.as_str()));
  return *it->second;
}

// Renders `t` as a module of its own; `context` is what it sees.
Module& run_module(State& st, const Expr& at, const Template& t, Value context, Out& out) {
  if (st.depth >= kMaxCallDepth) st.fail(at, "invalid operation: recursion limit exceeded");
  Module& m = st.module_store->emplace_back();
  if (st.module_store == &st.modules && st.modules.size() == 1) {
    // The render's first module takes the tables the last one left.
    m.var_index.swap(st.storage_.spare_index);
    m.outer.swap(st.storage_.spare_outer);
  }
  m.init(st.env.symbols.size());
  m.tmpl = &t;
  m.context = std::move(context);
  Module* saved_module = st.module;
  const std::size_t saved_floor = st.floor;
  st.floor = st.scope_starts.size();
  st.module = &m;
  ++st.depth;
  try {
    render_body(st, t.body, out);
  } catch (Failure& f) {
    // The innermost location wins; name the template it is in.
    if (f.message.find(" (in ") == std::string::npos)
      f.message += fmt::format(" (in {} at line {}, column {})", t.name, f.loc.line, f.loc.col);
    throw;
  }
  --st.depth;
  st.module = saved_module;
  st.floor = saved_floor;
  return m;
}

Value Macro::call(State& st, const Expr& at, std::span<Value> args, std::span<Kwarg> kwargs) const {
  Out out;
  render_into(st, at, args, kwargs, out);
  if (module_->tmpl->autoescape) return Value::from_safe_text(std::move(out).str());
  return Value::from_text(std::move(out).str());
}

bool Macro::streams_into(const State& st) const { return module_->tmpl->autoescape || !st.autoescape(); }

void Macro::render_into(State& st, const Expr& at, std::span<Value> args, std::span<Kwarg> kwargs, Out& out) const {
  if (args.size() > def_.names.size()) st.fail(at, "too many arguments");
  if (st.depth >= kMaxCallDepth) st.fail(at, "invalid operation: recursion limit exceeded");
  const std::size_t start = st.vars.size();
  for (std::size_t i = 0; i < args.size(); ++i) st.vars.emplace_back(def_.name_syms[i], std::move(args[i]));
  run(st, at, start, args.size(), kwargs, out);
}

void Macro::render_args_in_place(State& st, const Expr& e, Out& out) const {
  const std::size_t start = st.vars.size();
  for (const auto& a : e.args) {
    Value tmp;
    const Value& v = eval_ref(st, *a, tmp);
    // Made before the variables can move under `v`.
    Value arg = &v == &tmp ? std::move(tmp) : Borrow::of(v);
    st.vars.emplace_back(Sym{}, std::move(arg));
  }
  const std::size_t n = e.args.size();
  if (n > def_.name_syms.size()) st.fail(e, "too many arguments");
  if (st.depth >= kMaxCallDepth) st.fail(e, "invalid operation: recursion limit exceeded");
  auto* place = st.vars.data() + start;
  const Sym* sym = def_.name_syms.data();
  for (std::size_t i = 0; i < n; ++i) place[i].first = sym[i];
  run(st, e, start, n, {}, out);
}

void Macro::run(State& st, const Expr& at, std::size_t start, std::size_t positional, std::span<Kwarg> kwargs,
                Out& out) const {
  const auto& names = def_.names;
  const auto& syms = def_.name_syms;
  const std::size_t count = syms.size();
  Module* saved_module = st.module;
  const std::size_t saved_floor = st.floor;
  st.floor = st.scope_starts.size();
  st.scope_starts.push_back(start);
  // Parameters take their places in order; a place not bound yet has no
  // name, so no search finds it.
  for (std::size_t i = positional; i < count; ++i) st.vars.emplace_back();
  auto given = [&](std::size_t i) {
    if (def_.unique_params) return st.vars[start + i].first.p != nullptr;
    for (std::size_t j = start; j < start + count; ++j)
      if (st.vars[j].first == syms[i]) return true;
    return false;
  };
  for (auto& [k, v] : kwargs) {
    auto it = std::find(names.begin(), names.end(), k);
    if (it == names.end()) st.fail(at, fmt::format("too many arguments: unknown keyword argument `{}`", k));
    const auto i = static_cast<std::size_t>(it - names.begin());
    if (given(i)) st.fail(at, fmt::format("invalid operation: duplicate argument `{}`", k));
    st.vars[start + i] = {syms[i], std::move(v)};
  }
  st.module = module_;
  ++st.depth;
  try {
    // Defaults are evaluated in the macro's own scope, so they may refer
    // to the parameters bound before them.
    for (std::size_t i = positional; i < count; ++i) {
      if (given(i)) continue;
      Value v = def_.defaults[i] ? eval(st, *def_.defaults[i]) : Value();
      st.vars[start + i] = {syms[i], std::move(v)};
    }
    render_body(st, def_.body, out);
  } catch (Failure& f) {
    if (f.message.find(" (in ") == std::string::npos)
      f.message += fmt::format(" (in {} at line {}, column {})", module_->tmpl->name, f.loc.line, f.loc.col);
    throw;
  }
  --st.depth;
  st.close_scope();
  st.floor = saved_floor;
  st.module = saved_module;
}

class FunctionObject : public Callable {
 public:
  explicit FunctionObject(Function f) : f_(std::move(f)) {}
  std::string type_name() const override { return "function"; }
  Value call(State& st, const Expr& at, std::span<Value> args, std::span<Kwarg> kwargs) const override {
    std::vector<Value> with_kwargs;
    if (!kwargs.empty()) {
      with_kwargs.assign(args.begin(), args.end());
      MapBuilder b;
      for (auto& [k, v] : kwargs) b.insert(k, std::move(v));
      with_kwargs.push_back(Value::from_kwargs(std::move(b).build()));
      args = with_kwargs;
    }
    Result<Value> r = f_(args);
    if (!r.ok()) st.fail(at, r.error().message());
    return std::move(r).value();
  }

 private:
  Function f_;
};

// An argument of a macro call. A variable, an entry of one or a constant
// is borrowed: the call cannot assign the caller's variables, and what the
// macro binds ends with its scope.
void push_macro_arg(State& st, const Expr& a, ArgBuf& args) {
  Value tmp;
  const Value& v = eval_ref(st, a, tmp);
  if (&v == &tmp) args.push(std::move(tmp));
  else args.push(Borrow::of(v));
}

// `{{ macro(...) }}` written straight into the output, without building the
// macro's text as a value first.
bool stream_call(State& st, const Expr& e, Out& out) {
  if (e.target->kind == ExprKind::name && e.target->sym == st.env.range_sym) return false;
  // Read in place: the variable holding the macro keeps it alive, and
  // evaluating the arguments assigns no variable of this frame or module.
  Value held;
  const Value& callee = eval_ref(st, *e.target, held);
  if (callee.kind() != ValueKind::object) return false;
  const Object& callee_object = callee.as_object();
  if (typeid(callee_object) != typeid(Macro)) return false;
  const auto* macro = static_cast<const Macro*>(&callee_object);
  if (!macro->streams_into(st)) return false;
  if (e.kwargs.empty()) {
    macro->render_args_in_place(st, e, out);
    return true;
  }
  ArgBuf args;
  for (const auto& a : e.args) push_macro_arg(st, *a, args);
  KwargBuf kwargs;
  for (const auto& [k, a] : e.kwargs) kwargs.push(k, eval(st, *a));
  macro->render_into(st, e, args.span(), kwargs.span(), out);
  return true;
}

Value range_function(State& st, const Expr& at, std::span<const Value> args) {
  if (args.empty()) st.fail(at, "missing argument");
  if (args.size() > 3) st.fail(at, "too many arguments");
  std::int64_t v[3] = {0, 0, 1};
  for (const Value& a : args) {
    if (!is_integer(a)) st.fail(at, "invalid operation: range takes integers");
  }
  auto to_i = [&](const Value& a) -> std::int64_t {
    return a.kind() == ValueKind::signed_int ? a.as_i64() : static_cast<std::int64_t>(std::min<std::uint64_t>(a.as_u64(), INT64_MAX));
  };
  if (args.size() == 1) v[1] = to_i(args[0]);
  else {
    v[0] = to_i(args[0]);
    v[1] = to_i(args[1]);
    if (args.size() == 3) v[2] = to_i(args[2]);
  }
  if (v[2] == 0) st.fail(at, "invalid operation: range step of zero");
  std::vector<Value> out;
  constexpr std::size_t kMaxRange = 100000;
  for (std::int64_t i = v[0]; v[2] > 0 ? i < v[1] : i > v[1]; i += v[2]) {
    if (out.size() >= kMaxRange) st.fail(at, "invalid operation: range has too many elements");
    out.push_back(Value::from_i64(i));
  }
  return Value::from_list(std::move(out));
}

Value call_value(State& st, const Expr& e) {
  ArgBuf args;
  // A macro named by a variable (reading one cannot fail, so errors come
  // in the same order) takes borrowed arguments; see push_macro_arg.
  if (e.target->kind == ExprKind::name && e.kwargs.empty()) {
    const Value& callee = st.lookup_ref(*e.target);
    const Object* callee_object = callee.kind() == ValueKind::object ? &callee.as_object() : nullptr;
    if (callee_object && typeid(*callee_object) == typeid(Macro)) {
      const auto* macro = static_cast<const Macro*>(callee_object);
      for (const auto& a : e.args) push_macro_arg(st, *a, args);
      return macro->call(st, e, args.span(), {});
    }
  }
  for (const auto& a : e.args) args.push(eval(st, *a));
  KwargBuf kwargs;
  for (const auto& [k, a] : e.kwargs) kwargs.push(k, eval(st, *a));
  if (e.target->kind == ExprKind::name && e.target->sym == st.env.range_sym) {
    Value callee = st.lookup(st.env.range_sym);
    if (callee.is_undefined()) {
      if (!kwargs.span().empty()) st.fail(e, "too many arguments");
      return range_function(st, e, args.span());
    }
  }
  // Read in place: the call may move the variables, but the object stays
  // where it is, held by its variable, which no call reassigns.
  Value held;
  const Value& callee = eval_ref(st, *e.target, held);
  if (callee.kind() == ValueKind::object) {
    // The engine's only callables; the exact type is cheaper to test than a cast.
    const Object& o = callee.as_object();
    if (typeid(o) == typeid(Macro) || typeid(o) == typeid(FunctionObject))
      return static_cast<const Callable&>(o).call(st, e, args.span(), kwargs.span());
  }
  if (callee.is_undefined()) st.fail(e, "undefined value: cannot call an undefined value");
  st.fail(e, fmt::format("invalid operation: {} is not callable", kind_name(callee)));
}

void arity(const State& st, const Expr& e, std::size_t min, std::size_t max) {
  if (!e.kwargs.empty()) st.fail(e, "too many arguments: filters and tests take positional arguments only");
  if (e.args.size() < min) st.fail(e, "missing argument");
  if (e.args.size() > max) st.fail(e, "too many arguments");
}

Value text_result(const Value& source, std::string s) {
  return source.is_safe() ? Value::from_safe_text(std::move(s)) : Value::from_text(std::move(s));
}

// The evaluated arguments of a filter or a test: the two the built-ins take
// at most sit in place (more are kept only to report them).
class ArgValues {
 public:
  ArgValues(State& st, const Expr& e) {
    if (e.args.size() > 2) more_.reserve(e.args.size());
    for (const auto& a : e.args) {
      if (e.args.size() <= 2) small_[n_++] = eval(st, *a);
      else more_.push_back(eval(st, *a));
    }
  }
  std::size_t size() const { return more_.empty() ? n_ : more_.size(); }
  bool empty() const { return size() == 0; }
  const Value& operator[](std::size_t i) const { return more_.empty() ? small_[i] : more_[i]; }

 private:
  Value small_[2];
  std::size_t n_ = 0;
  std::vector<Value> more_;
};

Value apply_filter(State& st, const Expr& e) {
  using F = FilterKind;
  const auto f = static_cast<FilterKind>(e.builtin);
  // The operand is read in place unless evaluating the arguments could move it.
  Value held;
  const Value* operand = &eval_ref(st, *e.target, held);
  if (operand != &held && !e.args.empty()) {
    held = *operand;
    operand = &held;
  }
  const Value& v = *operand;
  const ArgValues args(st, e);
  if (f == F::default_) {
    arity(st, e, 0, 2);
    const bool boolean = args.size() > 1 && truthy(st, e, args[1]);
    const bool use_default = v.is_undefined() || (boolean && !truthy(st, e, v));
    if (use_default) return args.empty() ? Value::from_text("") : args[0];
    return v;
  }
  if (v.is_undefined() && st.undefined_mode() == UndefinedMode::strict) st.fail(e, "undefined value");
  check_valid(st, e, v);
  if (f == F::safe) {
    arity(st, e, 0, 0);
    if (v.is_safe()) return v;
    return Value::from_safe_text(to_string(v));
  }
  if (f == F::escape) {
    arity(st, e, 0, 0);
    if (v.is_safe()) return v;
    return Value::from_safe_text(html_escape(to_string(v)));
  }
  if (f == F::length) {
    arity(st, e, 0, 0);
    bool ok = false;
    const std::size_t n = length_of(v, ok);
    if (!ok) st.fail(e, fmt::format("invalid operation: cannot take the length of {}", kind_name(v)));
    return Value::from_u64(n);
  }
  if (f == F::lower || f == F::upper || f == F::capitalize) {
    arity(st, e, 0, 0);
    std::string s = to_string(v);
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      const bool up = f == F::upper || (f == F::capitalize && i == 0);
      s[i] = static_cast<char>(up ? std::toupper(c) : std::tolower(c));
    }
    return text_result(v, std::move(s));
  }
  if (f == F::trim) {
    arity(st, e, 0, 0);
    std::string s = to_string(v);
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return text_result(v, "");
    const auto en = s.find_last_not_of(" \t\r\n\f\v");
    return text_result(v, s.substr(b, en - b + 1));
  }
  if (f == F::string) {
    arity(st, e, 0, 0);
    if (v.kind() == ValueKind::text) return v;
    return Value::from_text(to_string(v));
  }
  if (f == F::replace) {
    arity(st, e, 2, 2);
    const std::string s = to_string(v), from = to_string(args[0]), to = to_string(args[1]);
    if (from.empty()) return v;
    std::string out;
    std::size_t p = 0;
    while (true) {
      const auto q = s.find(from, p);
      if (q == std::string::npos) break;
      out.append(s, p, q - p);
      out += to;
      p = q + from.size();
    }
    out.append(s, p);
    return text_result(v, std::move(out));
  }
  if (f == F::join) {
    arity(st, e, 0, 1);
    const std::string sep = args.empty() ? std::string() : to_string(args[0]);
    const bool safe = st.autoescape();
    bool any_safe = false;
    std::vector<Value> items = iterate(v);
    for (const Value& i : items) any_safe = any_safe || i.is_safe();
    std::string out;
    bool first = true;
    for (const Value& i : items) {
      if (!first) {
        if (safe && any_safe && !args.empty() && !args[0].is_safe()) html_escape_to(out, sep);
        else out += sep;
      }
      first = false;
      if (safe && any_safe && !i.is_safe()) html_escape_to(out, to_string(i));
      else write_string(out, i);
    }
    return safe && any_safe ? Value::from_safe_text(std::move(out)) : Value::from_text(std::move(out));
  }
  if (f == F::first || f == F::last) {
    arity(st, e, 0, 0);
    std::vector<Value> items = iterate(v);
    if (items.empty()) return {};
    return f == F::first ? items.front() : items.back();
  }
  if (f == F::list) {
    arity(st, e, 0, 0);
    return Value::from_list(iterate(v));
  }
  if (f == F::reverse) {
    arity(st, e, 0, 0);
    if (v.kind() == ValueKind::text) {
      std::vector<Value> chars = iterate(v);
      std::string s;
      for (auto it = chars.rbegin(); it != chars.rend(); ++it) s += it->as_str();
      return text_result(v, std::move(s));
    }
    std::vector<Value> items = iterate(v);
    std::reverse(items.begin(), items.end());
    return Value::from_list(std::move(items));
  }
  if (f == F::items) {
    arity(st, e, 0, 0);
    std::vector<Value> out;
    if (v.kind() == ValueKind::map) {
      for (const auto& [k, val] : v.as_map()) out.push_back(Value::from_list({k, val}));
    } else if (v.kind() == ValueKind::object && v.as_object().repr() == Object::Repr::map) {
      for (const Value& k : v.as_object().keys()) out.push_back(Value::from_list({k, v.as_object().get(k)}));
    } else if (!v.is_undefined()) {
      st.fail(e, fmt::format("invalid operation: cannot convert {} into a pair list", kind_name(v)));
    }
    return Value::from_list(std::move(out));
  }
  st.fail(e, "unknown filter `" + e.name + "`");
}

bool apply_test(State& st, const Expr& e) {
  using T = TestKind;
  const auto t = static_cast<TestKind>(e.builtin);
  Value held;
  const Value* operand = &eval_ref(st, *e.target, held);
  if (operand != &held && !e.args.empty()) {
    held = *operand;
    operand = &held;
  }
  const Value& v = *operand;
  const ArgValues args(st, e);
  if (t == T::defined) return arity(st, e, 0, 0), !v.is_undefined();
  if (t == T::undefined) return arity(st, e, 0, 0), v.is_undefined();
  if (t == T::none) return arity(st, e, 0, 0), v.is_none();
  if (t == T::boolean) return arity(st, e, 0, 0), v.kind() == ValueKind::boolean;
  if (t == T::true_) return arity(st, e, 0, 0), v.kind() == ValueKind::boolean && v.as_bool();
  if (t == T::false_) return arity(st, e, 0, 0), v.kind() == ValueKind::boolean && !v.as_bool();
  if (t == T::string) return arity(st, e, 0, 0), v.kind() == ValueKind::text;
  if (t == T::number) return arity(st, e, 0, 0), is_number(v);
  if (t == T::integer) return arity(st, e, 0, 0), is_integer(v);
  if (t == T::mapping)
    return arity(st, e, 0, 0),
           v.kind() == ValueKind::map || (v.kind() == ValueKind::object && v.as_object().repr() == Object::Repr::map);
  if (t == T::sequence)
    return arity(st, e, 0, 0), v.kind() == ValueKind::seq || v.kind() == ValueKind::text ||
                                   v.kind() == ValueKind::map ||
                                   (v.kind() == ValueKind::object && v.as_object().repr() != Object::Repr::plain);
  if (t == T::iterable) return arity(st, e, 0, 0), is_iterable(v);
  if (t == T::odd || t == T::even) {
    arity(st, e, 0, 0);
    if (!is_integer(v)) return false;
    const bool odd = (as_int128(v) % 2) != 0;
    return t == T::odd ? odd : !odd;
  }
  if (t == T::eq) return arity(st, e, 1, 1), v == args[0];
  st.fail(e, "unknown test `" + e.name + "`");
}

// The entry named by an attribute expression: in a record, at the place
// its layout has for the name, found once per layout; in any other map, by
// the map's own search.
const Value* find_attr_resolve(const ValueMap& map, const Expr& e);

[[gnu::always_inline]] inline const Value* find_attr(const ValueMap& map, const Expr& e) {
  const RecordLayout* layout = map.layout();
  if (!layout) [[unlikely]]
    return map.find(std::string_view(e.name));
  const std::uint64_t id = layout->id();
  for (const auto& entry : e.attr_layouts) {
    const std::uint64_t known = entry.load(std::memory_order_relaxed);
    if ((known >> 32) == id) return map.slot(static_cast<std::uint32_t>(known));
    if (known == 0) break;
  }
  return find_attr_resolve(map, e);
}

[[gnu::noinline]] const Value* find_attr_resolve(const ValueMap& map, const Expr& e) {
  const RecordLayout& layout = *map.layout();
  const std::uint32_t index = layout.index(e.name);
  if (layout.id() != RecordLayout::kNoId) {
    // Entries fill in order and each is written once: a layout another
    // thread has just entered is seen where the exchange fails.
    const std::uint64_t mine = static_cast<std::uint64_t>(layout.id()) << 32 | index;
    for (auto& entry : e.attr_layouts) {
      std::uint64_t known = entry.load(std::memory_order_relaxed);
      if (known == 0 && entry.compare_exchange_strong(known, mine, std::memory_order_relaxed)) break;
      if ((known >> 32) == layout.id()) break;
    }
  }
  return map.slot(index);
}

// Evaluating it reads values and changes nothing (no call, no filter).
bool is_lookup(const Expr& e) {
  switch (e.kind) {
    case ExprKind::constant:
    case ExprKind::name: return true;
    case ExprKind::attr: return is_lookup(*e.target);
    default: return false;
  }
}

// An attribute path read in place, the general way: any object, any
// undefined mode, errors included.
[[gnu::noinline]] const Value& eval_attr_general(State& st, const Expr& e, Value& tmp) {
  Value obj_tmp;
  const Value& obj = eval_ref(st, *e.target, obj_tmp);
  if (obj.kind() == ValueKind::map) {
    const Value* v = find_attr(obj.as_map(), e);
    if (!v) return undefined_value();
    if (&obj != &obj_tmp) return *v;
    tmp = *v;  // the map dies with obj_tmp
    return tmp;
  }
  if (obj.kind() == ValueKind::object) {
    // The engine's own objects by what the template was added with, not by
    // comparing the name's text.
    const Object& o = obj.as_object();
    if (typeid(o) == typeid(ModuleObject)) {
      const Value* v = static_cast<const ModuleObject&>(o).find(e.sym);
      if (!v) return undefined_value();
      tmp = *v;
      return tmp;
    }
    if (typeid(o) == typeid(LoopObject)) {
      tmp = static_cast<const LoopObject&>(o).field(static_cast<LoopField>(e.builtin));
      return tmp;
    }
  }
  tmp = get_item(st, e, obj, e.value);
  return tmp;
}

// `a.b.c` where `a` is a variable or constant and every step before the
// last meets a map: walked without temporaries. Anything else starts over
// the general way (reading a path changes nothing, so that is safe).
const Value& eval_attr(State& st, const Expr& e, Value& tmp) {
  const Expr* base = e.path_base;
  if (!base) return eval_attr_general(st, e, tmp);
  const Value* v = base->kind == ExprKind::name ? &st.lookup_ref(*base) : &base->value;
  const Expr* const* step = e.path.data();
  const Expr* const* const last = step + e.path.size() - 1;
  for (;; ++step) {
    if (v->kind() != ValueKind::map) return eval_attr_general(st, e, tmp);
    v = find_attr(v->as_map(), **step);
    if (!v) return step == last ? undefined_value() : eval_attr_general(st, e, tmp);
    if (step == last) return *v;
  }
}

[[gnu::noinline]] const Value& eval_into(State& st, const Expr& e, Value& tmp) {
  tmp = eval(st, e);
  return tmp;
}

// The value of `e`, read where it lives when it is a constant, a variable
// or an entry of one, so that reading a path copies nothing; anything else
// is computed into `tmp`. The reference is good until the next evaluation
// (a call may move the variables).
[[gnu::always_inline]] inline const Value& eval_ref(State& st, const Expr& e, Value& tmp) {
  switch (e.kind) {
    case ExprKind::constant: return e.value;
    case ExprKind::name: return st.lookup_ref(e);
    case ExprKind::attr: return eval_attr(st, e, tmp);
    default: return eval_into(st, e, tmp);
  }
}

[[gnu::noinline]] Value eval_list(State& st, const Expr& e) {
  std::vector<Value> items;
  items.reserve(e.args.size());
  for (const auto& a : e.args) items.push_back(eval(st, *a));
  return Value::from_list(std::move(items));
}

[[gnu::noinline]] Value eval_map(State& st, const Expr& e) {
  if (e.record) {
    RecordBuilder r(*e.record);
    for (std::size_t i = 0; i + 1 < e.args.size(); i += 2) r.put(e.args[i]->value.as_str(), eval(st, *e.args[i + 1]));
    return std::move(r).finish();
  }
  MapBuilder b;
  for (std::size_t i = 0; i + 1 < e.args.size(); i += 2) b.insert(eval(st, *e.args[i]), eval(st, *e.args[i + 1]));
  return std::move(b).finish();
}

[[gnu::noinline]] Value eval_item(State& st, const Expr& e) {
  const Value obj = eval(st, *e.target);
  return get_item(st, e, obj, eval(st, *e.args[0]));
}

[[gnu::noinline]] Value eval_unary(State& st, const Expr& e) {
  Value tmp;
  const Value& v = eval_ref(st, *e.target, tmp);
  if (e.op == Op::not_) return Value::from_bool(!truthy(st, e, v));
  if (!is_number(v)) st.fail(e, fmt::format("invalid operation: cannot negate {}", kind_name(v)));
  if (e.op == Op::pos) return v;
  if (v.kind() == ValueKind::floating) return Value::from_f64(-v.as_f64());
  return int_result(st, e, -as_int128(v));
}

// Whether `e` holds, as truthy(at, eval(e)) would say, errors and their
// places included, without making the values of tests, comparisons with a
// text literal and not/and/or. (`a and b` tests `a` where the `and` is and
// `b` where its own value would be tested.)
bool eval_bool_general(State& st, const Expr& e, const Expr& at);

// A read value, the usual condition, tested in place; the rest below.
[[gnu::always_inline]] inline bool eval_bool(State& st, const Expr& e, const Expr& at) {
  if (e.kind == ExprKind::attr || e.kind == ExprKind::name) {
    Value tmp;
    return truthy(st, at, eval_ref(st, e, tmp));
  }
  return eval_bool_general(st, e, at);
}

[[gnu::noinline]] bool eval_bool_general(State& st, const Expr& e, const Expr& at) {
  switch (e.kind) {
    case ExprKind::test: return apply_test(st, e) != e.negate;
    case ExprKind::unary:
      if (e.op == Op::not_) return !eval_bool(st, *e.target, e);
      break;
    case ExprKind::binary:
      if (e.op == Op::and_) return eval_bool(st, *e.args[0], e) && eval_bool(st, *e.args[1], at);
      if (e.op == Op::or_) return eval_bool(st, *e.args[0], e) || eval_bool(st, *e.args[1], at);
      if ((e.op == Op::eq || e.op == Op::ne) && e.args[1]->kind == ExprKind::constant &&
          e.args[1]->value.kind() == ValueKind::text && is_lookup(*e.args[0])) {
        // Reading a path changes nothing, so the general way may read it again.
        Value tmp;
        const Value& a = eval_ref(st, *e.args[0], tmp);
        if (a.kind() == ValueKind::text) return same_text(a.as_str(), e.args[1]->value.as_str()) == (e.op == Op::eq);
      }
      break;
    default: break;
  }
  Value tmp;
  return truthy(st, at, eval_ref(st, e, tmp));
}

[[gnu::noinline]] Value eval_cond(State& st, const Expr& e) {
  if (eval_bool(st, *e.args[0], e)) return eval(st, *e.args[1]);
  return e.args.size() > 2 ? eval(st, *e.args[2]) : Value();
}

[[gnu::noinline]] Value eval_binary(State& st, const Expr& e) {
  if (e.op == Op::and_) {
    Value tmp;
    const Value& a = eval_ref(st, *e.args[0], tmp);
    if (!truthy(st, e, a)) return a;
    return eval(st, *e.args[1]);
  }
  if (e.op == Op::or_) {
    Value tmp;
    const Value& a = eval_ref(st, *e.args[0], tmp);
    if (truthy(st, e, a)) return a;
    return eval(st, *e.args[1]);
  }
  // The left operand is read in place when the right one is a plain read.
  Value a_tmp, b_tmp;
  const Value* a_ptr = &eval_ref(st, *e.args[0], a_tmp);
  // A text against a text literal, the usual test of a record's kind.
  if ((e.op == Op::eq || e.op == Op::ne) && a_ptr->kind() == ValueKind::text &&
      e.args[1]->kind == ExprKind::constant && e.args[1]->value.kind() == ValueKind::text)
    return Value::from_bool(same_text(a_ptr->as_str(), e.args[1]->value.as_str()) == (e.op == Op::eq));
  if (a_ptr != &a_tmp && !is_lookup(*e.args[1])) {
    a_tmp = *a_ptr;
    a_ptr = &a_tmp;
  }
  const Value& a = *a_ptr;
  const Value& b = eval_ref(st, *e.args[1], b_tmp);
  check_valid(st, e, a);
  check_valid(st, e, b);
  switch (e.op) {
    case Op::concat: return join_texts(st, a, b);
    case Op::add:
      if (a.kind() == ValueKind::text && b.kind() == ValueKind::text) return join_texts(st, a, b);
      if (a.kind() == ValueKind::seq && b.kind() == ValueKind::seq) {
        std::vector<Value> items(a.as_list().begin(), a.as_list().end());
        items.insert(items.end(), b.as_list().begin(), b.as_list().end());
        return Value::from_list(std::move(items));
      }
      return arith(st, e, e.op, a, b);
    case Op::sub:
    case Op::mul:
    case Op::div:
    case Op::floordiv:
    case Op::mod:
    case Op::pow: return arith(st, e, e.op, a, b);
    case Op::eq: return Value::from_bool(equal(a, b));
    case Op::ne: return Value::from_bool(!equal(a, b));
    case Op::lt: return Value::from_bool(compare(st, e, a, b) == std::weak_ordering::less);
    case Op::le: return Value::from_bool(compare(st, e, a, b) != std::weak_ordering::greater);
    case Op::gt: return Value::from_bool(compare(st, e, a, b) == std::weak_ordering::greater);
    case Op::ge: return Value::from_bool(compare(st, e, a, b) != std::weak_ordering::less);
    case Op::in: return Value::from_bool(contains(st, e, b, a));
    case Op::not_in: return Value::from_bool(!contains(st, e, b, a));
    default: break;
  }
  st.fail(e, "invalid operation: unknown operator");
}

// Each kind in a function of its own, so that this dispatch stays small.
Value eval(State& st, const Expr& e) {
  switch (e.kind) {
    case ExprKind::constant: return e.value;
    case ExprKind::name: return st.lookup_ref(e);
    case ExprKind::list: return eval_list(st, e);
    case ExprKind::map: return eval_map(st, e);
    case ExprKind::attr: {
      Value tmp;
      const Value& v = eval_attr(st, e, tmp);
      if (&v == &tmp) return tmp;
      return v;
    }
    case ExprKind::item: return eval_item(st, e);
    case ExprKind::call: return call_value(st, e);
    case ExprKind::filter: return apply_filter(st, e);
    case ExprKind::test: return Value::from_bool(apply_test(st, e) != e.negate);
    case ExprKind::unary: return eval_unary(st, e);
    case ExprKind::cond: return eval_cond(st, e);
    case ExprKind::binary: return eval_binary(st, e);
  }
  st.fail(e, "invalid operation: unknown expression");
}

void render_for(State& st, const Stmt& s, Out& out) {
  // Read in place: a variable holding the sequence keeps it alive through
  // the loop, since nothing in the loop can assign it (a set in the body
  // binds in the loop's own scope). Not read after the body first runs,
  // as the variable itself may move.
  Value held;
  const Value& seq = eval_ref(st, *s.expr, held);
  if (seq.is_undefined() && st.undefined_mode() == UndefinedMode::strict) st.fail(s.expr->loc, "undefined value");
  check_valid(st, *s.expr, seq);
  if (!seq.is_undefined() && !is_iterable(seq))
    st.fail(s.expr->loc, fmt::format("invalid operation: {} is not iterable", kind_name(seq)));
  // A list is walked in place; anything else (or a filtered loop) first
  // becomes a list of its own.
  std::vector<Value> owned;
  std::span<const Value> items;
  if (seq.kind() == ValueKind::seq && !s.filter) {
    items = seq.as_list();
  } else {
    owned = iterate(seq);
    items = owned;
  }
  if (s.filter) {
    // The filter sees the loop variables but not `loop`.
    std::vector<Value> kept;
    st.open_scope();
    for (Value& item : owned) {
      st.clear_scope();
      if (s.names.size() == 1) st.vars.emplace_back(s.name_syms[0], item);
      else {
        std::vector<Value> parts = iterate(item);
        for (std::size_t i = 0; i < s.names.size(); ++i)
          st.vars.emplace_back(s.name_syms[i], i < parts.size() ? parts[i] : Value());
      }
      if (eval_bool(st, *s.filter, *s.filter)) kept.push_back(std::move(item));
    }
    st.close_scope();
    owned = std::move(kept);
    items = owned;
  }
  if (items.empty()) {
    render_body(st, s.else_body, out);
    return;
  }
  // The loop's state lives here while the body runs; nothing the body binds
  // outlives its scope, so the value shares it without a count.
  std::optional<LoopObject> loop_state;
  LoopObject* loop = nullptr;
  Value loop_value;
  if (s.uses_loop) {
    loop = &loop_state.emplace();
    loop->items = items;
    loop->length_ = items.size();
    loop_value = Borrow::object(*loop);
  }
  st.open_scope();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (loop) loop->index = i;
    st.clear_scope();
    auto& vars = st.vars;
    if (s.names.size() == 1) {
      // Borrowed: the list outlives the loop's scope and all it reaches.
      vars.emplace_back(s.name_syms[0], Borrow::of(items[i]));
    } else {
      std::vector<Value> parts = iterate(items[i]);
      if (parts.size() != s.names.size())
        st.fail(s.loc, fmt::format("invalid operation: cannot unpack {} values into {} names", parts.size(), s.names.size()));
      for (std::size_t k = 0; k < s.names.size(); ++k) vars.emplace_back(s.name_syms[k], parts[k]);
    }
    if (loop) vars.emplace_back(st.env.loop_sym, Borrow::of(loop_value));
    render_body(st, s.body, out);
  }
  st.close_scope();
  if (loop) loop->items = {};
}

// An import cache's modules and the macros bound to them.
struct CachedImports {
  std::deque<Module> modules;
  std::deque<Macro> macros;
  std::vector<std::pair<const Template*, const Module*>> imported;
  RenderStorage storage;
};

const Module& import_module(State& st, const Stmt& s) {
  const Value name = eval(st, *s.expr);
  const Template& t = find_template(st, *s.expr, name);
  for (const auto& [tmpl, module] : st.imported)
    if (tmpl == &t) return *module;
  Out discard;
  if (st.cache != nullptr && t.macros_only) {
    CachedImports& cache = *st.cache;
    for (const auto& [tmpl, module] : cache.imported) {
      if (tmpl == &t) {
        st.imported.emplace_back(&t, module);
        return *module;
      }
    }
    // Its macros are bound to the module: both are made in the cache.
    struct Restore {
      State& st;
      std::deque<Module>* modules;
      std::deque<Macro>* macros;
      ~Restore() {
        st.module_store = modules;
        st.macro_store = macros;
      }
    } restore{st, st.module_store, st.macro_store};
    st.module_store = &cache.modules;
    st.macro_store = &cache.macros;
    const Module& m = run_module(st, *s.expr, t, Value(), discard);
    cache.imported.emplace_back(&t, &m);
    st.imported.emplace_back(&t, &m);
    return m;
  }
  const Module& m = run_module(st, *s.expr, t, Value(), discard);
  st.imported.emplace_back(&t, &m);
  return m;
}

void render_output(State& st, const Stmt& s, Out& out) {
  if (s.expr->kind == ExprKind::call && stream_call(st, *s.expr, out)) return;
  Value tmp;
  write_value(st, *s.expr, eval_ref(st, *s.expr, tmp), out);
}

// The branch to render (the else branch, maybe empty, when no condition
// holds).
const Body* chosen_branch(State& st, const Stmt& s) {
  for (const auto& [cond, b] : s.branches)
    if (eval_bool(st, *cond, *cond)) return &b;
  return &s.else_body;
}

void render_body(State& st, const Body& body, Out& out) {
  for (const Stmt& s : body) {
    switch (s.kind) {
      case StmtKind::data: out += s.text; break;
      case StmtKind::output: render_output(st, s, out); break;
      case StmtKind::if_: {
        const Body& chosen = *chosen_branch(st, s);
        if (!chosen.empty()) render_body(st, chosen, out);
        break;
      }
      case StmtKind::for_: render_for(st, s, out); break;
      case StmtKind::set: st.assign(s.name_syms[0], eval(st, *s.expr)); break;
      case StmtKind::macro:
        st.assign(s.text_sym, Borrow::object(st.macro_store->emplace_back(s, st.module)));
        break;
      case StmtKind::import: {
        const Module& m = import_module(st, s);
        st.assign(s.text_sym, Borrow::object(st.module_objects.emplace_back(&m)));
        break;
      }
      case StmtKind::from_import: {
        const Module& m = import_module(st, s);
        for (std::size_t i = 0; i < s.names.size(); ++i) {
          const Value* v = m.find(s.name_syms[i]);
          if (!v) st.fail(s.loc, fmt::format("invalid operation: `{}` has no export named `{}`", m.tmpl->name, s.names[i]));
          st.assign(s.alias_syms[i], *v);
        }
        break;
      }
      case StmtKind::include: {
        const Value name = eval(st, *s.expr);
        const Template& t = find_template(st, *s.expr, name);
        run_module(st, *s.expr, t, st.module->context, out);
        break;
      }
    }
  }
}

}  // namespace

namespace {

Result<std::string> render_with(const Environment::Impl& env, std::string_view name, const Value& context,
                                CachedImports* cache) {
  auto it = env.templates.find(name);
  if (it == env.templates.end()) return Error(fmt::format("template not found: `{}`", name));
  std::optional<RenderStorage> own;
  RenderStorage& storage = cache ? cache->storage : own.emplace();
  // Room for as much as the last render wrote, so that a run of similar
  // pages grows no buffer; only a hint, shared by concurrent renders. A
  // cache's room is the largest page of its thread so far.
  Out out = storage.out_room ? Out(std::move(storage.out_room), storage.out_capacity)
                             : Out(env.last_output.load(std::memory_order_relaxed));
  // Where a render's errors outside any template are placed.
  struct Root : Expr {
    Root() { kind = ExprKind::constant; }
  };
  static const Root root;
  {
    State st{env, storage};
    st.cache = cache;
    try {
      (void)run_module(st, root, *it->second, context, out);
    } catch (const Failure& f) {
      return Error(f.message);
    }
  }
  env.last_output.store(out.size(), std::memory_order_relaxed);
  if (!cache) return std::move(out).str();
  std::string text = out.text();
  storage.out_capacity = std::move(out).release(storage.out_room);
  return text;
}

}  // namespace

Environment::Environment() : Environment(Settings{}) {}
Environment::Environment(Settings settings) : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::move(settings);
}
Environment::~Environment() = default;
Environment::Environment(Environment&&) noexcept = default;
Environment& Environment::operator=(Environment&&) noexcept = default;

Status Environment::add_template(std::string name, std::string source) {
  auto t = std::make_unique<Template>();
  t->name = name;
  t->autoescape = impl_->settings.auto_escape && impl_->settings.auto_escape(name);
  try {
    t->body = parse(tokenize(source, impl_->settings.trim_blocks, impl_->settings.lstrip_blocks,
                             impl_->settings.keep_trailing_newline));
    impl_->intern_body(t->body);
    impl_->mark_locals(t->body);
    t->macros_only = std::all_of(t->body.begin(), t->body.end(),
                                 [](const Stmt& s) { return s.kind == StmtKind::data || s.kind == StmtKind::macro; });
  } catch (const Failure& f) {
    return Error(fmt::format("{} (in {} at line {}, column {})", f.message, name, f.loc.line, f.loc.col));
  }
  impl_->templates[std::move(name)] = std::move(t);
  impl_->generation = Impl::fresh_generation();
  return {};
}

void Environment::add_global(std::string name, Value value) {
  impl_->generation = Impl::fresh_generation();
  const Sym sym = impl_->intern(name);
  for (auto& [k, v] : impl_->globals) {
    if (k == sym) {
      v = std::move(value);
      return;
    }
  }
  impl_->globals.emplace_back(sym, std::move(value));
}

void Environment::add_function(std::string name, Function function) {
  add_global(std::move(name), Value::from_object(std::make_shared<FunctionObject>(std::move(function))));
}

bool Environment::has_template(std::string_view name) const { return impl_->templates.contains(name); }

struct ImportCache::Impl {
  std::uint64_t generation = 0;      // the environment's when made
  std::unique_ptr<CachedImports> imports;
};

ImportCache::ImportCache() : impl_(std::make_unique<Impl>()) {}
ImportCache::~ImportCache() = default;

Result<std::string> Environment::render(std::string_view name, const Value& context) const {
  return render_with(*impl_, name, context, nullptr);
}

Result<std::string> Environment::render(std::string_view name, const Value& context, ImportCache& imports) const {
  ImportCache::Impl& cache = *imports.impl_;
  if (!cache.imports || cache.generation != impl_->generation) {
    cache.imports = std::make_unique<CachedImports>();
    cache.generation = impl_->generation;
  }
  return render_with(*impl_, name, context, cache.imports.get());
}


}  // namespace support::jinja
