/*
 * Gives tests in-memory doubles for both ends of a site build, so it can run on several threads
 * without a disk or a real database. FakeSource hands out a new FakeDb per snapshot, and FakeDb
 * answers from the ids alone plus ready-made fixture pages; sample_toc builds a small tree whose
 * ids fit that scheme. Written pages end up in MemoryFs and events in RecordingReporter, each
 * behind its own mutex. Their public fields are reached without that lock, so set them before
 * threads start and read them once those threads have ended.
 */
#pragma once
// Stand-ins for the database side of a build: a table of contents over
// hand-built page metadata, a recording reporter and an in-memory file
// system that can be told to fail.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lumenar/docgen/build_event.h"
#include "lumenar/docgen/fs.h"
#include "lumenar/docgen/reporter.h"
#include "lumenar/render/build_context.h"
#include "lumenar/transform/tests/page_inputs.h"
#include "support/error/panic.h"

namespace lumenar::render::fakes {

namespace fx = lumenar::transform::fixtures;
namespace ka = korvex::analysis;

// Keeps events in arrival order, and several threads may share one reporter. The queries go
// through events(), which copies the list under the lock, so each works on a fixed state even
// while reports still arrive.
class RecordingReporter : public docgen::Reporter {
 public:
  void report(const docgen::BuildEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    // The callback runs after the event is stored and with mutex_ still held, so calls to it never
    // overlap. It must not call report(), events() or a query built on events(), because one
    // thread can't lock a std::mutex twice.
    if (on_event) on_event(event);
  }
  std::vector<docgen::BuildEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Kind names of the events in order, as "CompilingHtml", "Error", ...
  std::vector<std::size_t> kinds() const {
    std::vector<std::size_t> out;
    for (const auto& e : events()) out.push_back(e.kind());
    return out;
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (const auto* err = std::get_if<docgen::event::Error>(&e.data)) out.push_back(err->text);
    return out;
  }
  std::size_t count(std::size_t kind) const {
    std::size_t n = 0;
    for (const auto& e : events()) n += e.kind() == kind;
    return n;
  }
  std::function<void(const docgen::BuildEvent&)> on_event;

 private:
  mutable std::mutex mutex_;
  std::vector<docgen::BuildEvent> events_;
};

// Writes to memory; paths in `fail` refuse with a write error.
class MemoryFs : public docgen::FileSystem {
 public:
  support::Status create_dir_all(std::string_view path) const override {
    std::lock_guard lock(mutex_);
    dirs.insert(std::string(path));
    return {};
  }
  support::Result<uint64_t> copy(std::string_view from, std::string_view to) const override {
    std::lock_guard lock(mutex_);
    // emplace keeps the first source when a destination is copied to twice, whereas write() lets
    // the last bytes win. The returned size is 0 whatever the source.
    copies.emplace(std::string(to), std::string(from));
    return uint64_t{0};
  }
  support::Status write(std::string_view path, std::string_view bytes) const override {
    std::lock_guard lock(mutex_);
    // Paths are compared as exact strings, so an entry must be spelled just as the caller joins
    // it, such as /out/Pkg.html. A refused path leaves files, writes and writers untouched, and an
    // entry here takes precedence over one in throw_on.
    if (fail.count(std::string(path)))
      return support::Error::with_cause("Failed to write to file " + std::string(path) + ".",
                                        support::Error("Permission denied (os error 13)"));
    // What a library below a page's render may do: unwind instead of failing.
    if (throw_on.count(std::string(path))) throw std::length_error("basic_string::_M_replace_aux");
    files[std::string(path)] = std::string(bytes);
    // Two jobs for one path leave a single entry in files; this count is what tells them apart.
    ++writes[std::string(path)];
    writers.insert(std::this_thread::get_id());
    return {};
  }
  std::set<std::string> fail;
  std::set<std::string> throw_on;
  // The records are mutable because the FileSystem methods that fill them are const.
  mutable std::map<std::string, std::string> files;
  mutable std::map<std::string, int> writes;
  mutable std::map<std::string, std::string> copies;
  mutable std::set<std::string> dirs;
  mutable std::set<std::thread::id> writers;  // the threads that wrote files

