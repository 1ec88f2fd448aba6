#include "lumenar/render/chm.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <deque>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "lumenar/docgen/build_event.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/render/legacy_site.h"
#include "lumenar/render/template_helpers.h"
#include "lumenar/render/topic_threads.h"
#include "platform/fs/file_ops.h"
#include "platform/process/environment.h"
#include "platform/process/open_path.h"
#include "platform/process/spawn.h"
#include "platform/registry/registry.h"
#include "support/error/panic.h"
#include "support/json/value.h"
#include "support/log/log.h"
#include "support/utf8/utf8.h"
#include "support/winpath/winpath.h"

namespace lumenar::render {

namespace {

namespace hb = support::handlebars;
namespace json = support::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kChmLog = "lumenar::render::chm";
constexpr std::string_view kCompilerHelp = "https://learn.microsoft.com/en-us/previous-versions/windows/desktop/htmlhelp/microsoft-html-help-downloads";

// Values reach both files already in the form each file needs (plain text
// in the project file, the four HTML escapes in the contents file), so the
// templates insert them unescaped.
constexpr std::string_view kProjectTemplate =
    "[OPTIONS]\r\n"
    "Auto Index=Yes\r\n"
    "Binary Index=Yes\r\n"
    "Binary TOC=No\r\n"
    "Compatibility=1.1 or later\r\n"
    "Compiled File={{{compiledFile}}}\r\n"
    "Contents File={{{contentsFile}}}\r\n"
    "Create CHI file=No\r\n"
    "Default Font={{{defaultFont}}}\r\n"
    "Default Topic={{{defaultTopic}}}\r\n"
    "Default Window=Main\r\n"
    "Display compile notes=No\r\n"
    "Display compile progress=Yes\r\n"
    "Error log file=\r\n"
    "Full text search stop list file=\r\n"
    "Full-text search=Yes\r\n"
    "Index File={{{indexFile}}}\r\n"
    "Language={{{language}}}\r\n"
    "Title={{{title}}}\r\n"
    "\r\n"
    "[WINDOWS]\r\n"
    "Main=\"{{{windowTitle}}}\",\"{{{contentsFile}}}\",\"{{{indexFile}}}\",\"{{{defaultTopic}}}\",,,,,\"0x42520\",0x61520,"
    "400,0x386e,[100,100,1124,868],,,,,,,0\r\n"
    "\r\n"
    "[Files]\r\n"
    "{{#each files}}\r\n"
    "{{{this}}}\r\n"
    "{{/each}}\r\n"
    "\r\n"
    "[INFOTYPES]\r\n";

constexpr std::string_view kContentsTemplate =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\r\n"
    "<HTML>\r\n"
    "<HEAD>\r\n"
    "<meta name=\"GENERATOR\" content=\"Microsoft&reg; HTML Help Workshop 4.1\">\r\n"
    "<!-- Sitemap 1.0 -->\r\n"
    "</HEAD>\r\n"
    "<BODY>\r\n"
    "    <OBJECT type=\"text/site properties\">\r\n"
    "      <param name=\"Window Styles\" value=\"0x800227\">\r\n"
    "    </OBJECT>\r\n"
    "    <UL>\r\n"
    "      {{~#each nodes}}\r\n"
    "      {{> toc}}\r\n"
    "      {{~/each}}\r\n"
    "    </UL>\r\n"
    "</BODY>\r\n"
    "</HTML>\r\n";

constexpr std::string_view kTocTemplate =
    "<LI> <OBJECT type=\"text/sitemap\">\r\n"
    "    <param name=\"Name\" value=\"{{{title}}}\">\r\n"
    "    {{#if url}}\r\n"
    "    <param name=\"Local\" value=\"{{{url}}}\">\r\n"
    "    {{/if}}\r\n"
    "    </OBJECT>\r\n"
    "{{#if children}}\r\n"
    "    <UL>\r\n"
    "        {{#each children}}\r\n"
    "        {{> toc}}\r\n"
    "        {{/each}}\r\n"
    "    </UL>\r\n"
    "{{/if}}";

// One line of the project file: line breaks become blanks.
std::string plain(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

std::string contents_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

support::Error not_utf8_error(std::string_view what, std::string_view path) {
  return support::Error(fmt::format("The {} {} is not valid UTF-8 and cannot be written into the CHM project",
                                    what, support::utf8::to_valid_lossy(path)));
}

// The nodes as the contents file's data.
json::Value contents_value(const std::vector<TocNode>& nodes) {
  return toc_tree_value(nodes, [](const TocNode& node) {
    json::Object o;
    o.set("title", json::Value(contents_escape(node.title)));
    if (node.url) o.set("url", json::Value(contents_escape(*node.url)));
    return o;
  });
}

// The file name of `output` with the extension `ext` in place of its own.
std::string with_extension(std::string_view output, std::string_view ext) {
  std::string name(support::winpath::file_name(output));
  const std::string_view stem = support::winpath::file_stem(name);
  if (!support::winpath::extension(name).empty()) name = std::string(stem);
  return name + "." + std::string(ext);
}

constexpr std::size_t kKeptCompilerText = 16 * 1024;
constexpr std::size_t kMaxCompilerLine = 64 * 1024;
// The lines of its output a failed compile shows: its reason is usually the
// last thing it printed.
constexpr std::size_t kLastCompilerLines = 10;
constexpr std::size_t kLastCompilerLineBytes = 500;

// Where the compiler's output lines go. The help compiler prints a line per
// file it compiles; chmcmd, run verbose, prints a note per file it reads
// and many more (anchors found, links it cannot follow): those notes go to
// the trace log, its warnings and errors are kept for a failure, and the
// rest are the Message events, so that each event is a step of progress.
struct CompilerOutput {
  docgen::Reporter& reporter;
  bool chmcmd = false;
  std::string diagnostics;  // chmcmd's warnings and errors, the first 16 KiB
  std::deque<std::string> last;  // its last lines, each cut short

  void line(std::string text) {
    last.push_back(text.substr(0, kLastCompilerLineBytes));
    if (last.size() > kLastCompilerLines) last.pop_front();
    if (chmcmd && !text.starts_with("Note: Scanning file ")) {
      const bool note = text.starts_with("Note: ");
      if (note || text.starts_with("Warning: ") || text.starts_with("Error: ")) {
        support::log::trace(kChmLog, "chmcmd: {}", text);
        if (!note && diagnostics.size() < kKeptCompilerText) {
          if (!diagnostics.empty()) diagnostics += '\n';
          diagnostics += text;
        }
        return;
      }
    }
    reporter.report(docgen::BuildEvent{docgen::event::Message{std::move(text)}});
  }
};

// The compiler's output line by line (a line ends at a line feed; one
// without an end for 64 KiB is cut there); ends at the end of the output
// or the first read or decoding error. While the cancellation flag is set
// the compiler's process group is interrupted, again every half second: an
// interrupt that lands while a shell starts a program can be lost.
void read_compiler_output(platform::process::OutputPipe& pipe, const platform::process::Child& child,
                          CompilerOutput& out, const std::shared_ptr<const std::atomic<bool>>& cancel) {
  char buffer[8192];
  std::string line;
  std::optional<Clock::time_point> last_interrupt;
  auto interrupt_if_canceled = [&] {
    if (!cancel || !cancel->load(std::memory_order_relaxed)) return;
    const Clock::time_point now = Clock::now();
    if (last_interrupt && now - *last_interrupt < std::chrono::milliseconds(500)) return;
    last_interrupt = now;
    (void)platform::process::signal_group(child, SIGINT);
  };
  bool bad = false;
  auto deliver = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!support::utf8::is_valid(line)) {
      bad = true;
      return;
    }
    out.line(std::move(line));
    line.clear();
  };
  while (!bad) {
    auto chunk = pipe.read(buffer, sizeof buffer, 100);
    if (!chunk.ok()) break;
    if (chunk->state == platform::process::OutputPipe::ReadState::End) break;
    if (chunk->state == platform::process::OutputPipe::ReadState::Data) {
      for (std::size_t i = 0; i < chunk->size && !bad; ++i) {
        if (buffer[i] == '\n') {
          deliver();
        } else {
          line += buffer[i];
          if (line.size() >= kMaxCompilerLine) deliver();
        }
      }
    }
    interrupt_if_canceled();
  }
  if (!bad && !line.empty()) deliver();
  pipe.close();
}

// The compiler's standard error, its first 16 KiB kept (what it says
// first says most), line ends trimmed at the end; invalid UTF-8 replaced.
std::string read_compiler_errors(platform::process::OutputPipe& pipe) {
  constexpr std::size_t kKeep = kKeptCompilerText;
  char buffer[4096];
  std::string text;
  while (true) {
    auto chunk = pipe.read(buffer, sizeof buffer, 1000);
    if (!chunk.ok() || chunk->state == platform::process::OutputPipe::ReadState::End) break;
    if (chunk->state == platform::process::OutputPipe::ReadState::Data && text.size() < kKeep)
      text.append(buffer, std::min(chunk->size, kKeep - text.size()));
  }
  pipe.close();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return support::utf8::to_valid_lossy(text);
}

}  // namespace

