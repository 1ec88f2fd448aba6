// Size attacks on the readers of outside input: for each reader, inputs of
// 1, 10 and 100 MB built with a structure that makes a small text ask for a
// lot (fields naming each other, values doubling line after line, deep
// nesting, many edits, many declarations). Each case builds input its
// reader accepts up to the structure under attack and says what stopped
// it; a case whose input was refused before it reached that structure
// fails ("did not reach"). Each case runs in a child process of its own;
// it passes when it ends normally within its time and memory budget, with
// a result or with an error, and fails on an abort, a signal, a budget
// passed or a structure not reached.
//
//   size_attack [READER...] [--sizes=1,10,100] [--in-process] [--kilobytes]
//
// --kilobytes reads the sizes as KiB (the test command runs the cases that
// must reach their structure at a small size).
// --in-process runs each case in this process, without budgets, so that a
// heap profiler (which follows no fork) sees its allocations.
//
// Budgets: 60 s per case (structure: 180 s, its parse included) and a peak
// resident size of 512 MiB plus 8 times the input (an editor's open
// document, which keeps its syntax tree: 12 times). Not run as a test (a
// 100 MB case takes seconds to minutes); exit status 1 when a case fails.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "korvex/db/corpus.h"
#include "korvex/db/input_ops.h"
#include "korvex/env/environment_map.h"
#include "korvex/env/installation.h"
#include "korvex/env/load_environment.h"
#include "korvex/msbuild/configuration.h"
#include "korvex/msbuild/fs_project_file_system.h"
#include "korvex/server/insight_requests.h"
#include "korvex/server/message.h"
#include "korvex/server/positions.h"
#include "korvex/server/routing.h"
#include "korvex/server/server.h"
#include "korvex/server/workspace.h"
#include "korvex/xmldoc/cref.h"
#include "korvex/xmldoc/formatter.h"
#include "korvex/xmldoc/tag_format.h"
#include "lumenar/editor/routes.h"
#include "lumenar/editor/values.h"
#include "lumenar/manifest/load.h"
#include "lumenar/model/encode.h"
#include "lumenar/transform/editor_context.h"
#include "lumenar/transform/symbol_doc.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/linux_file_system.h"
#include "platform/fs/temp_dir.h"
#include "platform/process/command.h"
#include "platform/registry/memory_registry.h"
#include "platform/xslt/engine.h"
#include "platform/xslt/tidy.h"
#include "support/json/parse.h"
#include "support/json/record.h"
#include "support/json/write.h"
#include "support/log/log.h"
#include "update/client_identity.h"
#include "update/update_check.h"
#include "update/update_response.h"

