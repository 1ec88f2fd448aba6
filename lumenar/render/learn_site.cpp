#include "lumenar/render/learn_site.h"

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include <fmt/core.h>

#include "lumenar/docgen/build_event.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/manifest/load.h"
#include "lumenar/model/encode.h"
#include "lumenar/render/learn_assets.h"
#include "lumenar/render/learn_env.h"
#include "lumenar/render/learn_worker.h"
#include "lumenar/render/topic_threads.h"
#include "platform/fs/file_ops.h"
#include "support/error/panic.h"
#include "support/jinja/decode.h"
#include "support/json/write.h"

namespace lumenar::render {

namespace {

namespace jinja = support::jinja;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLearnTocTemplate = "toc.js";
constexpr std::string_view kPackagesKey = "toc-packages";

// Lines end in CR LF. Every value goes through js(), which writes it as a
// JavaScript string literal.
constexpr std::string_view kTocTemplateText =
    "{% macro render_toc(items) %}\r\n"
    "[{% for item in items %}\r\n"
    "{\r\n"
    "id: {{ js(item.uid) }},\r\n"
    "title: {{ js(item.title) }},\r\n"
    "{% if item.href %}\r\n"
    "href: {{ js(item.href) }},\r\n"
    "{% endif %}\r\n"
    "{% if item.children %}\r\n"
    "children: {{ render_toc(item.children) }},\r\n"
    "{% endif %}\r\n"
    "}{% if not loop.last %},{% endif %}{% endfor %}]\r\n"
    "{%- endmacro %}\r\n"
    "window.Lumenar = window.Lumenar || {};\r\n"
    "window.Lumenar.toc = window.Lumenar.toc || {};\r\n"
    "window.Lumenar.toc[{{ js(toc_key) }}] = {{ render_toc(items) }};\r\n";

std::string js_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  support::json::append_quoted(out, text);
  return out;
}

const jinja::Environment& toc_env() {
  // Built once: it holds nothing of a build.
  static const support::Result<jinja::Environment> env = []() -> support::Result<jinja::Environment> {
    jinja::Settings settings = learn_settings();
    jinja::Environment e(std::move(settings));
    e.add_function("js", [](std::span<const jinja::Value> args) -> support::Result<jinja::Value> {
      if (args.size() != 1) return support::Error("js() takes exactly one argument");
      if (args[0].is_undefined() || args[0].is_none()) return jinja::Value::from_safe_text("\"\"");
      auto text = jinja::decode::text(args[0]);
      if (!text.ok()) return std::move(text).error();
      return jinja::Value::from_safe_text(js_literal(*text));
    });
    support::Status added = e.add_template(std::string(kLearnTocTemplate), std::string(kTocTemplateText));
    if (!added.ok()) return std::move(added).error();
    return e;
  }();
  if (!env.ok()) support::panic("the table-of-contents template is refused: " + env.error().message());
  return *env;
}

model::TocItem flat_item(const TocNode& node) {
  model::TocItem item;
  item.title = node.title;
  item.uid = node.id;
  item.href = node.url;
  return item;
}

// Converted without recursion: a stack of (node, item) pairs whose
// children are still to be converted.
model::TocItem full_item(const TocNode& root) {
  model::TocItem out = flat_item(root);
  std::vector<std::pair<const TocNode*, model::TocItem*>> stack{{&root, &out}};
  while (!stack.empty()) {
    auto [node, item] = stack.back();
    stack.pop_back();
    item->children.reserve(node->children.size());
    for (const TocNode& child : node->children) item->children.push_back(flat_item(child));
    for (std::size_t i = 0; i < node->children.size(); ++i) stack.emplace_back(&node->children[i], &item->children[i]);
  }
  return out;
}

void report_error(docgen::Reporter& reporter, std::string text) {
  reporter.report(docgen::BuildEvent{docgen::event::Error{std::move(text)}});
}

void report_failure(docgen::Reporter& reporter, const support::Status& status) {
  if (!status.ok()) report_error(reporter, status.error().report());
}

}  // namespace