support::Result<ChmCompiler> locate_chm_compiler() {
  if (auto tool = platform::process::env_var(kHhcToolVariable); tool.ok()) return ChmCompiler{*tool, false};
  auto key = platform::registry::system_registry().open(platform::registry::Root::CurrentUser,
                                                        "Software\\Microsoft\\HTML Help Workshop");
  std::optional<support::Error> registry_error;
  if (key.ok()) {
    auto dir = key->string_value("InstallDir");
    if (dir.ok()) return ChmCompiler{support::winpath::join(*dir, "hhc.exe"), false};
    registry_error = dir.error().to_error();
  } else {
    registry_error = key.error().to_error();
  }
  if (auto path = platform::process::env_var("PATH"); path.ok()) {
    if (auto chmcmd = platform::process::find_on_path("chmcmd", *path)) return ChmCompiler{*chmcmd, true};
  }
  return support::Error::with_cause(
      fmt::format("CHM Compiler (hhc.exe) not found.\n\nHTML Help Workshop is required to build CHM output. See:\n{}",
                  kCompilerHelp),
      *registry_error);
}

std::vector<std::pair<std::string_view, std::string_view>> chm_templates() {
  return {{"hhp", kProjectTemplate}, {"hhc", kContentsTemplate}, {"toc", kTocTemplate}};
}