namespace {

using Outcome = support::Result<std::string>;  // a short description, or the reader's error

// A case whose input did not reach the structure it attacks.
constexpr std::string_view kMissed = "did not reach ";
support::Error missed(std::string what) { return support::Error(std::string(kMissed) + what); }

// `piece` repeated until `bytes` are reached (whole pieces).
std::string fill(std::string_view piece, size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

std::string tmp_path(std::string_view name) {
  static const platform::fs::TempDir dir("lumenar-size-attack");
  return dir / name;
}

// ---- the readers ----

// Fields naming each other, a header made of placeholders, and Source
// lines repeated: loaded as a project file, then substituted.
Outcome attack_lmproj(size_t bytes) {
  const std::string fields = fill("&lt;%Email%&gt;&lt;%Comment%&gt;", bytes / 8);
  std::string text = "<Project Version=\"1.0\"><Title>T</Title><Author>" + fields + "</Author><Email>" + fields +
                     "</Email><Comment>" + fields + "</Comment><HeaderHtml>" +
                     fill("&lt;%Author%&gt;", bytes / 8) + "</HeaderHtml><FileNamePolicy>0</FileNamePolicy>"
                     "<CompilerVersion>27</CompilerVersion><TargetPlatform>0</TargetPlatform><Sources>" +
                     fill("<Source>App.dpr</Source>", bytes / 4) +
                     "</Sources><Outputs><Output Type=\"HTML\"><Active>true</Active><OutputDirectory>o"
                     "</OutputDirectory></Output></Outputs></Project>";
  const std::string path = tmp_path("attack.lmproj");
  if (auto w = platform::fs::write_file(path, text); !w) return std::move(w).error();
  auto project = lumenar::manifest::load_manifest(path);
  if (!project) return std::move(project).error();
  return fmt::format("{} sources, header {} bytes", project->sources.source.size(),
                     lumenar::manifest::substitute_manifest_placeholders(*project, project->header_html).size());
}

// Properties that double line after line, in one project file.
Outcome attack_dproj(size_t bytes) {
  std::string text = "<Project><PropertyGroup>";
  for (int p = 0; text.size() < bytes; ++p) {
    text += fmt::format("<P{0}>x</P{0}>", p);
    for (int i = 0; i < 40 && text.size() < bytes; ++i) text += fmt::format("<P{0}>$(P{0})$(P{0})</P{0}>", p);
  }
  text += "</PropertyGroup></Project>";
  const std::string path = tmp_path("attack.dproj");
  if (auto w = platform::fs::write_file(path, text); !w) return std::move(w).error();
  platform::fs::LinuxFileSystem files;
  korvex::msbuild::FsProjectFileSystem fs(files);
  korvex::msbuild::ExpansionBudget budget(korvex::msbuild::kMaxLoadExpansion);
  size_t total = 0;
  for (int copy = 0; copy < 8; ++copy) {
    auto c = korvex::msbuild::evaluate_project_configuration(fs, path, "Release", "Win32", {}, &budget);
    for (const auto& [name, value] : c.properties) total += value.size();
  }
  return fmt::format("8 evaluations, {} bytes of values", total);
}

// rsvars.bat: values doubling line after line, then many long variables
// printed over and over.
Outcome attack_rsvars(size_t bytes) {
  std::string text = "set D=x\r\n";
  while (text.size() < bytes / 2) text += "set D=%D%%D%\r\n";
  text += "set W=" + std::string(8000, 'w') + "\r\n";
  for (int i = 0; text.size() < bytes; ++i) text += fmt::format("set V{}=%W%\r\nset V\r\n", i);
  const std::string path = tmp_path("rsvars.bat");
  if (auto w = platform::fs::write_file(path, text); !w) return std::move(w).error();
  auto out = platform::process::run_verbatim("cmd.exe", "/C \"\"" + path + "\" && set\"");
  if (!out) return std::move(out).error();
  if (out->exit_code != 0) return support::Error(fmt::format("exit code {}: {}", out->exit_code, out->stderr_bytes.substr(0, 80)));
  return fmt::format("{} variables", korvex::env::parse_set_output(out->stdout_bytes).size());
}

// environment.proj and the registry's overrides: long values, and
// overrides doubling each other: G, set by the project, read twice by each
// override of it until the variable cap refuses the next doubling.
Outcome attack_environment(size_t bytes) {
  const std::string proj = "<Project><PropertyGroup><G>g</G>" +
                           fill("<A>" + std::string(1000, 'a') + "</A><B>b</B>", bytes) + "<LONG>" +
                           std::string(bytes / 4, 'l') + "</LONG></PropertyGroup></Project>";
  auto map = korvex::env::read_environment_proj(proj);
  if (!map) return std::move(map).error();
  korvex::env::EnvironmentMap vars = std::move(*map);
  if (!vars.find("G")) return missed("the doubling: environment.proj set no G");
  size_t overrides = 0, refused = 0;
  for (size_t read = 0; read < bytes / 2; read += 20, ++overrides) {
    auto expanded = korvex::env::expand_variables_bounded("$(G)$(G)", vars, korvex::env::kMaxVariableChars);
    if (expanded) vars.insert("G", *expanded);
    else ++refused;
  }
  const size_t g = vars.find("G")->size();
  if (g < 2) return missed("the doubling: G never grew");
  return fmt::format("{} variables, {} overrides; G stopped at {} characters, {} doublings refused by the {}-character cap",
                     vars.size(), overrides, g, refused, korvex::env::kMaxVariableChars);
}

// An answer whose release notes are Markdown nested as deep as it gets,
// in the service's own form (snake_case keys, the "available" status), so
// that the notes reach the renderer.
Outcome attack_update_answer(size_t bytes) {
  const std::string notes = fill("> - [*`x`*](http://a) |a|b|\\n", bytes / 2) + fill(">", bytes / 4);
  std::string text = R"({"app_id":"lumenar","channel":"stable","current_version":"1.0.0.0","status":"available",)"
                     R"("minor_update":{"signature":"AA==","app_id":"lumenar","version":"2.0.0.0",)"
                     R"("release_date":"2026-01-01","release_notes":")" +
                     notes +
                     R"(","mandatory":false,"platform":"win-x64","download_url":"https://x/y.exe","file_name":"y.exe",)"
                     R"("file_size":1,"checksum":")" +
                     std::string(64, '0') + R"("}})";
  auto answer = update::parse_update_response(text);
  if (!answer) return missed("the release notes: the answer was refused: " + answer.error().message().substr(0, 80));
  if (!answer->minor_update) return missed("the release notes: the answer holds no offer");
  auto page = update::render_release_notes(update::update_info_from_release(answer->minor_update->release));
  if (!page) return missed("the release notes: no page was rendered");
  return fmt::format("notes of {} bytes rendered whole: a page of {} bytes", notes.size(), page->size());
}