support::Result<std::string> resolve_output_dir(std::string_view manifest_dir, std::string_view output) {
  const std::string joined = platform::fs::absolute_path(manifest_dir, output);
  return platform::fs::absolute_path(joined);
}

void for_each_toc_script(const std::vector<TocNode>& nodes, const std::function<void(model::TocContext)>& fn) {
  // Which node each script shows, in the order the scripts come (none: the
  // packages); a later unit of a key takes the place of the earlier script.
  std::vector<const TocNode*> slots{nullptr};
  std::map<std::string_view, std::size_t, std::less<>> index{{kPackagesKey, 0}};
  std::vector<std::span<const TocNode>> stack;
  if (!nodes.empty()) stack.push_back(nodes);
  while (!stack.empty()) {
    std::span<const TocNode>& top = stack.back();
    const TocNode& node = top.front();
    top = top.subspan(1);
    if (top.empty()) stack.pop_back();
    if (node.kind == TocNodeKind::Unit) {
      auto [it, fresh] = index.try_emplace(node.title, slots.size());
      if (fresh) slots.push_back(&node);
      else slots[it->second] = &node;
    } else if (!node.children.empty()) {
      stack.push_back(node.children);
    }
  }

  for (const TocNode* node : slots) {
    if (node == nullptr) {
      model::TocContext packages{std::string(kPackagesKey), "toc/toc-packages.js", {}};
      for (const TocNode& top : nodes) packages.items.push_back(flat_item(top));
      fn(std::move(packages));
      continue;
    }
    model::TocContext unit{node->title, "toc/" + node->title + ".js", {}};
    unit.items.push_back(flat_item(*node));
    for (const TocNode& child : node->children) unit.items.push_back(full_item(child));
    fn(std::move(unit));
  }
}

std::vector<model::TocContext> toc_scripts(const std::vector<TocNode>& nodes) {
  std::vector<model::TocContext> scripts;
  for_each_toc_script(nodes, [&](model::TocContext context) { scripts.push_back(std::move(context)); });
  return scripts;
}

support::Result<std::string> render_toc_script(const model::TocContext& context) {
  return toc_env().render(kLearnTocTemplate, model::to_value(context));
}

std::string search_index_script(const std::vector<SearchItem>& items) {
  std::string out =
      "\nwindow.Lumenar = window.Lumenar || {};\nwindow.Lumenar.searchIndex = window.Lumenar.searchIndex || {\n  items:\n";
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += "{\"title\":";
    support::json::append_quoted(out, items[i].title);
    out += ",\"url\":";
    support::json::append_quoted(out, items[i].url);
    out += '}';
  }
  out += "]\n};";
  return out;
}

LearnRenderer::LearnRenderer(std::string output_dir)
    : static_files_{"css/learn.css", "js/index-learn.js"}, output_dir_(std::move(output_dir)) {}

