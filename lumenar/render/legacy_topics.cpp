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

bool legacy_blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  return true;
}

void xml_escape(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace

std::string substitute_topic_title(std::string_view header, std::string_view title) {
  std::string out(header);
  replace_all(out, "<%TopicTitle%>", title);
  return out;
}

support::Result<std::string> HtmlHyperlinkGenerator::generate_hyperlink(std::string_view, std::string_view cref,
                                                                        std::string_view display_name,
                                                                        std::string_view title) {
  std::string text;
  if (!legacy_blank(display_name)) {
    text = transform::cref_display_name(display_name);
  } else if (std::string t = transform::cref_display_name(title); !legacy_blank(t)) {
    text = std::move(t);
  } else {
    text = transform::cref_display_name(cref);
  }
  support::log::trace(kLegacyTopicsLog, "Generate hyperlink: cref={}, title={}, display_name={}", cref, title, text);
  std::string out;
  const auto it = urls_->urls.find(std::string(cref));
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
  SUPPORT_TRY(::platform::xslt::com_initialize());
  auto generator = std::make_shared<HtmlHyperlinkGenerator>(sym_urls);
  support::xml::XmlWriter writer;
  std::string html;

  // Held until the worker ends: one Legacy page at a time.
  std::lock_guard lock(engine->mutex);
  if (!engine->engine) return support::Error("Internal error: no transform engine");
  auto processor = engine->engine->create_processor();
  if (!processor.ok()) return std::move(processor).error();

  while (std::optional<TopicJob> job = receiver.recv()) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return errors::CanceledError{}.to_error();
    const auto render_job = [&]() -> support::Status {
      writer.reset();
      std::optional<std::string> panicked;
      try {
        const PageMetadata md = db->symbol_page_metadata(job->target, mask);
        lumenar::transform::write_api_documentation_xml(
            writer, lumenar::transform::api_topic_from_metadata(md.metadata), mask);
      } catch (const support::Panic&) {
        panicked = unwound_cause(std::current_exception());
      } catch (const std::exception&) {
        panicked = unwound_cause(std::current_exception());
      }
      if (panicked) return topic_panic_error(job->title, *panicked);
      const std::string& xml = writer.finish();
      support::log::trace(kLegacyTopicsLog, "Topic xml ('{}'):\n{}", job->title, xml);

      ::platform::xslt::TransformSettings settings;
      settings.show_syntax_definition = std::holds_alternative<target::Symbol>(job->target);
      support::json::Object script_data;
      script_data.set("indexHref", support::handlebars::Value("index.html"));
      script_data.set("topicId", support::handlebars::Value(job->uid));
      auto script = registry.render(kHeaderScriptTemplate, support::handlebars::Value(std::move(script_data)));
      if (!script.ok()) return std::move(script).error();
      settings.header_script = std::move(*script);
      settings.header = substitute_topic_title(header, support::handlebars::escape_html(job->title));
      settings.footer = footer;
      settings.hyperlink_generator = generator;
      SUPPORT_TRY(::platform::xslt::apply_settings(*processor, settings));
      html.clear();
      const support::Status transformed = ::platform::xslt::transform_with_xslt(*processor, xml, html);
      if (!transformed.ok()) {
        support::log::debug(kLegacyTopicsLog, "Topic xml of '{}':\n{}", job->uid, xml);
        return errors::transform_topic_error(job->uid, transformed.error());
      }
      return fs.write(job->path, html);
    };
    // A failure of any kind is this page's Error event; the rest go on.
    support::Status done;
    try {
      done = render_job();
    } catch (...) {
      done = topic_panic_error(job->title, unwound_cause(std::current_exception()));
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

}  // namespace lumenar::render