 private:
  mutable std::mutex mutex_;
};

// Symbol ids: 1 package, 2 unit, 10.. symbols. Symbol 99 panics while its
// metadata is built.
inline constexpr std::uint32_t kPanicSymbol = 99;

// Declaration ids are a fixed offset from the item's id, so a title shows which lookup it came
// from: package 1 has declaration 1001, named Sym1001, and unit 2 has 2002, named Sym2002.
class FakeDb : public TopicDatabase {
 public:
  std::uint32_t package_main_decl(std::uint32_t package) override { return package + 1000; }
  std::uint32_t unit_decl(std::uint32_t unit) override { return unit + 2000; }
  std::string qualified_name(std::uint32_t symbol) override { return "Sym" + std::to_string(symbol); }
  // The target's alternative picks the fixture page and the contents data: page kind 0 for the
  // index, 1 for a package, a record with key Shapes for a unit, and kind 4 with own key Shapes
  // for a symbol. The option mask is ignored.
  PageMetadata symbol_page_metadata(const TopicTarget& target, std::uint16_t) override {
    PageMetadata md;
    if (std::holds_alternative<target::Index>(target)) {
      md.metadata = fx::project_group_page().metadata;
      md.toc_info.page_kind = 0;
    } else if (std::holds_alternative<target::Package>(target)) {
      md.metadata = fx::unit_page().metadata;
      md.toc_info.page_kind = 1;
    } else if (std::holds_alternative<target::Unit>(target)) {
      md.metadata = fx::unit_page().metadata;
      md.toc_info.toc = PageTocRecord{"Shapes", "Shapes"};
    } else {
      // std::get throws std::bad_variant_access if the target is not a Symbol either.
      const auto id = std::get<target::Symbol>(target).symbol;
      if (id == kPanicSymbol) support::panic("metadata of a broken symbol");
      md.metadata = fx::class_page().metadata;
      md.toc_info.page_kind = 4;
      md.toc_info.own_key = "Shapes";
    }
    return md;
  }
};

class FakeSource : public TopicSource {
 public:
  std::unique_ptr<TopicDatabase> snapshot() const override {
    ++snapshots;
    return std::make_unique<FakeDb>();
  }
  // Atomic because worker threads may take snapshots at the same time, and mutable because
  // snapshot() is const.
  mutable std::atomic<int> snapshots{0};
};

inline TocNode node(std::string title, std::string id, std::optional<std::string> url, TocNodeKind kind,
                    std::uint32_t symbol = 0, std::vector<TocNode> children = {}) {
  TocNode n;
  n.title = std::move(title);
  n.id = std::move(id);
  n.url = std::move(url);
  n.kind = kind;
  n.symbol = symbol;
  // Only symbol nodes get a doc kind, Class, which is why symbol 11 is titled "Sym11 Class" by the
  // topic producers. Other nodes carry 0.
  n.doc_kind = kind == TocNodeKind::Symbol ? static_cast<std::uint8_t>(ka::DocKind::Class) : 0;
  n.children = std::move(children);
  return n;
}

// index, package Pkg > unit Shapes > group Classes > TShape, TCircle.
inline std::vector<TocNode> sample_toc() {
  using K = TocNodeKind;
  // Five of the six nodes have a url; the Classes heading has none and so yields no job. TCircle
  // stands before TShape, and tests of the job order depend on that.
  return {node("My \"Docs\"", "index", "index.html", K::Index),
          node("Pkg", "Pkg", "Pkg.html", K::Package, 1,
               {node("Shapes", "Shapes", "Shapes.html", K::Unit, 2,
                     {node("Classes", "Shapes-Classes", std::nullopt, K::Group, 0,
                           {node("TCircle", "Shapes.TCircle", "Shapes.TCircle.html", K::Symbol, 11),
                            node("TShape", "Shapes.TShape", "Shapes.TShape.html", K::Symbol, 10)})})})};
}

}  // namespace lumenar::render::fakes
