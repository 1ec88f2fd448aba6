#include "lumenar/render/learn_worker.h"

#include <optional>
#include <string>

#include <fmt/core.h>

#include "lumenar/docgen/build_event.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/model/encode.h"
#include "lumenar/model/model_format.h"
#include "lumenar/render/page_task.h"

namespace lumenar::render {

support::Status LearnWorker::run() {
  while (std::optional<TopicJob> job = receiver.recv()) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return errors::CanceledError{}.to_error();
    support::Status done = render_job(*job);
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
  std::string toc_key;
  std::optional<model::Page> page = build_topic_page(*db, job.target, mask, sym_urls->slugs, toc_key);
  if (!page) return support::Error(fmt::format("Panic occurred when rendering topic '{}': Any {{ .. }}", job.title));

  const std::string toc_path = toc_key.empty() ? std::string() : fmt::format("toc/{}.js", toc_key);
  model::PageContext context{*page, std::nullopt, std::nullopt, kSearchIndexPath, site};
  if (!toc_key.empty()) {
    context.toc_path = toc_path;
    context.toc_key = toc_key;
  }
  support::Result<std::string> html = env.render(kLayoutTemplate, model::to_value(context));
  if (!html.ok()) {
    return errors::render_page_error(job.uid, model::debug_string(context), std::move(html).error());
  }
  return fs.write(job.path, *html);
}

}  // namespace lumenar::render