// A firmware table of structures that each claim the rest of it.
Outcome attack_smbios(size_t bytes) {
  std::vector<std::uint8_t> table;
  table.reserve(bytes);
  while (table.size() + 8 < bytes) {
    for (std::uint8_t b : {std::uint8_t{0x7f}, std::uint8_t{0xff}, std::uint8_t{0}, std::uint8_t{0}}) table.push_back(b);
    for (int i = 0; i < 200; ++i) table.push_back('s');
    table.push_back(0);
  }
  auto id = update::hardware_id_from_smbios(table);
  if (!id) return std::move(id).error();
  return fmt::format("id {}", *id);
}

Outcome attack_machine_id(size_t bytes) {
  const std::string path = tmp_path("machine-id");
  if (auto w = platform::fs::write_file(path, std::string(bytes, 'f')); !w) return std::move(w).error();
  auto id = update::read_machine_id(path);
  if (!id) return std::move(id).error();
  return fmt::format("{} characters", id->size());
}

// The widest crefs the grammar has: type parameters are plain names (it
// nests nothing), so the attack is one long type-parameter list, and a long
// dotted path with a long parameter list of generic and array types.
Outcome attack_cref(size_t bytes) {
  const std::string wide = "T{" + fill("A,", bytes / 2) + "A}";
  auto list = korvex::xmldoc::parse_cref_text(wide);
  if (!list) return missed("the type-parameter list: " + list.error().message().substr(0, 60));
  const std::string dotted =
      fill("N.", bytes / 4) + "M(" + fill("N.TList{A,B}, array of N.X, ", bytes / 2) + "array of const)~N.R";
  auto path = korvex::xmldoc::parse_cref_text(dotted);
  if (!path) return missed("the dotted path: " + path.error().message().substr(0, 60));
  if (!path->signature) return missed("the parameter list");
  return fmt::format("read whole: {} type parameters; {} names and {} parameters",
                     list->names.back().type_param_list->type_params.size(), path->names.size(),
                     path->signature->param_types.size());
}