ChmBuilder::ChmBuilder(std::string output_file, std::string html_dir)
    : output_file_(std::move(output_file)), html_dir_(std::move(html_dir)) {
  register_template_helpers(registry_);
  for (const auto& [name, text] : chm_templates()) {
    const support::Status compiled = registry_.register_template(std::string(name), text);
    if (!compiled.ok()) support::panic(compiled.error().message());
  }
}

std::string ChmBuilder::project_file() const { return join_path(html_dir_, with_extension(output_file_, "hhp")); }

std::string ChmBuilder::compile_file() const {
  const std::string_view name = support::winpath::file_name(output_file_);
  const std::string_view ext = support::winpath::extension(name);
  std::string out(output_file_.substr(0, output_file_.size() - ext.size()));
  if (!ext.empty() && out.back() == '.') out.pop_back();
  out += ".tmp";
  if (!ext.empty()) {
    out += '.';
    out += ext;
  }
  return out;
}
std::string ChmBuilder::contents_file() const { return join_path(html_dir_, with_extension(output_file_, "hhc")); }

support::Result<std::string> ChmBuilder::project_text(const std::vector<std::string>& files,
                                                      const BuildContext& context) const {
  if (!support::utf8::is_valid(output_file_)) return not_utf8_error("output file", output_file_);
  const std::string default_topic = first_topic_url(context.toc.nodes);
  if (default_topic.empty()) {
    return support::Error(
        "The table of contents has no page to open first: a CHM file needs a default topic");
  }
  json::Object data;
  data.set("title", json::Value(plain(context.project.title)));
  std::string window_title = plain(context.project.title);
  for (char& c : window_title)
    if (c == '"') c = '\'';
  data.set("windowTitle", json::Value(std::move(window_title)));
  data.set("compiledFile", json::Value(plain(compile_file())));
  data.set("contentsFile", json::Value(plain(with_extension(output_file_, "hhc"))));
  data.set("defaultTopic", json::Value(plain(default_topic)));
  data.set("defaultFont", json::Value("Segoe UI,9,0"));
  data.set("language", json::Value(fmt::format("0x{:X}", 1033)));
  // The site's files, then each page of the contents not listed yet: the
  // free compiler takes only listed files (and what their pages link to).
  json::Array list;
  std::set<std::string, std::less<>> listed;
  auto add = [&](const std::string& f) -> support::Status {
    if (!support::utf8::is_valid(f)) return not_utf8_error("file", f);
    if (listed.insert(f).second) list.push_back(json::Value(plain(f)));
    return {};
  };
  for (const std::string& f : files) SUPPORT_TRY(add(f));
  std::vector<std::span<const TocNode>> stack;
  if (!context.toc.nodes.empty()) stack.push_back(context.toc.nodes);
  while (!stack.empty()) {
    std::span<const TocNode>& top = stack.back();
    const TocNode& node = top.front();
    top = top.subspan(1);
    if (top.empty()) stack.pop_back();
    if (node.url) SUPPORT_TRY(add(*node.url));
    if (!node.children.empty()) stack.push_back(node.children);
  }
  data.set("files", json::Value(std::move(list)));
  return registry_.render("hhp", json::Value(std::move(data)));
}

