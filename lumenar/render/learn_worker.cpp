#include "lumenar/render/learn_worker.h"

#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "lumenar/docgen/build_event.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/model/encode.h"
#include "lumenar/model/model_format.h"
#include "lumenar/render/page_task.h"
#include "support/log/log.h"

namespace lumenar::render {

namespace {
constexpr std::string_view kLearnWorkerLog = "lumenar::render::learn_worker";
}  // namespace

support::Status LearnWorker::run() {
  while (std::optional<TopicJob> job = receiver.recv()) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return errors::CanceledError{}.to_error();
    // Whatever one page does, the thread goes on with the next: a failure
    // of any kind is that page's Error event.
    support::Status done;
    // The job's title and path move on with the page; should the hand-over
    // unwind, they are still in `page`.
    PageToWrite page;
    try {
      support::Result<std::string> html = render_page(*job);
      if (html.ok() && writer) {
        // The writer reports the page once it is on disk.
        page = PageToWrite{std::move(job->title), std::move(job->path), std::move(*html)};
        writer->write(std::move(page));
        continue;
      }
      done = html.ok() ? fs.write(job->path, *html) : support::Status(std::move(html).error());
    } catch (...) {
      done = topic_panic_error(page.title.empty() ? job->title : page.title, unwound_cause(std::current_exception()));
    }
    if (!done.ok()) {
      reporter.report(docgen::BuildEvent{docgen::event::Error{done.error().report()}});
      continue;
    }
    topics.fetch_add(1, std::memory_order_relaxed);
    reporter.report(docgen::BuildEvent{docgen::event::TopicCreated{job->title, job->path}});
  }
  return {};
}

support::Status LearnWorker::render_job(const TopicJob& job) {
  support::Result<std::string> html = render_page(job);
  if (!html.ok()) return std::move(html).error();
  return fs.write(job.path, *html);
}

support::Result<std::string> LearnWorker::render_page(const TopicJob& job) {
  std::string toc_key;
  support::Result<std::unique_ptr<model::Page>> page =
      build_topic_page(*db, job.target, mask, sym_urls->slugs, toc_key);
  if (!page) return topic_panic_error(job.title, page.error().message());

  // The thread's own buffer: the context only points into it.
  toc_path.clear();
  if (!toc_key.empty()) fmt::format_to(std::back_inserter(toc_path), "toc/{}.js", toc_key);
  model::PageContext context{**page, std::nullopt, std::nullopt, kSearchIndexPath, site};
  // The layout names its contents script from the key: the escaped path
  // would write "/" as an entity, which a help compiler's link scanner
  // cannot follow.
  if (!toc_key.empty()) {
    context.toc_path = toc_path;
    context.toc_key = toc_key;
  }
  support::Result<std::string> html = env.render(kLayoutTemplate, model::view_value(context), imports);
  if (!html.ok()) {
    // The page's whole context is for the log; the event names the page
    // and the template's error.
    if (support::log::enabled(kLearnWorkerLog, support::log::Level::Debug))
      support::log::debug(kLearnWorkerLog, "page context of '{}':\n{}", job.uid, model::debug_string(context));
    return errors::render_page_error(job.uid, std::move(html).error());
  }
  return html;
}

}  // namespace lumenar::render
