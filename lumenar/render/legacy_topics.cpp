/*
 * Turns queued jobs into Legacy pages: a topic's metadata becomes an API topic, then an XML tree,
 * which an XSLT processor transforms into the HTML written to the job's path. The processor is
 * given an `HtmlHyperlinkGenerator`, which makes links from the shared url map. A worker holds the
 * engine's lock from setup to its end, so workers that share an engine run one after another. A
 * page's failure becomes an Error event and the loop goes on; cancellation or a failed setup ends
 * the worker with an error.
 */
#include "lumenar/render/legacy_topics.h"

#include <exception>
#include <optional>

#include <fmt/core.h>

#include "lumenar/docgen/build_event.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/transform/api_topic.h"
#include "lumenar/transform/api_xml.h"
#include "lumenar/transform/editor_context.h"
#include "support/error/panic.h"
#include "support/log/log.h"
#include "support/xml/writer.h"

namespace lumenar::render {

namespace {

constexpr std::string_view kLegacyTopicsLog = "lumenar::render::html";

// Works in a single pass and does not scan inserted text again, so a title that contains the
// marker is not expanded twice. `from` must not be empty: an empty match would never move `pos`
// forward.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos);
  text = std::move(out);
}

// Empty text counts as blank.
bool legacy_blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  return true;
}

// Runs without anything to replace are appended whole.
void xml_escape(std::string_view text, std::string& out) {
  // `run` is the start of the text not yet copied. For a<b the hit at 1 appends "a" and "&lt;" and
  // sets `run` to 2; the last append adds "b".
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '\'': entity = "&apos;"; break;
      case '"': entity = "&quot;"; break;
      // Goes on with the outer loop, so an ordinary character just lengthens the current run.
      default: continue;
    }
    out.append(text.data() + run, i - run);
    out += entity;
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

}  // namespace

// The title is inserted as given, so a caller with an HTML header must escape it first, as
// `LegacyWorker::run` does.
std::string substitute_topic_title(std::string_view header, std::string_view title) {
  std::string out(header);
  replace_all(out, "<%TopicTitle%>", title);
  return out;
}

support::Result<std::string> HtmlHyperlinkGenerator::generate_hyperlink(std::string_view, std::string_view cref,
                                                                        std::string_view display_name,
                                                                        std::string_view title) {
  std::string text;
  // The text falls back from display name to title to the reference itself. The display name is
  // tested as passed in, the title only after `cref_display_name` has converted it.
  if (!legacy_blank(display_name)) {
    text = transform::cref_display_name(display_name);
  } else if (std::string t = transform::cref_display_name(title); !legacy_blank(t)) {
    text = std::move(t);
  } else {
    text = transform::cref_display_name(cref);
  }
  support::log::trace(kLegacyTopicsLog, "Generate hyperlink: cref={}, title={}, display_name={}", cref, title, text);
  std::string out;
  // The lookup uses the reference exactly as given. One without a page becomes a `span` with the
  // same title and text, so the reader still sees the name.
  const auto it = urls_->urls.find(cref);
  if (it != urls_->urls.end()) {
    out += "<a href=\"";
    xml_escape(it->second, out);
    out += "\" title=\"";
    xml_escape(title, out);
    out += "\">";
    xml_escape(text, out);
    out += "</a>";
  } else {
    out += "<span title=\"";
    xml_escape(title, out);
    out += "\">";
    xml_escape(text, out);
    out += "</span>";
  }
  return out;
}

std::string HtmlHyperlinkGenerator::debug_text() const {
  return fmt::format("HtmlHyperlinkGenerator {{ urls: SymUrls {{ urls: {} entries, slugs: {} entries }} }}",
                     urls_->urls.size(), urls_->slugs.size());
}