support::Result<std::string> ChmBuilder::contents_text(const BuildContext& context) const {
  json::Object data;
  data.set("title", json::Value(contents_escape(context.toc.title)));
  data.set("nodes", contents_value(context.toc.nodes));
  return registry_.render("hhc", json::Value(std::move(data)));
}

support::Result<docgen::ChmStat> ChmBuilder::build_chm(const std::vector<std::string>& files,
                                                       const BuildContext& context) const {
  if (context.canceled()) return errors::CanceledError{}.to_error();
  const Clock::time_point start = Clock::now();
  docgen::Reporter& reporter = context.reporter;
  reporter.report(docgen::BuildEvent{docgen::event::CompilingChm{}});
  if (auto parent = support::winpath::parent(output_file_); parent && !parent->empty()) {
    SUPPORT_TRY(context.fs.create_dir_all(*parent));
  }
  const std::string project_path = project_file();
  const std::string contents_path = contents_file();

  auto project = project_text(files, context);
  if (!project.ok()) return std::move(project).error();
  SUPPORT_TRY(context.fs.write(project_path, *project));
  reporter.report(docgen::BuildEvent{docgen::event::ChmProjectFileCreated{project_path}});
  auto contents = contents_text(context);
  if (!contents.ok()) return std::move(contents).error();
  SUPPORT_TRY(context.fs.write(contents_path, *contents));
  reporter.report(docgen::BuildEvent{docgen::event::ChmContentsFileCreated{contents_path}});

  auto compiler = locate_chm_compiler();
  if (!compiler.ok()) return std::move(compiler).error();
  support::log::debug(kChmLog, "hhc.exe: {}", compiler->path);
  if (compiler->path.empty() || !platform::fs::metadata(compiler->path).ok()) {
    return support::Error(fmt::format("Failed to locate the CHM compiler: '{}'", compiler->path));
  }
  if (context.dry_run) {
    const auto elapsed = std::chrono::duration_cast<docgen::Duration>(Clock::now() - start);
    reporter.report(
        docgen::BuildEvent{docgen::event::ChmCreated{compiler->path, project_path, output_file_, elapsed, 0}});
    return docgen::ChmStat{output_file_, 0, elapsed};
  }

  // The compiler writes a temporary file, renamed over the output only once
  // it succeeded: a failed or cancelled compile leaves the last good file.
  const std::string partial = compile_file();
  ::unlink(partial.c_str());
  auto remove_partial = [&] { ::unlink(partial.c_str()); };

  std::vector<std::string> args{compiler->path, project_path};
  // One line per page it reads, which moves the progress bar along.
  if (compiler->chmcmd) args = {compiler->path, "--verbosity", "5", project_path};
  platform::process::Command command{compiler->path, std::move(args), std::nullopt, {}};
  // Its standard error (a banner, its complaints) would land in the middle
  // of the progress display: kept, and shown only when the compile fails.
  auto piped = platform::process::spawn_with_output_pipe(command, platform::process::PipedStreams::StdoutAndSeparateStderr);
  if (!piped.ok()) return std::move(piped).error();
  std::string errors_text;
  CompilerOutput output{reporter, compiler->chmcmd, {}};
  std::thread errors_reader([&] { errors_text = read_compiler_errors(piped->errors); });
  std::thread reader([&] { read_compiler_output(piped->output, piped->child, output, context.cancel); });
  reader.join();
  errors_reader.join();
  if (!output.diagnostics.empty()) {
    if (!errors_text.empty()) errors_text += '\n';
    errors_text += output.diagnostics;
  }
  auto status = piped->child.wait();
  if (!status.ok()) {
    remove_partial();
    return std::move(status).error();
  }

  int code = status->code;
  if (status->signal == SIGINT || context.canceled()) {
    remove_partial();
    return errors::CanceledError{}.to_error();
  }
  // chmcmd says nothing by its exit code: the CHM file written is its success.
  auto compiled = platform::fs::metadata(partial);
  if (compiler->chmcmd && !status->signaled()) code = status->code == 0 && compiled.ok() ? 1 : 0;
  // The failure names the program that ran and shows what it said last:
  // its standard error, then the last lines of its output not in that.
  auto failed = [&](std::string message) -> support::Error {
    remove_partial();
    std::string why = errors_text;
    for (const std::string& line : output.last) {
      if (line.empty() || why.find(line) != std::string::npos) continue;
      if (!why.empty()) why += '\n';
      why += line;
    }
    if (why.empty()) return support::Error(std::move(message));
    return support::Error::with_cause(std::move(message), support::Error(std::move(why)));
  };
  const std::string program = support::utf8::to_valid_lossy(compiler->path);
  if (compiler->chmcmd && !status->signaled() && status->code == 0 && !compiled.ok())
    return failed(fmt::format("The CHM compiler {} wrote no help file", program));
  if (code != 1) {
    return failed(fmt::format("The CHM compiler {} exited with code {}", program,
                              compiler->chmcmd && !status->signaled() ? status->code : code));
  }
  if (!compiled.ok()) return failed(fmt::format("The CHM compiler {} wrote no file {}", program, partial));
  if (!errors_text.empty()) support::log::debug(kChmLog, "hhc.exe standard error: {}", errors_text);
  if (::rename(partial.c_str(), output_file_.c_str()) != 0) {
    const int error = errno;
    remove_partial();
    return support::Error::with_cause(fmt::format("Failed to replace {} with the compiled file", output_file_),
                                      support::Error(platform::fs::os_error_text(error)));
  }

  auto written = platform::fs::metadata(output_file_);
  if (!written.ok()) return std::move(written).error();
  const auto elapsed = std::chrono::duration_cast<docgen::Duration>(Clock::now() - start);
  reporter.report(docgen::BuildEvent{
      docgen::event::ChmCreated{compiler->path, project_path, output_file_, elapsed, written->size}});
  return docgen::ChmStat{output_file_, written->size, elapsed};
}

}  // namespace lumenar::render