// A comment of deep nesting, and one of many paragraphs, to the content
// model: each half on its own, so that the depth cap, which refuses the
// first, leaves the second to be read.
Outcome attack_doc_content(size_t bytes) {
  korvex::analysis::MetaSymbol deep;
  deep.doc = "<summary>" + fill("<para><b><i>", bytes / 4) + fill("</i></b></para>", bytes / 4) + "</summary>";
  auto refused = lumenar::transform::build_symbol_doc_content(deep);
  const std::string depth = refused ? std::string("built") : refused.error().message().substr(0, 60);
  korvex::analysis::MetaSymbol wide;
  wide.doc = "<summary>s</summary><remarks>" + fill("<para>t <see cref=\"X\"/> <code>c</code></para>", bytes / 2) +
             "</remarks>";
  auto content = lumenar::transform::build_symbol_doc_content(wide);
  if (!content) return missed("the paragraphs: " + content.error().message().substr(0, 60));
  if (!content->remarks) return missed("the paragraphs: no remarks");
  (void)lumenar::model::to_value(*content);
  return fmt::format("deep: {}; wide: {} blocks of remarks built", depth, content->remarks->content.size());
}

Outcome attack_placeholders(size_t bytes) {
  lumenar::manifest::DocProject p;
  p.author = fill("<%Email%>", bytes / 64);
  p.email = fill("<%Author%>", bytes / 64);
  const std::string html = fill("<%Author%><%Email%>", bytes / 32);
  const uint64_t size = lumenar::manifest::substituted_size(p, html);
  if (size > (uint64_t{1} << 31)) return fmt::format("would be {} bytes: refused at load", size);
  return fmt::format("{} bytes", lumenar::manifest::substitute_manifest_placeholders(p, html).size());
}

// Edited HTML nested deep, and edited HTML of many paragraphs, each on its
// own through Tidy, the stylesheet and the comment writer: the nesting cap
// refuses the first, the second is written.
Outcome attack_editor_save(size_t bytes) {
  if (auto com = platform::xslt::com_initialize(); !com) return std::move(com).error();
  auto context = lumenar::transform::EditorTransformContext::create("/", "/proc/self/exe");
  if (!context) return std::move(context).error();
  platform::xslt::TidyPassOptions options;
  options.drop_empty_paras = false;
  auto save = [&](const std::string& html) -> Outcome {
    auto tidied = platform::xslt::tidy_editor_html(context->tidy, html, options);
    if (!tidied) return std::move(tidied).error();
    std::string xml;
    if (auto done = platform::xslt::transform_with_xslt(context->xml, *tidied, xml); !done) return std::move(done).error();
    auto lines = korvex::xmldoc::format_xml_doc(xml, {"/// ", std::nullopt}, korvex::xmldoc::default_formatter_options());
    if (!lines) return std::move(lines).error();
    return fmt::format("{} bytes of comment", lines->size());
  };
  const Outcome deep = save(fill("<div><ul><li><b>", bytes / 4) + fill("</b></li></ul></div>", bytes / 4));
  const Outcome wide = save(fill("<p>text <i>x</i></p>", bytes / 2));
  if (!wide) return missed("the paragraphs: " + wide.error().message().substr(0, 60));
  return fmt::format("deep: {}; wide: {}", deep ? *deep : deep.error().message().substr(0, 60), *wide);
}

// One message of records nested deep, and one of many small changes.
Outcome attack_lsp_records(size_t bytes) {
  const std::string deep = R"({"jsonrpc":"2.0","id":1,"method":"lumenar/check","params":{"scope":)" +
                           fill("[", bytes / 2) + fill("]", bytes / 2) + "}}";
  auto d = korvex::server::decode_message(deep);
  const std::string wide =
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///C:/A.pas","version":1},"contentChanges":[)" +
      fill(R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"text":"x"},)", bytes) +
      R"({"text":""}]}})";
  auto w = korvex::server::decode_message(wide);
  size_t changes = 0;
  if (auto* m = std::get_if<korvex::server::Message>(&w))
    if (auto* n = std::get_if<korvex::server::Notification>(m))
      if (auto p = support::json::from_value<korvex::server::DidChangeTextDocumentParams>(n->params))
        changes = p->content_changes.size();
  (void)d;
  return fmt::format("{} changes read", changes);
}

