/*
 * Builds the Learn site in one output folder: theme files, resources and licences first, then the
 * topic pages on worker threads while the calling thread queues the jobs and writes the contents
 * scripts and search index. A failed setup step ends the render with an error, while a file that
 * can't be written is reported as an event and the build goes on. The site data, template
 * environment, topic counter and page writer are locals of `render` that the workers refer to, so
 * they must outlive the topic scope. The writer is finished before the topic count is read and the
 * statistics are made.
 */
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
#include "lumenar/model/page.h"
#include "lumenar/render/learn_assets.h"
#include "lumenar/render/learn_env.h"
#include "lumenar/render/learn_worker.h"
#include "lumenar/render/topic_threads.h"
#include "platform/fs/file_ops.h"
#include "support/error/panic.h"
#include "support/json/write.h"

namespace lumenar::render {

namespace {

namespace jinja = support::jinja;
using Clock = std::chrono::steady_clock;

// `toc_script_path` spells this key out in its file name, so the two must change together.
constexpr std::string_view kPackagesKey = "toc-packages";

// What a script shows of one node: its id, title, address (none or
// empty: left out) and the nodes it lists.
struct TocFields {
  const std::string* uid;
  std::string_view title;
  const std::string* href;
  std::span<const TocNode> children;
};

// Everything in the result points into `node`; it is good only while the tree is alive and
// unchanged.
TocFields fields_of(const TocNode& node) {
  return {&node.id, node.title, node.url ? &*node.url : nullptr, node.children};
}

// Lines end in CR LF; every text is a JavaScript string literal.
void write_js(std::string& out, const std::string* text) {
  if (text == nullptr) out += "\"\"";
  else support::json::append_quoted(out, *text);
}

// One item's fields, each on a line of its own; its own items follow as a
// list inside it (all below it, depth first) when `with_children`.
// Written with an explicit stack.
void write_toc_item(std::string& out, const TocNode& root, bool with_children) {
  struct Frame {
    std::span<const TocNode> items;
    std::size_t next;
  };
  std::vector<Frame> stack;
  const TocNode* item = &root;
  // Each turn writes at most one item, then steps to a next sibling or closes a finished list. For
  // a root holding A and B, with C inside A, the order is root, A, C, B.
  while (true) {
    if (item != nullptr) {
      const TocFields f = fields_of(*item);
      out += "{\r\nid: ";
      write_js(out, f.uid);
      out += ",\r\ntitle: ";
      support::json::append_quoted(out, f.title);
      out += ",\r\n";
      if (f.href && !f.href->empty()) {
        out += "href: ";
        write_js(out, f.href);
        out += ",\r\n";
      }
      item = nullptr;
      if (with_children && !f.children.empty()) {
        // The item's brace stays open here; it is closed together with the list, once the last
        // child is written.
        out += "children: [";
        stack.push_back({f.children, 0});
      } else {
        out += '}';
      }
    }
    // Without `with_children` nothing is ever pushed, so the function returns here right after the
    // root.
    if (stack.empty()) return;
    Frame& top = stack.back();
    if (top.next < top.items.size()) {
      if (top.next > 0) out += ',';
      // The index moves on before the child is entered, so the list resumes at the next sibling.
      // `item` points into the tree, not the stack, so a push that moves the frames leaves it
      // valid.
      item = &top.items[top.next++];
      continue;
    }
    // The list is done, and so is the item that holds it.
    out += "],\r\n}";
    stack.pop_back();
  }
}

// The `|| {}` parts keep what an earlier script has set up, so the contents scripts can load in
// any order.
void write_toc_head(std::string& out, std::string_view key) {
  out += "window.Lumenar = window.Lumenar || {};\r\nwindow.Lumenar.toc = window.Lumenar.toc || {};\r\n";
  out += "window.Lumenar.toc[";
  support::json::append_quoted(out, key);
  out += "] = ";
}

void report_error(docgen::Reporter& reporter, std::string text) {
  reporter.report(docgen::BuildEvent{docgen::event::Error{std::move(text)}});
}

// Turns a failed step into an Error event and lets the caller go on; an ok status does nothing.
void report_failure(docgen::Reporter& reporter, const support::Status& status) {
  if (!status.ok()) report_error(reporter, status.error().report());
}

}  // namespace

support::Result<std::string> resolve_output_dir(std::string_view manifest_dir, std::string_view output) {
  const std::string joined = platform::fs::absolute_path(manifest_dir, output);
  return platform::fs::absolute_path(joined);
}

// Slot 0 stands for the packages' script, and its key is in the index from the start: a unit with
// that very title takes slot 0 instead of adding a second script for the same path.
std::vector<const TocNode*> toc_script_units(const std::vector<TocNode>& nodes) {
  std::vector<const TocNode*> slots{nullptr};
  std::map<std::string_view, std::size_t, std::less<>> index{{kPackagesKey, 0}};
  std::vector<std::span<const TocNode>> stack;
  if (!nodes.empty()) stack.push_back(nodes);
  while (!stack.empty()) {
    std::span<const TocNode>& top = stack.back();
    // `node` refers into the tree, so it survives the pop below. Used-up spans are removed before
    // children are pushed, so no empty span is left on the stack and `front()` always has an
    // element.
    const TocNode& node = top.front();
    top = top.subspan(1);
    if (top.empty()) stack.pop_back();
    // A unit is not entered: what lies below it goes into its own script, and units nested in it
    // get none.
    if (node.kind == TocNodeKind::Unit) {
      // Units titled A, B, A give the slots null, second A, B: the later A replaces the first but
      // keeps its position.
      auto [it, fresh] = index.try_emplace(node.title, slots.size());
      if (fresh) slots.push_back(&node);
      else slots[it->second] = &node;
    } else if (!node.children.empty()) {
      stack.push_back(node.children);
    }
  }
  return slots;
}

// `LearnWorker::render_page` forms the same "toc/<key>.js" path from a page's contents key, so
// both patterns must stay alike.
std::string toc_script_path(const TocNode* unit) {
  return unit == nullptr ? "toc/toc-packages.js" : "toc/" + unit->title + ".js";
}

std::string toc_script_text(const std::vector<TocNode>& nodes, const TocNode* unit) {
  std::string out;
  write_toc_head(out, unit == nullptr ? kPackagesKey : std::string_view(unit->title));
  out += '[';
  if (unit == nullptr) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (i > 0) out += ',';
      write_toc_item(out, nodes[i], false);
    }
  } else {
    // The unit comes without its children because they follow it in the same flat array: a unit U
    // holding X and Y gives [U, X, Y], with the subtrees of X and Y inside them. U is always
    // first, so each child can write its comma unconditionally.
    write_toc_item(out, *unit, false);
    for (const TocNode& child : unit->children) {
      out += ',';
      write_toc_item(out, child, true);
    }
  }
  out += "];";
  return out;
}

