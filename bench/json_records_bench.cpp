// Parse plus read of the server's largest params: a project group of 500
// projects, and an opened document of 10 MB. Throughput is reported in bytes
// of JSON text per second.

#include <benchmark/benchmark.h>

#include <string>

#include "korvex/server/protocol_project.h"
#include "support/json/parse.h"
#include "support/json/record.h"
#include "support/lsp/types_json.h"

namespace {

// Builds large JSON texts in memory and measures how fast they become typed records. One text is
// an object with many small nested records, the other is almost entirely one long escaped string,
// so they load the parser in different ways. Both go through read_params, which parses the text to
// a value and then reads the record type T from it, with both steps inside the timed loop.
std::string project_group_params(int projects) {
  std::string s = R"({"projectGroup": {"uri": "file:///C:/Work/Group/All.groupproj", "name": "All", "projects": [)";
  for (int i = 0; i < projects; ++i) {
    const std::string n = std::to_string(i);
    if (i) s += ",";
    s += R"({"uri": "file:///C:/Work/Group/Project)" + n + R"(/Project)" + n + R"(.dproj", "name": "Project)" + n +
         R"(", "applicationType": "Application", "frameworkType": "VCL",)"
         R"( "mainSource": "file:///C:/Work/Group/Project)" + n + R"(/Project)" + n + R"(.dpr",)"
         R"( "configurations": ["Debug", "Release"], "platforms": ["Win32", "Win64"],)"
         R"( "currentConfig": "Debug", "currentPlatform": "Win32", "personality": "Delphi.Personality",)"
         R"( "projectGuid": "{6A1F3C2E-92B4-4F5D-8E0A-3C7B9D21E4F6}", "projectType": "Application"})";
  }
  s += R"(], "dependencies": [)";
  for (int i = 1; i < projects; ++i) {
    if (i > 1) s += ",";
    s += R"({"project": {"uri": "file:///C:/Work/Group/Project)" + std::to_string(i) + R"(/Project)" +
         std::to_string(i) + R"(.dproj"}, "dependencies": [{"uri": "file:///C:/Work/Group/Project0/Project0.dproj"}]})";
  }
  s += R"(]}, "activeProject": {"uri": "file:///C:/Work/Group/Project0/Project0.dproj"}})";
  return s;
}

// Escapes one sample line and repeats it until the text has at least the wanted size, going over
// by less than one line. The size counts escaped bytes, not those of the decoded document.
std::string text_document(std::size_t bytes) {
  std::string text;
  // Mixes what a string reader has to handle: quotes, a tab, a line end of two characters and a
  // letter of two bytes in UTF-8.
  const std::string line = "  Result := Format('Value %d of \"%s\"', [Index, Name]);\t// caf\xC3\xA9\r\n";
  std::string escaped;
  for (char c : line) {
    // A quote gets a backslash and is then appended below, while tab, carriage return and line
    // feed are replaced by a two-character escape and skip that append.
    if (c == '"' || c == '\\') escaped += '\\';
    if (c == '\r') { escaped += "\\r"; continue; }
    if (c == '\n') { escaped += "\\n"; continue; }
    if (c == '\t') { escaped += "\\t"; continue; }
    escaped += c;
  }
  while (text.size() < bytes) text += escaped;
  return R"({"uri": "file:///C:/Work/Unit1.pas", "languageId": "pascal", "version": 12, "text": ")" + text + "\"}";
}

template <class T>
void read_params(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = support::json::parse(text);
    auto record = support::json::from_value<T>(*value);
    if (!record.ok()) state.SkipWithError(record.error().message().c_str());
    benchmark::DoNotOptimize(record);
  }
  // Counts the whole text once per iteration, from which the library derives bytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ProjectGroupOf500(benchmark::State& state) {
  // Static, because the library may call this function several times while it looks for an
  // iteration count; the text is built on the first call.
  static const std::string text = project_group_params(500);
  read_params<korvex::server::DidOpenProjectGroupParams>(state, text);
}
BENCHMARK(BM_ProjectGroupOf500)->Unit(benchmark::kMillisecond);

void BM_TextDocumentOf10MB(benchmark::State& state) {
  static const std::string text = text_document(10u << 20);
  read_params<support::lsp::TextDocumentItem>(state, text);
}
BENCHMARK(BM_TextDocumentOf10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