// Many ranged changes of a large document, as one didChange applies them.
Outcome attack_did_change(size_t bytes) {
  korvex::server::ChangedText text(fill("line of text\n", bytes / 2));
  const size_t changes = bytes / 2 / 80;  // what the other half of a message holds
  for (size_t i = 0; i < changes; ++i) {
    const std::uint32_t line = static_cast<std::uint32_t>((i * 7919) % (bytes / 26));
    korvex::server::TextChange change{support::lsp::Range{{line, 2}, {line, 3}}, "y"};
    if (auto s = text.apply(std::move(change), korvex::server::PositionEncoding::Utf16); !s) return std::move(s).error();
  }
  return fmt::format("{} changes applied, {} bytes", changes, text.take().size());
}

// A unit of as many declarations as the bytes hold.
std::string declarations_unit(size_t bytes) {
  std::string unit = "unit Big;\ninterface\nconst\n";
  for (size_t i = 0; unit.size() < bytes; ++i) unit += fmt::format("  C{} = {};\n", i, i);
  unit += "implementation\nend.\n";
  return unit;
}

// Asks for the structure of Big.pas in `folder`, the group of the folder's
// units loaded; `editor_text`, when given, is first sent as the editor's.
Outcome structure_of_big(const std::filesystem::path& folder, std::optional<std::string> editor_text) {
  for (std::string_view target : {"korvex_db", "korvex_sema", "korvex_utils", "korvex_analysis"})
    support::log::set_target_level(target, support::log::Level::Off);
  korvex::server::Server server{korvex::server::ServerConfig{}};
  korvex::server::Router router;
  korvex::server::add_workspace_routes(router);
  lumenar::editor::add_editor_routes(router);
  korvex::db::env_options::set(server.db(), korvex::db::EnvOptions{});
  (void)korvex::db::parse_corpus(server.db(), folder.string(), 1);
  server.set_active_project(korvex::db::project_group::projects(server.db()).at(0).value);
  const std::string uri = "file://" + (folder / "Big.pas").string();
  if (editor_text) {
    // The message as the client sends it: the text is one JSON string.
    std::string message = R"({"textDocument":{"uri":")" + uri + R"(","languageId":"pascal","version":1,"text":)" +
                          support::json::to_text(support::json::Value(std::move(*editor_text))) + "}}";
    auto params = support::json::parse(message);
    if (!params) return std::move(params).error();
    message = {};
    router.dispatch_notification(server, korvex::server::Notification{"textDocument/didOpen", std::move(*params)});
  }
  auto params = support::json::parse(R"({"textDocument":{"uri":")" + uri + R"("}})");
  korvex::server::Response r =
      router.dispatch_message(server, korvex::server::Request{korvex::server::RequestId{1}, "lumenar/structure", *params});
  if (r.error) return support::Error(r.error->message);
  return fmt::format("answer of {} bytes", r.result_text ? r.result_text->size() : 0);
}

// A unit of as many declarations as the bytes hold, asked for its structure.
Outcome attack_structure(size_t bytes) {
  const std::filesystem::path folder = tmp_path("unit");
  std::filesystem::create_directories(folder);
  if (auto w = platform::fs::write_file((folder / "Big.pas").string(), declarations_unit(bytes)); !w)
    return std::move(w).error();
  return structure_of_big(folder, std::nullopt);
}

// The same unit sent by the editor over a small one on disk.
Outcome attack_structure_editor(size_t bytes) {
  const std::filesystem::path folder = tmp_path("editor");
  std::filesystem::create_directories(folder);
  if (auto w = platform::fs::write_file((folder / "Big.pas").string(), declarations_unit(0)); !w)
    return std::move(w).error();
  return structure_of_big(folder, declarations_unit(bytes));
}

struct Reader {
  const char* name;
  Outcome (*run)(size_t bytes);
  int seconds = 60;
  // Peak resident size allowed per input byte, beyond the 512 MiB.
  double bytes_per_byte = 8;
};

