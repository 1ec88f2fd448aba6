// Size attacks on the readers of outside input: for each reader, inputs of
// 1, 10 and 100 MB built with a structure that makes a small text ask for a
// lot (fields naming each other, values doubling line after line, deep
// nesting, many edits, many declarations). Each case runs in a child
// process of its own; it passes when it ends normally within its time and
// memory budget, with a result or with an error, and fails on an abort, a
// signal or a budget passed.
//
//   size_attack [READER...] [--sizes=1,10,100] [--in-process]
//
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
// overrides doubling each other.
Outcome attack_environment(size_t bytes) {
  const std::string proj = "<Project><PropertyGroup>" + fill("<A>" + std::string(1000, 'a') + "</A><B>b</B>", bytes) +
                           "<LONG>" + std::string(bytes / 4, 'l') + "</LONG></PropertyGroup></Project>";
  auto map = korvex::env::read_environment_proj(proj);
  if (!map) return std::move(map).error();
  korvex::env::EnvironmentMap vars = std::move(*map);
  std::string grow = "x";
  size_t overrides = 0;
  for (size_t read = 0; read < bytes / 2; read += 20, ++overrides) {
    auto expanded = korvex::env::expand_variables_bounded("$(G)$(G)", vars, korvex::env::kMaxVariableChars);
    if (expanded) vars.insert("G", *expanded);
  }
  return fmt::format("{} variables, {} overrides, G {} characters", vars.size(), overrides,
                     vars.find("G") ? vars.find("G")->size() : 0);
}

// An answer whose release notes are Markdown nested as deep as it gets.
Outcome attack_update_answer(size_t bytes) {
  const std::string notes = fill("> - [*`x`*](http://a) |a|b|\\n", bytes / 2) + fill(">", bytes / 4);
  std::string text = R"({"appId":"lumenar","channel":"stable","currentVersion":"1.0.0.0","status":"updateAvailable",)"
                     R"("minorUpdate":{"signature":"AA==","release":{"appId":"lumenar","version":"2.0.0.0",)"
                     R"("releaseDate":"2026-01-01","releaseNotes":")" +
                     notes +
                     R"(","package":{"platform":"win-x64","downloadUrl":"https://x/y.exe","fileName":"y.exe",)"
                     R"("fileSize":1,"checksum":")" +
                     std::string(64, '0') + R"("}}}})";
  auto answer = update::parse_update_response(text);
  if (!answer) return std::move(answer).error();
  auto page = update::render_release_notes(update::update_info_from_release(answer->minor_update->release));
  return fmt::format("notes page {} bytes", page ? page->size() : 0);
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

// Generic arguments nested as deep as the text allows, and long dotted names.
Outcome attack_cref(size_t bytes) {
  const std::string deep = "T" + fill("{A,", bytes / 2) + fill("}", bytes / 6);
  auto nested = korvex::xmldoc::parse_cref_text(deep);
  auto dotted = korvex::xmldoc::parse_cref_text(fill("N.", bytes / 2) + "M(" + fill("var A; ", bytes / 2) + ")");
  return fmt::format("nested: {}, dotted: {}", nested ? "parsed" : nested.error().message().substr(0, 60),
                     dotted ? "parsed" : dotted.error().message().substr(0, 60));
}

// A comment of deep nesting and of many paragraphs, to the content model.
Outcome attack_doc_content(size_t bytes) {
  korvex::analysis::MetaSymbol symbol;
  symbol.doc = "<summary>" + fill("<para><b><i>", bytes / 3) + fill("</i></b></para>", bytes / 3) + "</summary>" +
               "<remarks>" + fill("<para>t <see cref=\"X\"/> <code>c</code></para>", bytes / 3) + "</remarks>";
  auto content = lumenar::transform::build_symbol_doc_content(symbol);
  if (!content) return std::move(content).error();
  (void)lumenar::model::to_value(*content);
  return std::string("content built");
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

// Edited HTML nested deep and wide, through Tidy, the stylesheet and the
// comment writer.
Outcome attack_editor_save(size_t bytes) {
  if (auto com = platform::xslt::com_initialize(); !com) return std::move(com).error();
  auto context = lumenar::transform::EditorTransformContext::create("/", "/proc/self/exe");
  if (!context) return std::move(context).error();
  const std::string html =
      fill("<div><ul><li><b>", bytes / 4) + fill("<p>text <i>x</i></p>", bytes / 2) + fill("</b></li></ul></div>", bytes / 4);
  platform::xslt::TidyPassOptions options;
  options.drop_empty_paras = false;
  auto tidied = platform::xslt::tidy_editor_html(context->tidy, html, options);
  if (!tidied) return std::move(tidied).error();
  std::string xml;
  if (auto done = platform::xslt::transform_with_xslt(context->xml, *tidied, xml); !done) return std::move(done).error();
  auto lines = korvex::xmldoc::format_xml_doc(xml, {"/// ", std::nullopt}, korvex::xmldoc::default_formatter_options());
  if (!lines) return std::move(lines).error();
  return fmt::format("{} bytes of comment", lines->size());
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

// Runs one case in a child: its wall time, peak resident size and how it ended.
bool run_case(const Reader& reader, size_t megabytes) {
  const size_t bytes = megabytes << 20;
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
  const double budget_mb = 512.0 + reader.bytes_per_byte * static_cast<double>(megabytes);
  std::string verdict = "pass";
  if (WIFSIGNALED(status)) {
    verdict = WTERMSIG(status) == SIGALRM ? "FAIL (time budget)" : fmt::format("FAIL (signal {})", WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    verdict = fmt::format("FAIL (exit {})", WEXITSTATUS(status));
  } else if (peak_mb > budget_mb) {
    verdict = "FAIL (memory budget)";
  }
  std::printf("%-16s %4zu MB %8.2f s %8.0f MB  %-20s %s\n", reader.name, megabytes, seconds, peak_mb, verdict.c_str(),
              said.c_str());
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
    } else {
      only.emplace_back(arg);
    }
  }
  std::printf("%-16s %7s %10s %11s  %-20s %s\n", "reader", "input", "time", "peak", "verdict", "outcome");
  bool all = true;
  for (const Reader& r : kReaders) {
    if (!only.empty() && std::find(only.begin(), only.end(), r.name) == only.end()) continue;
    for (size_t mb : sizes) {
      if (in_process) {
        support::log::set_level(support::log::Level::Off);
        Outcome outcome = r.run(mb << 20);
        const std::string line = outcome ? "ok: " + *outcome : "error: " + outcome.error().message().substr(0, 100);
        std::printf("%-16s %4zu MB  %s\n", r.name, mb, line.c_str());
        continue;
      }
      all = run_case(r, mb) && all;
    }
  }
  return all ? 0 : 1;
}
