/*
 * Stands in for the compiler's front end with a text scanner whose work tests can observe.
 * FakeFrontEnd hands out a FakeParse for each request; its head pass reads up to the split, and
 * finish() packs that text into a FakeSaved. resume_parse gives the saved head to a second
 * FakeParse, whose body pass starts where the head ended. The parses share the front end's event
 * log and id table, both guarded by one mutex. A database needs install_fake_front_end before
 * anything in it is parsed.
 */
#pragma once
// A front end for the database's tests that reads just enough of a file:
// `uses A, B;` lists (each name resolved and its unit fetched, as the
// analyser does), `A in 'a.pas'` entries and `requires` lists of main
// files, `{$I name}` includes (added to the source map), "{$PANIC}" (a
// panic in the parse of the part that holds it), "{$WAIT}" (the parse goes
// on until a write is pending), and the code-insight cursor. The head ends
// at the word "implementation". Records: a Unit symbol per name, a type per
// unit.

#include <map>
#include <mutex>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "korvex/db/front_end.h"
#include "korvex/db/input_ops.h"
#include "korvex/db/parse_queries.h"
#include "korvex/db/unit_resolution.h"
#include "korvex/db/views.h"
#include "support/core/name_hash.h"

namespace korvex::db::testing {

// The saved state is just the head's text, so an edit behind the split leaves it equal to the
// earlier one, and an edit in the head doesn't.
struct FakeSaved final : SavedParse {
  std::string head;
  explicit FakeSaved(std::string h) : head(std::move(h)) {}
  bool equals(const SavedParse& other) const override {
    // A saved parse of another class gives null here and counts as different.
    const auto* o = dynamic_cast<const FakeSaved*>(&other);
    return o != nullptr && o->head == head;
  }
  // The main file's positions are offsets plus one.
  std::optional<source::SourcePos> body_start() const override {
    // A head of 20 bytes gives 21, the position of the first byte after it.
    return static_cast<source::SourcePos>(head.size() + 1);
  }
};

class FakeFrontEnd final : public FrontEnd {
 public:
  // Set while a parse of a text holding "{$WAIT}" waits for a write.
  std::atomic<bool> waiting{false};

