/*
 * Writes the contents data, navigation page, entry page, theme files and resources on the calling
 * thread, then the topic pages on worker threads. The constructor compiles the templates into
 * `registry_`, which `render` and the workers then use. A failed step in `render` itself ends the
 * build with an error, whereas a single page's failure is only an event from its worker. The
 * header, footer, registry and topic counter are set up once and handed to each worker.
 */
#include "lumenar/render/legacy_site.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <utility>

#include <fmt/core.h>

#include "lumenar/docgen/build_event.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/manifest/load.h"
#include "lumenar/render/legacy_assets.h"
#include "lumenar/render/legacy_topics.h"
#include "lumenar/render/template_helpers.h"
#include "lumenar/render/topic_threads.h"
#include "support/error/panic.h"
#include "support/json/value.h"

namespace lumenar::render {

namespace {

namespace hb = support::handlebars;
namespace json = support::json;
using Clock = std::chrono::steady_clock;

// The text calls itself as a partial for `children`, so it must be registered as "tocData". Title
// and url stand in double braces, whose HTML escaping covers quotes; the id stands in triple
// braces and depends on `js_safe` for that.
constexpr std::string_view kTocDataTemplate =
    "[{{#each this}}{\"title\":\"{{title}}\",\"key\":\"{{{id}}}\"{{#if url}},\"href\":\"{{url}}\"{{/if}}"
    "{{#if children}},\"children\":{{>tocData children}}{{/if}}}{{#unless @last}},{{/unless}}{{/each}}]\r\n";

// Inside a JavaScript string literal a backslash or a line break would end
// or bend the literal: they are written as escapes. An id is written
// without HTML escaping, so its quote is escaped here too.
std::string js_safe(std::string_view text, bool quote) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // With `quote` set, x"<y comes out as x\"\x3Cy; without it both characters pass unchanged and
    // are left to the template's escaping.
    const char c = text[i];
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (quote && c == '"') out += "\\\"";
    else if (quote && c == '<') out += "\\x3C";
    else if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
      // U+2028 and U+2029, bytes E2 80 A8 and E2 80 A9 in UTF-8, end a line in older JavaScript
      // engines, even inside a string. The size check above keeps a cut-off sequence from being
      // read past the end, and the skip of two leaves the third step to the loop.
      out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The nodes as template data.
json::Value toc_value(const std::vector<TocNode>& nodes) {
  return toc_tree_value(nodes, [](const TocNode& node) {
    json::Object o;
    o.set("title", json::Value(js_safe(node.title, false)));
    o.set("id", json::Value(js_safe(node.id, true)));
    // Without a url the key is left out, so the template's `{{#if url}}` drops `href` for that
    // node.
    if (node.url) o.set("url", json::Value(js_safe(*node.url, false)));
    return o;
  });
}

}  // namespace

std::string_view legacy_toc_data_template() { return kTocDataTemplate; }

// A node is tried before its children, and its children before its next sibling. If P has no url
// but holds Q with "q.html", Q wins over a sibling of P. A url that is set but empty also ends the
// search.
std::string first_topic_url(const std::vector<TocNode>& nodes) {
  std::vector<std::span<const TocNode>> stack;
  if (!nodes.empty()) stack.push_back(nodes);
  while (!stack.empty()) {
    std::span<const TocNode>& top = stack.back();
    const TocNode& node = top.front();
    top = top.subspan(1);
    // The used-up span goes before any children are pushed, so `front()` never meets an empty
    // span; `node` lives in the tree and stays valid.
    if (top.empty()) stack.pop_back();
    if (node.url) return *node.url;
    if (!node.children.empty()) stack.push_back(node.children);
  }
  return {};
}

support::Result<std::string> legacy_toc_script(const hb::Registry& registry, const std::vector<TocNode>& nodes) {
  std::string out;
  out.reserve(4096);
  out += "var tocData = ";
  // The array is appended behind the prefix already in `out`; if rendering fails, the partial text
  // is discarded with it.
  SUPPORT_TRY(registry.render_to("tocData", toc_value(nodes), out));
  return out;
}

LegacyRenderer::LegacyRenderer(std::string output_dir) : output_dir_(std::move(output_dir)) {
  register_template_helpers(registry_);
  using Named = std::pair<std::string_view, std::string_view>;
  for (const auto& [name, text] : {Named{"index.html", legacy_index_template()},
                                   Named{kHeaderScriptTemplate, legacy_header_script_template()},
                                   Named{"tocData", kTocDataTemplate}}) {
    const support::Status compiled = registry_.register_template(std::string(name), text);
    // The templates are built into the program, so one that doesn't compile is a panic rather than
    // a build error.
    if (!compiled.ok()) support::panic(compiled.error().message());
  }
  static_files_.reserve(kLegacyAssetCount);
  // The names are views into the static asset table, so they need no copies.
  for (const LegacyAssetEntry& e : kLegacyAssets) static_files_.push_back(e.name);
}

support::Result<docgen::HtmlStat> LegacyRenderer::render(const BuildContext& context) {
  const manifest::DocProject& project = context.project;
  docgen::Reporter& reporter = context.reporter;
  const docgen::FileSystem& fs = context.fs;
  const std::string& out = output_dir_;

  const Clock::time_point start = Clock::now();
  reporter.report(docgen::BuildEvent{docgen::event::CompilingHtml{}});
  SUPPORT_TRY(fs.create_dir_all(out));
  // The project's placeholders are filled once for all pages; the topic title differs per page and
  // is filled in by the worker.
  const std::string header = manifest::substitute_manifest_placeholders(project, project.header_html);
  const std::string footer = manifest::substitute_manifest_placeholders(project, project.footer_html);
  auto [sender, receiver] = support::channel::unbounded<TopicJob>();
  if (context.canceled()) return errors::CanceledError{}.to_error();
  std::atomic<std::size_t> topics{0};

  auto toc_js = legacy_toc_script(registry_, context.toc.nodes);
  if (!toc_js.ok()) return std::move(toc_js).error();
  SUPPORT_TRY(fs.write(join_path(out, "toc.js"), *toc_js));

  // Empty when no node has a url; the entry page is rendered with the empty value all the same.
  const std::string default_topic = first_topic_url(context.toc.nodes);
  SUPPORT_TRY(fs.write(join_path(out, "toc.html"), legacy_toc_page()));
  json::Object index_data;
  index_data.set("title", json::Value(project.title));
  index_data.set("defaultTopic", json::Value(default_topic));
  auto index_html = registry_.render("index.html", json::Value(std::move(index_data)));
  if (!index_html.ok()) return std::move(index_html).error();
  const std::string index_path = join_path(out, "index.html");
  SUPPORT_TRY(fs.write(index_path, *index_html));

  const std::string assets_dir = join_path(out, "themes/legacy");
  for (std::string_view name : static_files_) {
    if (context.canceled()) return errors::CanceledError{}.to_error();
    const std::string target = join_path(assets_dir, name);
    SUPPORT_TRY(fs.create_dir_all(target.substr(0, target.rfind('/'))));
    const std::optional<std::string_view> bytes = legacy_asset(name);
    // The names come from `kLegacyAssets`, the same table `legacy_asset` searches, so a miss is
    // treated as a program error.
    if (!bytes) support::panic(fmt::format("missing stored asset {}", name));
    SUPPORT_TRY(fs.write(target, *bytes));
  }

  for (const ResourceFile& resource : context.resources) {
    if (context.canceled()) return errors::CanceledError{}.to_error();
    const std::string target = join_path(out, resource.target);
    const std::size_t slash = target.rfind('/');
    // Unlike in the Learn site, a bad resource path or a failed copy stops the whole build here.
    if (resource.target.empty() || slash == std::string::npos) {
      return support::Error(fmt::format("Expect parent dir for the resource path '{}'.", target));
    }
    SUPPORT_TRY(fs.create_dir_all(target.substr(0, slash)));
    support::Result<uint64_t> copied = fs.copy(resource.source, target);
    if (!copied.ok()) return std::move(copied).error();
  }

  std::unique_ptr<TopicDatabase> own = context.topics->snapshot();
  const std::uint16_t mask = page_option_mask(project);
  std::vector<std::unique_ptr<LegacyWorker>> workers;
  const MakeWorker make_worker = [&](unsigned, TopicReceiver rx) -> WorkerBody {
    // The body captures the worker's raw address, which the `unique_ptr` keeps fixed while the
    // vector grows.
    workers.push_back(std::unique_ptr<LegacyWorker>(
        new LegacyWorker{std::move(rx), context.topics->snapshot(), context.sym_urls, context.engine, mask, header,
                         footer, registry_, fs, reporter, context.cancel, topics}));
    LegacyWorker* worker = workers.back().get();
    return [worker] { return worker->run(); };
  };
  // The workers write their pages themselves, so there is no writer to finish before `topics` is
  // read for the final event.
  SUPPORT_TRY(run_topic_scope(
      std::move(sender), receiver, context.jobs, make_worker,
      [&](const TopicSender& tx) { produce_legacy_topics(tx, *own, context.toc.nodes, out); }));

  docgen::HtmlStat stat;
  stat.index_path = index_path;
  stat.elapsed = std::chrono::duration_cast<docgen::Duration>(Clock::now() - start);
  for (std::string_view name : static_files_) stat.files.push_back(join_path("themes/legacy", name));
  for (const ResourceFile& resource : context.resources) stat.files.push_back(resource.target);
  reporter.report(docgen::BuildEvent{docgen::event::HtmlCreated{index_path, stat.elapsed, topics.load()}});
  return stat;
}

}  // namespace lumenar::render