const Reader kReaders[] = {
    {"lmproj", attack_lmproj},
    {"dproj", attack_dproj},
    {"rsvars", attack_rsvars},
    {"environment", attack_environment},
    {"update_answer", attack_update_answer},
    {"smbios", attack_smbios},
    {"machine_id", attack_machine_id},
    {"cref", attack_cref},
    {"doc_content", attack_doc_content},
    {"placeholders", attack_placeholders},
    {"editor_save", attack_editor_save},
    {"lsp_records", attack_lsp_records},
    {"did_change", attack_did_change},
    {"structure", attack_structure, 180},
    // An open document keeps its syntax tree for incremental parsing: the
    // head's events (to parse a body again without its head) and the whole
    // tree, each about 12 bytes per byte of a declaration-dense text.
    {"structure_editor", attack_structure_editor, 180, 12},
};

// Sizes are MiB, or KiB with --kilobytes.
int g_size_shift = 20;
const char* size_unit() { return g_size_shift == 20 ? "MB" : "KB"; }

// Runs one case in a child: its wall time, peak resident size and how it ended.
bool run_case(const Reader& reader, size_t size) {
  const size_t bytes = size << g_size_shift;
  const double megabytes = static_cast<double>(bytes) / (1 << 20);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::alarm(static_cast<unsigned>(reader.seconds));
    support::log::set_level(support::log::Level::Off);
    Outcome outcome = reader.run(bytes);
    const std::string line = outcome ? "ok: " + *outcome : "error: " + outcome.error().message().substr(0, 100);
    [[maybe_unused]] ssize_t n = ::write(pipe_fds[1], line.data(), line.size());
    std::_Exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  const double budget_mb = 512.0 + reader.bytes_per_byte * megabytes;
  std::string verdict = "pass";
  if (WIFSIGNALED(status)) {
    verdict = WTERMSIG(status) == SIGALRM ? "FAIL (time budget)" : fmt::format("FAIL (signal {})", WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    verdict = fmt::format("FAIL (exit {})", WEXITSTATUS(status));
  } else if (peak_mb > budget_mb) {
    verdict = "FAIL (memory budget)";
  } else if (said.starts_with("error: " + std::string(kMissed))) {
    verdict = "FAIL (did not reach)";
  }
  std::printf("%-16s %4zu %s %8.2f s %8.0f MB  %-20s %s\n", reader.name, size, size_unit(), seconds, peak_mb,
              verdict.c_str(), said.c_str());
  std::fflush(stdout);
  return verdict == "pass";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes{1, 10, 100};
  std::vector<std::string> only;
  bool in_process = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--sizes=")) {
      sizes.clear();
      for (std::string_view rest = arg.substr(8); !rest.empty();) {
        const size_t comma = rest.find(',');
        sizes.push_back(std::stoul(std::string(rest.substr(0, comma))));
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
      }
    } else if (arg == "--in-process") {
      in_process = true;
    } else if (arg == "--kilobytes") {
      g_size_shift = 10;
    } else {
      only.emplace_back(arg);
    }
  }
  std::printf("%-16s %7s %10s %11s  %-20s %s\n", "reader", "input", "time", "peak", "verdict", "outcome");
  bool all = true;
  for (const Reader& r : kReaders) {
    if (!only.empty() && std::find(only.begin(), only.end(), r.name) == only.end()) continue;
    for (size_t size : sizes) {
      if (in_process) {
        support::log::set_level(support::log::Level::Off);
        Outcome outcome = r.run(size << g_size_shift);
        const std::string line = outcome ? "ok: " + *outcome : "error: " + outcome.error().message().substr(0, 100);
        std::printf("%-16s %4zu %s  %s\n", r.name, size, size_unit(), line.c_str());
        continue;
      }
      all = run_case(r, size) && all;
    }
  }
  return all ? 0 : 1;
}
