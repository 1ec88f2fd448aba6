/*
 * Turns a contents tree into page jobs and runs the worker threads that consume them.
 * run_topic_scope starts the workers first, then lets the producer send jobs from the calling
 * thread, closes the channel by dropping its sender, and joins every thread before it reports a
 * result. The producers walk the tree depth first and send a job for a node with a url, taking
 * titles from the database. Anything thrown in a worker is reduced to a short one-line cause and
 * returned as an error.
 */
#include "lumenar/render/topic_threads.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "korvex/analysis/doc_kind.h"
#include "support/error/panic.h"

namespace lumenar::render {

namespace {

constexpr std::uint16_t kAllOptions = 0x3ff;
constexpr std::uint16_t kInheritedMembersBit = 1u << 3;
constexpr std::uint16_t kPrivateMembersBit = 1u << 4;
constexpr std::uint16_t kProtectedMembersBit = 1u << 5;
constexpr std::uint16_t kImplementationBit = 1u << 6;
// Lies just above the ten bits of kAllOptions, so this option is off unless a project asks for it.
constexpr std::uint16_t kPropertyAccessorsBit = 1u << 10;

// Indexes count from 0 but messages from 1, so index 1 is reported as topic thread 2.
support::Error internal_error(unsigned index, std::string_view what, std::string_view detail) {
  return support::Error(fmt::format("Internal error: topic thread {} {}: {}", index + 1, what, detail));
}

std::string kind_title(std::string qualified, korvex::analysis::DocKind kind) {
  qualified += ' ';
  qualified += korvex::analysis::doc_kind_name(kind);
  return qualified;
}

}  // namespace

// Rethrows the payload to learn its type, then trims the text to one line of at most 300 bytes
// plus dots. The payload must not be null.
std::string unwound_cause(const std::exception_ptr& payload) {
  constexpr std::size_t kMaxCause = 300;
  std::string text;
  try {
    std::rethrow_exception(payload);
  } catch (const support::Panic& p) {
    text = p.message;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "Any { .. }";
  }
  if (const std::size_t eol = text.find_first_of("\r\n"); eol != std::string::npos) text.resize(eol);
  if (text.size() > kMaxCause) {
    // Byte 300 is the first one dropped. If it continues a UTF-8 character, the cut moves back to
    // that character's lead byte, so no partial character is left.
    std::size_t cut = kMaxCause;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    text.resize(cut);
    text += "...";
  }
  // Also covers a message that starts with a line break, which the trimming above leaves empty.
  if (text.empty()) text = "Any { .. }";
  return text;
}

support::Error topic_panic_error(std::string_view title, std::string_view cause) {
  return support::Error(fmt::format("Panic occurred when rendering topic '{}': {}", title, cause));
}

// Starts from 0x3ff and clears a bit per hidden group. With private members alone hidden and no
// accessors the result is 0x3ef; with all four groups hidden it is 0x387.
std::uint16_t page_option_mask(const manifest::DocProject& project) {
  std::uint16_t mask = kAllOptions;
  if (!project.show_private_members) mask &= ~kPrivateMembersBit;
  if (!project.show_protected_members) mask &= ~kProtectedMembersBit;
  if (!project.show_implementation_section) mask &= ~kImplementationBit;
  if (!project.show_inherited_members) mask &= ~kInheritedMembersBit;
  if (project.show_property_accessors) mask |= kPropertyAccessorsBit;
  return mask;
}

// Adds a slash only where one is needed: /out and /out/ both give /out/Pkg.html, and an empty dir
// gives the bare name.
std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// Takes over the sender, which has to be the last one for the channel to close. A producer's
// exception is rethrown first, then comes a failed start, then a worker's error.
support::Status run_topic_scope(TopicSender sender, const TopicReceiver& receiver, unsigned jobs,
                                const MakeWorker& make_worker,
                                const std::function<void(const TopicSender&)>& produce) {
  const unsigned count = std::max(jobs, 1u);
  // Sized once and never resized, because each thread holds a reference to its own slot and no
  // lock guards them.
  std::vector<std::optional<support::Status>> results(count);
  std::vector<std::thread> threads;
  threads.reserve(count);
  std::optional<support::Error> start_error;
  for (unsigned i = 0; i < count; ++i) {
    try {
      WorkerBody body = make_worker(i, receiver);
      threads.emplace_back([&slot = results[i], i, body = std::move(body)] {
        // An exception that left the thread function would call std::terminate, so it becomes this
        // worker's result instead.
        try {
          slot = body();
        } catch (...) {
          slot = internal_error(i, "ended abnormally", unwound_cause(std::current_exception()));
        }
      });
    } catch (...) {
      // Workers already started are not abandoned: the loop ends, production is skipped, and they
      // are still joined below.
      start_error = internal_error(i, "could not be started", "failed to spawn thread: " + unwound_cause(std::current_exception()));
      break;
    }
  }

  std::exception_ptr produce_failure;
  if (!start_error) {
    try {
      produce(sender);
    } catch (...) {
      produce_failure = std::current_exception();
    }
  }
  // Must come before the joins. Workers read until the channel closes, so with the sender still
  // held they would wait forever.
  sender.reset();
  // Every thread is joined before anything is returned; the first failure
  // in reverse start order wins.
  for (auto it = threads.rbegin(); it != threads.rend(); ++it) it->join();
  if (produce_failure) std::rethrow_exception(produce_failure);
  if (start_error) return std::move(*start_error);
  // Goes by threads.size(), the number really started. If workers 1 and 3 both failed, the error
  // of worker 3 is returned.
  for (unsigned i = static_cast<unsigned>(threads.size()); i-- > 0;) {
    if (results[i] && !results[i]->ok()) return std::move(*results[i]).error();
  }
  return {};
}

namespace {

// Depth first without recursion: a stack of sibling ranges. The Legacy
// theme has no page for a heading (a group or an overload group) that has
// one in the tree, nor for anything below it.
void produce_topics(const TopicSender& sender, TopicDatabase& db, std::span<const TocNode> nodes,
                    std::string_view output_dir, bool skip_headings) {
  using korvex::analysis::DocKind;
  std::vector<std::span<const TocNode>> stack;
  if (!nodes.empty()) stack.push_back(nodes);
  while (!stack.empty()) {
    std::span<const TocNode>& top = stack.back();
    // Refers to the caller's tree and not to the stack, so it stays valid through the pop and push
    // below.
    const TocNode& node = top.front();
    top = top.subspan(1);
    // Dropping a used-up range before the children go on keeps the stack small: a chain of single
    // children never holds more than one entry.
    if (top.empty()) stack.pop_back();
    if (node.url) {
      TopicJob job;
      job.uid = node.id;
      job.path = join_path(output_dir, *node.url);
      switch (node.kind) {
        case TocNodeKind::Index:
          job.title = node.title;
          job.target = target::Index{};
          break;
        case TocNodeKind::Package: {
          const std::uint32_t decl = db.package_main_decl(node.symbol);
          job.title = kind_title(db.qualified_name(decl), DocKind::Package);
          job.target = target::Package{node.symbol, decl};
          break;
        }
        case TocNodeKind::Unit: {
          const std::uint32_t decl = db.unit_decl(node.symbol);
          job.title = kind_title(db.qualified_name(decl), DocKind::Unit);
          job.target = target::Unit{node.symbol, decl};
          break;
        }
        case TocNodeKind::Group:
        case TocNodeKind::OverloadGroup:
          // This continue goes to the while loop, past the push of the children, so the whole
          // subtree is left out.
          if (skip_headings) continue;
          [[fallthrough]];
        case TocNodeKind::Symbol:
          // A doc kind beyond the known range is clamped to the last one before the cast.
          job.title = kind_title(db.qualified_name(node.symbol),
                                 static_cast<DocKind>(std::min<int>(node.doc_kind, korvex::analysis::kDocKindCount - 1)));
          job.target = target::Symbol{node.symbol};
          break;
      }
      sender.send(std::move(job));
    }
    // Children go on top of the remaining siblings, so a node's subtree is finished before its
    // next sibling. This runs for nodes without a url too, so a heading without a page still
    // passes on its children.
    if (!node.children.empty()) stack.push_back(node.children);
  }
}

}  // namespace

void produce_learn_topics(const TopicSender& sender, TopicDatabase& db, std::span<const TocNode> nodes,
                          std::string_view output_dir) {
  produce_topics(sender, db, nodes, output_dir, false);
}

void produce_legacy_topics(const TopicSender& sender, TopicDatabase& db, std::span<const TocNode> nodes,
                           std::string_view output_dir) {
  produce_topics(sender, db, nodes, output_dir, true);
}

}  // namespace lumenar::render