  // "head Name", "body Name", "info Name", "builtins Name", in order.
  std::vector<std::string> events() const {
    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // noting events.
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  void note(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  // Numbers keys from 1 in the order they are first asked for, and gives the same key the same
  // number again. The new number is worked out before the insertion, so the first key gets 0 + 1.
  // Keys are never removed, and clear() leaves them alone, so a number isn't used twice.
  uint32_t stable_id(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = ids_.try_emplace(key, static_cast<uint32_t>(ids_.size() + 1));
    return it->second;
  }

  types::Sym new_unit_symbol(RootDatabase& db, SymName name) override {
    // The word in front keeps symbols, types and special types apart in the one table they share.
    return types::Sym(stable_id("sym " + std::string(sym_name::text(db, name).view())));
  }
  types::Ty new_unit_type(RootDatabase&, types::Sym decl, Unit unit, bool set_on_symbol) override {
    // The flag is part of the key, so the same symbol and unit give two types when it differs.
    return types::Ty(stable_id(fmt::format("ty {} {} {}", decl.value, unit.value, set_on_symbol)));
  }
  void register_builtins(RootDatabase& db, env::CompilerVersion, env::Platform, Unit unit) override {
    note("builtins " + std::string(unit::name(db, unit).view()));
  }
  types::Sym declare_special_type(RootDatabase&, Unit unit, types::Sym, types::Ty, std::string_view name) override {
    // The key leaves out the symbol and the type, so declaring the same name again in a unit
    // returns the same symbol.
    return types::Sym(stable_id(fmt::format("special {} {}", unit.value, name)));
  }
  // Both makers are defined further down, because they need the complete FakeParse.
  std::unique_ptr<UnitParse> new_parse(RootDatabase& db, ParseRequest request) override;
  std::unique_ptr<UnitParse> resume_parse(RootDatabase& db, ParseRequest request, const ParseOutput& head) override;

 private:
  // Mutable so that the const events() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::map<std::string, uint32_t> ids_;
};

// One pass over a file, either its head or its body. It holds references to the front end and the
// database, so both must outlive it.
class FakeParse final : public UnitParse {
 public:
  FakeParse(FakeFrontEnd& fe, RootDatabase& db, ParseRequest r) : fe_(fe), db_(db), r_(std::move(r)) {}

  std::optional<ParseStop> parse_catching_panics() override { return guarded([&] { parse_source_file(); }); }

  void parse_source_file() override {
    const std::string& name = std::string(unit_info::name(db_, r_.info).view());
    const std::string& text = source_file::text(db_, r_.source_map.main_file());
    // Only ordinary units are split, and the word must be in lower case to be found. Without it
    // the result is npos, and substr then takes the whole text as the head.
    const size_t impl = r_.kind == UnitKind::Unit ? text.find("implementation") : std::string::npos;
    head_ = text.substr(0, impl);
    // Noted before any reading, so a head that stops at the cursor or panics still shows up in the
    // events.
    fe_.note((r_.mode.index() == 1 ? "kibitz head " : "head ") + name);
    // Comes before the markers: uses lists are resolved even when the head then panics, and a
    // cursor in the head ends the parse before either marker is looked at.
    read_part(0, head_.size());
    if (head_.find("{$PANIC}") != std::string::npos) support::panic("the fake parser panicked");
    if (head_.find("{$WAIT}") != std::string::npos) wait_for_cancellation();
    resume_at_ = impl == std::string::npos ? text.size() : impl;
  }

  ParseOutput finish() override {
    // Call this once, after the head pass: head_ is empty before it, and info_ is moved out here.
    // The source map is taken with the includes that pass added.
    ParseOutput out;
    out.saved = std::make_shared<FakeSaved>(head_);
    out.source_map = r_.source_map;
    out.options = r_.options.clone();
    out.project_info = std::move(info_);
    out.mode = r_.mode;
    return out;
  }

  std::variant<std::optional<syntax::SyntaxTree>, ParseStop> parse_implementation_catching_panics() override {
    std::optional<syntax::SyntaxTree> tree;
    auto stop = guarded([&] {
      const std::string& text = source_file::text(db_, r_.source_map.main_file());
      fe_.note("body " + std::string(unit_info::name(db_, r_.info).view()));
      const auto* saved = dynamic_cast<const FakeSaved*>(head_state_.get());
      // Resumes at the length of the saved head, which is where the word "implementation" itself
      // starts. Without a saved head the whole text is read.
      const size_t from = saved ? saved->head.size() : 0;
      read_part(from, text.size());
      // Searches from the start of the body, so a marker in the head doesn't set off a second
      // panic here.
      if (text.find("{$PANIC}", from) != std::string::npos) support::panic("the fake parser panicked in a body");
      // A tree is made only for a normal parse of an open unit; other bodies succeed with an empty
      // optional.
      const auto* normal = std::get_if<NormalParse>(&r_.mode);
      if (normal && normal->open) tree = syntax::SyntaxTree();
    });
    if (stop) return *stop;
    return tree;
  }

  source::SourceMap finish_implementation() override { return r_.source_map; }
  std::string current_location() override {
    return fmt::format("{}:1:{}", source_file::path(db_, r_.source_map.main_file()), at_ + 1);
  }
  std::string current_token() override { return "Kibitz"; }
  KibitzResult finish_kibitz(KibitzMode mode) override {
    KibitzResult r;
    // The mode is carried over by its number, so the two enums must agree in their values.
    r.mode = static_cast<sema::KibitzMode>(mode);
    r.unit = r_.unit;
    r.current_scope = 1;
    return r;
  }

  // Call before the body pass, which otherwise starts at offset 0.
  void set_head_state(std::shared_ptr<const SavedParse> s) { head_state_ = std::move(s); }

 private:
  // Runs f and turns what it throws into a ParseStop. The cursor is thrown as a bare KibitzMode,
  // and a panic keeps its own type. Any other exception is stored as a pointer, so the caller can
  // still throw it on unchanged.
  template <class F>
  std::optional<ParseStop> guarded(F&& f) {
    try {
      f();
      return std::nullopt;
    } catch (const KibitzMode& mode) {
      return ParseStop{mode};
    } catch (const support::Panic& p) {
      return ParseStop{p};
    } catch (...) {
      return ParseStop{std::current_exception()};
    }
  }

  // Reads [from, to) of the main text: the cursor, includes, uses lists.
  void read_part(size_t from, size_t to) {
    const SourceFile main = r_.source_map.main_file();
    // A copy of the part, so offsets found in it are relative to from, which must be added back
    // for positions in the file.
    const std::string text = source_file::text(db_, main).substr(from, to - from);
    if (const auto* k = std::get_if<KibitzParse>(&r_.mode)) {
      // The range is half-open, so a cursor right at the split belongs to the body: with a head of
      // 20 bytes, offset 20 is passed over in the head pass and found in the next.
      if (k->pos.file == main && k->pos.offset >= from && k->pos.offset < to) {
        // Set before the throw, since current_location() is asked for the place after the parse
        // has stopped.
        at_ = k->pos.offset;
        throw k->mode;
      }
    }
    // Folding works byte by byte and keeps the length, so an offset found in lower is good for
    // text too.
    const std::string lower = folded(text);
    // The blank in the pattern keeps directives such as "{$IFDEF" from being taken for includes.
    for (size_t at = lower.find("{$i "); at != std::string::npos; at = lower.find("{$i ", at + 1)) {
      const size_t close = text.find('}', at);
      if (close == std::string::npos) break;
      auto file = resolve_file_reference(db_, r_.info, trim(text.substr(at + 4, close - at - 4)), main);
      // An include that can't be resolved is passed over and the scan goes on.
      if (!file) continue;
      (void)r_.source_map.add_include(*file, source_file::text(db_, *file).size(),
                                      static_cast<source::SourcePos>(from + at + 1),
                                      static_cast<uint32_t>(close + 1 - at));
    }
    for (const std::string& item : word_list(text, lower, "requires")) info_.required.emplace_back(trim(item));
    std::vector<std::string> entries = word_list(text, lower, "uses");
    for (std::string& e : word_list(text, lower, "contains")) entries.push_back(std::move(e));
    for (const std::string& item : entries) {
      const std::string low = folded(item);
      // Searched in the folded copy so that "IN" works as well. With no match it is npos, and the
      // name is then the whole item.
      const size_t in = low.find(" in ");
      const std::string name = trim(item.substr(0, in));
      if (name.empty()) continue;
      std::optional<std::string> path;
      if (in != std::string::npos) {
        // In "A in 'a.pas'" the match is at 1 and the quotes at 5 and 11, so the path is the five
        // characters from 6. If a quote is missing, the path stays empty.
        const size_t q1 = item.find('\'', in);
        const size_t q2 = q1 == std::string::npos ? q1 : item.find('\'', q1 + 1);
        if (q2 != std::string::npos) path = item.substr(q1 + 1, q2 - q1 - 1);
      }
      // Main files only record their entries and fetch no unit here. A name listed twice keeps its
      // last path.
      if (r_.kind != UnitKind::Unit) {
        info_.main_uses.insert_or_assign(wisp::WispText(name), path);
        continue;
      }
      // As the analyser: resolve the name and read the unit.
      const UnitInfo used = resolve_unit_name(db_, unit_info::package(db_, r_.info), name);
      (void)unit_of(db_, used);
    }
  }
  // Parses on until a write is pending, as a long parse would.
  void wait_for_cancellation() {
    // Raised before the loop so that a test on another thread knows when to start its write.
    fe_.waiting = true;
    // Bounded at 20000 sleeps of at least a millisecond, some 20 seconds, so a test whose write
    // never comes fails with a panic instead of hanging.
    for (int i = 0; i < 20000; ++i) {
      // The exception thrown here is the only way out before the bound; it passes through guarded
      // and ends up in the ParseStop.
      db_.unwind_if_cancelled();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    support::panic("no write came");
  }
  static std::string folded(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(support::fold_ascii(static_cast<unsigned char>(c)));
    return out;
  }
  // The cast matters: isalnum is undefined for negative values, which bytes from 0x80 up can be as
  // plain char.
  static bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
  // The comma-separated items after each occurrence of the word, up to ";".
  static std::vector<std::string> word_list(const std::string& text, const std::string& lower, const std::string& word) {
    std::vector<std::string> out;
    for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
      const size_t after = at + word.size();
      // Accepts whole words only: "uses" inside "causes" fails on the letter before it, and
      // "uses_x" on the underscore after it.
      if ((at > 0 && word_char(lower[at - 1])) || after >= lower.size() || word_char(lower[after])) continue;
      const size_t semi = text.find(';', after);
      // With no semicolon from here on, later occurrences can't have one either, so the search
      // ends.
      if (semi == std::string::npos) break;
      for (std::string& item : split(text.substr(after, semi - after))) out.push_back(std::move(item));
    }
    return out;
  }
  static std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    // Runs one step past the last character so that the final item is stored without a comma after
    // it. "A,,B" gives three items, the middle one empty, and an empty string gives one empty
    // item.
    for (size_t i = 0; i <= s.size(); ++i)
      if (i == s.size() || s[i] == ',') {
        out.push_back(s.substr(start, i - start));
        start = i + 1;
      }
    return out;
  }
  static std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    const size_t b = s.find_last_not_of(" \t\r\n");
    // If the text is all blanks both searches give npos, so that case is answered before b is
    // used.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  }

  FakeFrontEnd& fe_;
  RootDatabase& db_;
  ParseRequest r_;
  std::string head_;
  size_t resume_at_ = 0;
  uint32_t at_ = 0;
  ProjectInfo info_;
  std::shared_ptr<const SavedParse> head_state_;
};

// Inline because a header can be included by several test files, which would otherwise each define
// it.
inline std::unique_ptr<UnitParse> FakeFrontEnd::new_parse(RootDatabase& db, ParseRequest request) {
  return std::make_unique<FakeParse>(*this, db, std::move(request));
}

inline std::unique_ptr<UnitParse> FakeFrontEnd::resume_parse(RootDatabase& db, ParseRequest request,
                                                             const ParseOutput& head) {
  auto p = std::make_unique<FakeParse>(*this, db, std::move(request));
  // Only the saved text is taken from the earlier head; source map, options and mode come from the
  // new request.
  p->set_head_state(head.saved);
  return p;
}

// Returns the front end so that the test can read its events and watch the waiting flag.
inline std::shared_ptr<FakeFrontEnd> install_fake_front_end(RootDatabase& db) {
  auto fe = std::make_shared<FakeFrontEnd>();
  db.set_front_end(fe);
  return fe;
}

}  // namespace korvex::db::testing
