// Documentation comments: formatting, cref parsing and XML escaping. The
// comment prose is taken from the line comments of the Free Pascal RTL
// sources (read in place), so word lengths and punctuation are real.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/fpc_corpus.h"
#include "korvex/xmldoc/cref.h"
#include "korvex/xmldoc/formatter.h"
#include "korvex/xmldoc/xml_escape.h"

namespace {

using namespace korvex::xmldoc;

// Collects what follows "//" up to the end of the line. The search is plain text, so a "//" inside
// a string literal counts too.
std::vector<std::string> prose_lines() {
  std::vector<std::string> out;
  for (const std::string& text : bench::read_pascal_texts("/usr/share/fpcsrc/3.2.2/rtl/objpas")) {
    size_t at = 0;
    while ((at = text.find("//", at)) != std::string::npos) {
      size_t end = text.find('\n', at);
      // A comment on the last line may have no newline after it.
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at + 2, end - at - 2);
      // Goes on from the end of the line, so a second "//" within the same comment does not yield
      // another entry.
      at = end;
      // Takes lines of at least nine characters, all of them printable ASCII; a single tab,
      // carriage return or non-ASCII byte drops the line.
      bool printable = line.size() > 8;
      for (unsigned char c : line) printable = printable && c >= 0x20 && c < 0x7f;
      // Escaped because the prose is placed between tags later, where a bare "<" or "&" would
      // break the XML.
      if (printable) out.push_back(escape_xml(line).to_string());
    }
  }
  return out;
}

// Comments of six prose lines each, with inline code, a cref, a parameter
// and a code block.
const std::vector<std::string>& comments() {
  // Built on the first call and then shared, so the sources are read once for all benchmarks that
  // use it.
  static const std::vector<std::string> all = [] {
    std::vector<std::string> lines = prose_lines();
    std::vector<std::string> out;
    // Only full groups of six are used: 20 lines give three comments and leave two over. Adding to
    // `i` rather than subtracting from the size avoids unsigned wrap-around when there are fewer
    // than six lines.
    for (size_t i = 0; i + 6 <= lines.size(); i += 6) {
      out.push_back("<summary>" + lines[i] + " <c>Count</c> " + lines[i + 1] + "</summary>\n<param name=\"AValue\">" +
                    lines[i + 2] + " <see cref=\"TList.Add\"/>.</param>\n<remarks>" + lines[i + 3] + " " +
                    lines[i + 4] + "<code>\n  if X then\n    Y := Z;\n</code>" + lines[i + 5] + "</remarks>");
    }
    return out;
  }();
  return all;
}

void BM_FormatXmlDoc(benchmark::State& state) {
  const auto& input = comments();
  FormatterOptions options = default_formatter_options();
  options.max_line_length = 80;
  DocFormatContext ctx{"  /// ", std::nullopt};
  size_t bytes = 0;
  for (const auto& c : input) bytes += c.size();
  // An untimed pass over the whole input first: a comment that cannot be formatted ends the
  // benchmark with its message, so the timed loop need not check results.
  for (const auto& c : input) {
    auto r = format_xml_doc(c, ctx, options);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
  }
  for (auto _ : state) {
    for (const auto& c : input) {
      auto r = format_xml_doc(c, ctx, options);
      benchmark::DoNotOptimize(r);
    }
  }
  // Counts the bytes of input, not of formatted output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["comments"] = static_cast<double>(input.size());
  bench::record_peak_memory(state);
}
BENCHMARK(BM_FormatXmlDoc)->Unit(benchmark::kMillisecond);

void BM_ParseCrefText(benchmark::State& state) {
  // One form each: a plain name, a unit-qualified generic, generics in braces, an operator with
  // its result type after "~", and two parameter lists with open arrays.
  const std::vector<std::string> crefs = {
      "TList",
      "System.Classes|TList<T>.Add(T)",
      "TDictionary{TKey,TValue}.TryGetValue(TKey, TValue)",
      "TFoo.Implicit(TFoo)~Integer",
      "Format(string, array of const)",
      "TStream.Read(array of Byte, Integer)",
  };
  size_t bytes = 0;
  for (const auto& c : crefs) bytes += c.size();
  for (auto _ : state) {
    for (const auto& c : crefs) benchmark::DoNotOptimize(parse_cref_text(c));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseCrefText);

void BM_EscapeXml(benchmark::State& state) {
  const auto& input = comments();
  size_t bytes = 0;
  for (const auto& c : input) bytes += c.size();
  for (auto _ : state) {
    // Whole comments with their tags and quotes are escaped here, so there is plenty to replace,
    // and the entities already in the prose are escaped again.
    for (const auto& c : input) benchmark::DoNotOptimize(escape_xml_attribute(c).view().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EscapeXml)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