support::Result<docgen::HtmlStat> LearnRenderer::render(const BuildContext& context) {
  const manifest::DocProject& project = context.project;
  docgen::Reporter& reporter = context.reporter;
  const docgen::FileSystem& fs = context.fs;
  const std::string& out = output_dir_;

  support::Result<jinja::Environment> env = load_template_env(context.sym_urls);
  if (!env.ok()) return std::move(env).error().context("Failed to initialize template engine.");
  const jinja::Environment& toc_environment = toc_env();

  const Clock::time_point start = Clock::now();
  reporter.report(docgen::BuildEvent{docgen::event::CompilingHtml{}});
  SUPPORT_TRY(fs.create_dir_all(out));

  model::Site site;
  site.title = project.title;
  site.url = "index.html";
  site.footer = model::FooterOptions{project.footer_class,
                                     manifest::substitute_manifest_placeholders(project, project.footer_html)};

  auto [sender, receiver] = support::channel::unbounded<TopicJob>();
  std::atomic<std::size_t> topics{0};

  if (context.canceled()) return errors::CanceledError{}.to_error();

  (void)fs.create_dir_all(join_path(out, "toc"));
  // The contents scripts and the search index, written on the calling
  // thread once every page is handed to the topic threads: they render
  // beside the pages instead of before them.
  // Every page reads them: a CHM project lists them with the theme's files.
  std::vector<std::string> toc_files;
  const auto write_toc_files = [&] {
    for_each_toc_script(context.toc.nodes, [&](model::TocContext script) {
      if (context.canceled()) return;
      std::string text;
      support::Result<std::string> rendered = toc_environment.render(kLearnTocTemplate, model::to_value(script));
      if (rendered.ok()) text = std::move(*rendered);
      else report_error(reporter, support::Error(rendered.error().message()).report());
      report_failure(reporter, fs.write(join_path(out, script.path), text));
      toc_files.push_back(script.path);
    });
    if (context.canceled()) return;
    report_failure(reporter, fs.write(join_path(out, kSearchIndexPath), search_index_script(context.search_items)));
    toc_files.emplace_back(kSearchIndexPath);
  };

  const std::string index_path = join_path(out, "index.html");
  const std::string static_dir = join_path(out, "static");
  for (const std::string& name : static_files_) {
    if (context.canceled()) return errors::CanceledError{}.to_error();
    const std::string target = join_path(static_dir, name);
    SUPPORT_TRY(fs.create_dir_all(target.substr(0, target.rfind('/'))));
    const std::optional<std::string_view> bytes = learn_asset(name);
    if (!bytes) support::panic("missing stored asset " + name);
    report_failure(reporter, fs.write(target, *bytes));
  }

  for (const ResourceFile& resource : context.resources) {
    if (context.canceled()) return errors::CanceledError{}.to_error();
    const std::string target = join_path(out, resource.target);
    const std::size_t slash = target.rfind('/');
    if (resource.target.empty() || slash == std::string::npos) {
      report_error(reporter, fmt::format("Expect parent dir for the resource path '{}'.", target));
      continue;
    }
    report_failure(reporter, fs.create_dir_all(target.substr(0, slash)));
    support::Result<uint64_t> copied = fs.copy(resource.source, target);
    if (!copied.ok()) report_error(reporter, copied.error().report());
  }

  report_failure(reporter, fs.write(join_path(out, "THIRD-PARTY-LICENSES.txt"), third_party_licenses()));

  std::unique_ptr<TopicDatabase> own = context.topics->snapshot();
  const std::uint16_t mask = page_option_mask(project);
  const jinja::Environment& page_env = *env;
  PageWriter writer(fs, reporter, topics, context.cancel, PageWriter::kDefaultMaxQueuedBytes,
                    PageWriter::fillers_for(context.jobs));
  std::vector<std::unique_ptr<LearnWorker>> workers;
  const MakeWorker make_worker = [&](unsigned, TopicReceiver rx) -> WorkerBody {
    workers.push_back(std::unique_ptr<LearnWorker>(new LearnWorker{
        std::move(rx), context.topics->snapshot(), context.sym_urls, mask, site, page_env, fs, reporter,
        context.cancel, topics, &writer}));
    LearnWorker* worker = workers.back().get();
    return [worker] { return worker->run(); };
  };
  support::Status rendered = run_topic_scope(
      std::move(sender), receiver, context.jobs, make_worker,
      [&](const TopicSender& tx) {
        produce_learn_topics(tx, *own, context.toc.nodes, out);
        write_toc_files();
      });
  // Every page handed over is written and reported before the build goes on.
  writer.finish();
  SUPPORT_TRY(std::move(rendered));
  // Every page may be rendered before a cancel comes, and queued pages are
  // then dropped: the site is not whole, so the build is not a success.
  if (writer.dropped_for_cancel()) return errors::CanceledError{}.to_error();

  docgen::HtmlStat stat;
  stat.index_path = index_path;
  stat.elapsed = std::chrono::duration_cast<docgen::Duration>(Clock::now() - start);
  for (const std::string& name : static_files_) stat.files.push_back("static/" + name);
  for (const ResourceFile& resource : context.resources) stat.files.push_back(resource.target);
  for (std::string& name : toc_files) stat.files.push_back(std::move(name));
  reporter.report(docgen::BuildEvent{docgen::event::HtmlCreated{index_path, stat.elapsed, topics.load()}});
  return stat;
}

}  // namespace lumenar::render
