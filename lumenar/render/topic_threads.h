#pragma once
// Topic pages are rendered by a fixed number of threads, each over its own
// database snapshot, fed from one unbounded queue by a producer that walks
// the table of contents on the calling thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "lumenar/manifest/doc_project.h"
#include "lumenar/render/build_context.h"
#include "support/channel/channel.h"
#include "support/error/error.h"

namespace lumenar::render {

struct TopicJob {
  std::string title;
  std::string uid;   // the node's id
  std::string path;  // output folder joined with the node's url
  TopicTarget target;
};

using TopicSender = support::channel::Sender<TopicJob>;
using TopicReceiver = support::channel::Receiver<TopicJob>;

// All ten option bits, less 3 (inherited members), 4 (private members), 5
// (protected members) and 6 (implementation section) when the project does
// not ask for them; bit 10 (property accessors) when it does.
std::uint16_t page_option_mask(const manifest::DocProject& project);

// Made on the calling thread for worker `index` (0-based, start order) with
// its own receiving end; the returned body runs on the worker's thread.
using WorkerBody = std::function<support::Status()>;
using MakeWorker = std::function<WorkerBody(unsigned index, TopicReceiver receiver)>;

// Starts max(jobs, 1) workers, runs `produce` on the calling thread, closes
// the queue and waits for every worker. The result is the error of the
// latest-started failing worker, else success. A worker that cannot start
// or ends by unwinding fails the scope with an internal error naming it.
support::Status run_topic_scope(TopicSender sender, const TopicReceiver& receiver, unsigned jobs,
                                const MakeWorker& make_worker, const std::function<void(const TopicSender&)>& produce);

// Queues one job per node with a url, depth first, each node before its
// children. Titles are the qualified name and the kind name; package and
// unit targets carry their declaration symbol.
void produce_learn_topics(const TopicSender& sender, TopicDatabase& db, std::span<const TocNode> nodes,
                          std::string_view output_dir);

// The same for the Legacy theme, where a Group or OverloadGroup node with a
// url yields no page, and neither does anything below it.
void produce_legacy_topics(const TopicSender& sender, TopicDatabase& db, std::span<const TocNode> nodes,
                           std::string_view output_dir);

// What unwound out of a topic, in one line for its Error event: a panic's
// message or an exception's text (the first line, at most 300 bytes), else
// "Any { .. }".
std::string unwound_cause(const std::exception_ptr& payload);
// "Panic occurred when rendering topic '{title}': {cause}".
support::Error topic_panic_error(std::string_view title, std::string_view cause);

// `dir` joined with a relative name ("/" separated).
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace lumenar::render