// An index already set on the page is kept, since the new object stands after `||`. With no items
// the script is still whole and holds an empty array.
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

// Each name here must have a stored asset under the same name, or `render` panics.
LearnRenderer::LearnRenderer(std::string output_dir)
    : static_files_{"css/learn.css", "js/index-learn.js"}, output_dir_(std::move(output_dir)) {}

support::Result<docgen::HtmlStat> LearnRenderer::render(const BuildContext& context) {
  const manifest::DocProject& project = context.project;
  docgen::Reporter& reporter = context.reporter;
  const docgen::FileSystem& fs = context.fs;
  const std::string& out = output_dir_;

  // Loaded before the clock starts and before anything is created, so a broken template leaves the
  // output folder untouched.
  support::Result<jinja::Environment> env = load_template_env(context.sym_urls);
  if (!env.ok()) return std::move(env).error().context("Failed to initialize template engine.");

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
  // Returns quietly on cancellation, leaving `toc_files` with just the scripts handled so far.
  const auto write_toc_files = [&] {
    // Written from the tree as it is: no copy of it per script.
    for (const TocNode* unit : toc_script_units(context.toc.nodes)) {
      if (context.canceled()) return;
      const std::string path = toc_script_path(unit);
      report_failure(reporter, fs.write(join_path(out, path), toc_script_text(context.toc.nodes, unit)));
      toc_files.push_back(path);
    }
    if (context.canceled()) return;
    report_failure(reporter, fs.write(join_path(out, kSearchIndexPath), search_index_script(context.search_items)));
    toc_files.emplace_back(kSearchIndexPath);
  };

  const std::string index_path = join_path(out, "index.html");
  const std::string static_dir = join_path(out, "static");
  for (const std::string& name : static_files_) {
    if (context.canceled()) return errors::CanceledError{}.to_error();
    const std::string target = join_path(static_dir, name);
    // The name has a folder part, such as "css" in "css/learn.css", which must exist before the
    // file is written.
    SUPPORT_TRY(fs.create_dir_all(target.substr(0, target.rfind('/'))));
    const std::optional<std::string_view> bytes = learn_asset(name);
    // The names are fixed in the constructor, so a missing asset is a fault in the program, not in
    // the project.
    if (!bytes) support::panic("missing stored asset " + name);
    report_failure(reporter, fs.write(target, *bytes));
  }

  for (const ResourceFile& resource : context.resources) {
    if (context.canceled()) return errors::CanceledError{}.to_error();
    const std::string target = join_path(out, resource.target);
    const std::size_t slash = target.rfind('/');
    // Such a resource is reported and skipped; the ones after it are still copied.
    if (resource.target.empty() || slash == std::string::npos) {
      report_error(reporter, fmt::format("Expect parent dir for the resource path '{}'.", target));
      continue;
    }
    report_failure(reporter, fs.create_dir_all(target.substr(0, slash)));
    support::Result<uint64_t> copied = fs.copy(resource.source, target);
    if (!copied.ok()) report_error(reporter, copied.error().report());
  }

  report_failure(reporter, fs.write(join_path(out, "THIRD-PARTY-LICENSES.txt"), third_party_licenses()));

  // The producer reads its own snapshot, as each worker does, so no two threads use the same
  // `TopicDatabase` object.
  std::unique_ptr<TopicDatabase> own = context.topics->snapshot();
  const std::uint16_t mask = page_option_mask(project);
  const jinja::Environment& page_env = *env;
  // Declared before `workers`, so it outlives the pointers they hold to it.
  PageWriter writer(fs, reporter, topics, context.cancel, PageWriter::kDefaultMaxQueuedBytes,
                    PageWriter::fillers_for(context.jobs));
  std::vector<std::unique_ptr<LearnWorker>> workers;
  const MakeWorker make_worker = [&](unsigned, TopicReceiver rx) -> WorkerBody {
    // Held by pointer so that a worker's address stays fixed when the vector grows; the returned
    // body captures that address. The push takes no lock, so `make_worker` has to be called by one
    // thread at a time.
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
  // Checked only after `finish()`, so the pages already handed over are settled even when the
  // scope has failed.
  SUPPORT_TRY(std::move(rendered));
  // Every page may be rendered before a cancel comes, and queued pages are
  // then dropped: the site is not whole, so the build is not a success.
  if (writer.dropped_for_cancel()) return errors::CanceledError{}.to_error();

  docgen::HtmlStat stat;
  stat.index_path = index_path;
  stat.elapsed = std::chrono::duration_cast<docgen::Duration>(Clock::now() - start);
  // These paths are relative to the output folder, as in "static/css/learn.css", while
  // `index_path` includes the folder.
  for (const std::string& name : static_files_) stat.files.push_back("static/" + name);
  for (const ResourceFile& resource : context.resources) stat.files.push_back(resource.target);
  for (std::string& name : toc_files) stat.files.push_back(std::move(name));
  reporter.report(docgen::BuildEvent{docgen::event::HtmlCreated{index_path, stat.elapsed, topics.load()}});
  return stat;
}

}  // namespace lumenar::render