support::Status LegacyWorker::run() {
  // COM is initialised per thread, so each worker must do it before it uses the engine.
  SUPPORT_TRY(::platform::xslt::com_initialize());
  auto generator = std::make_shared<HtmlHyperlinkGenerator>(sym_urls);
  support::xml::XmlWriter writer;
  // The page's XML is made as the transform's input tree; its text only
  // when the tree cannot be made or the log shows it.
  ::platform::xslt::InputDocument input;
  std::string html;

  // Held until the worker ends: one Legacy page at a time.
  std::lock_guard lock(engine->mutex);
  if (!engine->engine) return support::Error("Internal error: no transform engine");
  auto processor = engine->engine->create_processor();
  if (!processor.ok()) return std::move(processor).error();

  // An empty result from `recv` is the normal end: the loop stops and the worker returns ok.
  while (std::optional<TopicJob> job = receiver.recv()) {
    // A job taken after cancellation is dropped without an event.
    if (cancel && cancel->load(std::memory_order_relaxed)) return errors::CanceledError{}.to_error();
    const auto render_job = [&]() -> support::Status {
      std::optional<std::string> panicked;
      std::optional<lumenar::transform::ApiTopic> topic;
      // With tracing on, the page is transformed from XML text instead of the tree, so the log
      // shows the same form the transform gets.
      const bool trace = support::log::enabled(kLegacyTopicsLog, support::log::Level::Trace);
      try {
        const PageMetadata md = db->symbol_page_metadata(job->target, mask);
        topic = lumenar::transform::api_topic_from_metadata(md.metadata);
        if (!trace) {
          input.reset();
          lumenar::transform::write_api_documentation_xml(input, *topic, mask);
        }
      } catch (const support::Panic&) {
        panicked = unwound_cause(std::current_exception());
      } catch (const std::exception&) {
        panicked = unwound_cause(std::current_exception());
      }
      // Past this point `topic` is set, which `xml_text` relies on when it dereferences it.
      if (panicked) return topic_panic_error(job->title, *panicked);
      // The document's text, written on demand (the same calls as the tree).
      const auto xml_text = [&]() -> const std::string& {
        // The writer is shared by all of this worker's pages, so the returned text holds only
        // until the next call.
        writer.reset();
        lumenar::transform::write_api_documentation_xml(writer, *topic, mask);
        return writer.finish();
      };
      // If the tree could not be made, the page is not lost: it is transformed from its text.
      const bool as_tree = !trace && input.ok();
      if (trace) support::log::trace(kLegacyTopicsLog, "Topic xml ('{}'):\n{}", job->title, xml_text());

      ::platform::xslt::TransformSettings settings;
      settings.show_syntax_definition = std::holds_alternative<target::Symbol>(job->target);
      support::json::Object script_data;
      script_data.set("indexHref", support::handlebars::Value("index.html"));
      script_data.set("topicId", support::handlebars::Value(job->uid));
      auto script = registry.render(kHeaderScriptTemplate, support::handlebars::Value(std::move(script_data)));
      if (!script.ok()) return std::move(script).error();
      settings.header_script = std::move(*script);
      // The header is HTML, so the title is escaped before it goes in.
      settings.header = substitute_topic_title(header, support::handlebars::escape_html(job->title));
      settings.footer = footer;
      settings.hyperlink_generator = generator;
      // Applied again for each page, since the processor is reused while the header and script
      // change with the topic.
      SUPPORT_TRY(::platform::xslt::apply_settings(*processor, settings));
      html.clear();
      const support::Status transformed = as_tree ? ::platform::xslt::transform_document(*processor, input, html)
                                                  : ::platform::xslt::transform_with_xslt(*processor, xml_text(), html);
      if (!transformed.ok()) {
        if (support::log::enabled(kLegacyTopicsLog, support::log::Level::Debug))
          support::log::debug(kLegacyTopicsLog, "Topic xml of '{}':\n{}", job->uid, xml_text());
        return errors::transform_topic_error(job->uid, transformed.error());
      }
      return fs.write(job->path, html);
    };
    // A failure of any kind is this page's Error event; the rest go on.
    support::Status done;
    // Catches what the handlers inside `render_job` don't cover, such as an exception from the
    // transform or the write, so that one page can't end the thread.
    try {
      done = render_job();
    } catch (...) {
      done = topic_panic_error(job->title, unwound_cause(std::current_exception()));
    }
    if (!done.ok()) {
      reporter.report(docgen::BuildEvent{docgen::event::Error{done.error().report()}});
      continue;
    }
    // Relaxed order is enough, as this is a bare count and no other data is published through it.
    topics.fetch_add(1, std::memory_order_relaxed);
    reporter.report(docgen::BuildEvent{docgen::event::TopicCreated{job->title, job->path}});
  }
  return {};
}

}  // namespace lumenar::render
