// Golden files in testdata/format/*.golden:
//
//   options: prefix="/// " width=20 indent=2 ending=lf base="C:\src" summary="<summary>New</summary>"
//   --- input
//   <summary>...</summary>
//   --- output            (or: --- error, then the message)
//   /// <summary>
//   ...
//
// The input is the text between the markers without the line feed before
// "--- output"; expected lines are written with "\n" and compared in the
// options' line ending. LUMENAR_UPDATE_GOLDEN=1 rewrites the expected part.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korvex/utils/doc_comment.h"
#include "korvex/xmldoc/formatter.h"
#include "korvex/xmldoc/replace_summary.h"

namespace korvex::xmldoc {
namespace {

namespace fs = std::filesystem;

struct Golden {
  fs::path path;
  std::string header;
  std::optional<std::string> prefix;
  std::optional<std::string> base;
  // When set, the input is the existing comment and this summary replaces
  // its own before formatting.
  std::optional<std::string> summary;
  FormatterOptions options;
  std::string input;
  bool expects_error = false;
  std::string expected;  // with "\n" endings
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads key=value pairs; values may be double-quoted (no escapes inside).
void parse_options(const std::string& line, Golden& g) {
  size_t i = line.find(':') + 1;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t eq = line.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = line.substr(i, eq - i);
    std::string value;
    i = eq + 1;
    if (i < line.size() && line[i] == '"') {
      size_t close = line.find('"', i + 1);
      value = line.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t end = line.find(' ', i);
      if (end == std::string::npos) end = line.size();
      value = line.substr(i, end - i);
      i = end;
    }
    if (key == "prefix") {
      g.prefix = value;
    } else if (key == "base") {
      g.base = value;
    } else if (key == "summary") {
      g.summary = value;
    } else if (key == "width") {
      g.options.max_line_length = static_cast<uint32_t>(std::stoul(value));
    } else if (key == "indent") {
      g.options.indent = value == "tab" ? Indent::tab() : Indent::spaces(static_cast<uint8_t>(std::stoul(value)));
    } else if (key == "ending") {
      g.options.line_ending = value == "crlf" ? LineEnding::CrLf : value == "cr" ? LineEnding::Cr : LineEnding::Lf;
    } else {
      ADD_FAILURE() << g.path << ": unknown option " << key;
    }
  }
}

Golden load(const fs::path& p) {
  Golden g;
  g.path = p;
  g.options = default_formatter_options();
  g.options.line_ending = LineEnding::Lf;
  std::string text = read_file(p);
  size_t in_marker = text.find("--- input\n");
  size_t out_marker = text.find("\n--- output\n");
  size_t err_marker = text.find("\n--- error\n");
  EXPECT_NE(in_marker, std::string::npos) << p;
  g.expects_error = err_marker != std::string::npos;
  size_t end_marker = g.expects_error ? err_marker : out_marker;
  EXPECT_NE(end_marker, std::string::npos) << p;
  g.header = text.substr(0, in_marker);
  if (g.header.rfind("options:", 0) == 0) parse_options(g.header.substr(0, g.header.find('\n')), g);
  g.input = text.substr(in_marker + 10, end_marker - in_marker - 10);
  const size_t marker_len = g.expects_error ? std::string_view("\n--- error\n").size() : std::string_view("\n--- output\n").size();
  g.expected = text.substr(end_marker + marker_len);
  if (g.expects_error && !g.expected.empty() && g.expected.back() == '\n') g.expected.pop_back();
  return g;
}

std::string with_ending(const std::string& lf_text, LineEnding ending) {
  std::string out;
  for (char c : lf_text) {
    if (c == '\n') {
      write_line_ending(ending, out);
    } else {
      out += c;
    }
  }
  return out;
}

std::string to_lf(std::string_view text, std::string_view ending) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, ending.size()) == ending) {
      out += '\n';
      i += ending.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Turns formatted lines back into comment XML: the line ending and the
// prefix are removed from every line, lines are joined with "\n".
std::string strip_comment_lines(std::string_view formatted, std::string_view ending, std::string_view prefix) {
  std::string out;
  bool first = true;
  while (!formatted.empty()) {
    size_t end = formatted.find(ending);
    std::string_view line = formatted.substr(0, end);
    formatted.remove_prefix(end == std::string_view::npos ? formatted.size() : end + ending.size());
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    line.remove_prefix(std::min(prefix.size(), line.size()));
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

std::vector<fs::path> golden_files() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(LUMENAR_TESTDATA_DIR) / "format"))
    if (e.path().extension() == ".golden") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

support::Result<std::string> run(const Golden& g, std::string_view input) {
  if (g.summary) {
    auto combined = replace_summary(input, *g.summary);
    if (!combined) return std::move(combined).error();
    Golden plain = g;
    plain.summary.reset();
    return run(plain, *combined);
  }
  DocFormatContext ctx;
  if (g.prefix) ctx.prefix = *g.prefix;
  if (g.base) ctx.image_base_dir = *g.base;
  return format_xml_doc(input, ctx, g.options);
}

TEST(FormatterGolden, EveryFileMatches) {
  const bool update = std::getenv("LUMENAR_UPDATE_GOLDEN") != nullptr;
  auto files = golden_files();
  ASSERT_FALSE(files.empty());
  for (const auto& p : files) {
    Golden g = load(p);
    auto r = run(g, g.input);
    if (update) {
      std::string expected;
      if (r) {
        expected = "--- output\n" + to_lf(*r, line_ending_text(g.options.line_ending));
      } else {
        expected = "--- error\n" + r.error().message() + "\n";
      }
      std::ofstream(p, std::ios::binary) << g.header << "--- input\n" << g.input << "\n" << expected;
      continue;
    }
    if (g.expects_error) {
      ASSERT_FALSE(r.ok()) << p << " formatted as:\n" << *r;
      EXPECT_EQ(r.error().message(), g.expected) << p;
    } else {
      ASSERT_TRUE(r.ok()) << p << ": " << r.error().message();
      EXPECT_EQ(*r, with_ending(g.expected, g.options.line_ending)) << p;
    }
  }
}

// Formatting the formatter's own output (with its prefix taken off again,
// as the editor does with a comment's lines) changes nothing.
TEST(FormatterGolden, FormattingIsIdempotent) {
  for (const auto& p : golden_files()) {
    Golden g = load(p);
    auto first = run(g, g.input);
    if (!first) continue;
    std::string again_input;
    if (g.prefix == "/// ") {
      // The editor's own reading of a comment's lines.
      auto text = korvex::utils::doc_comment_text(*first);
      ASSERT_TRUE(text) << p;
      again_input = *text;
    } else {
      again_input = strip_comment_lines(*first, line_ending_text(g.options.line_ending), g.prefix.value_or(""));
    }
    auto second = run(g, again_input);
    ASSERT_TRUE(second.ok()) << p << ": " << second.error().message();
    EXPECT_EQ(*second, *first) << p << "\nsecond input:\n" << again_input;
  }
}

}  // namespace
}  // namespace korvex::xmldoc

namespace korvex::xmldoc {
namespace {

// Every prefix of every golden input: cut tags, references and UTF-8
// sequences must give an error or a result, never a crash; a result must
// format to itself like any other.
TEST(FormatterGolden, TruncatedInputsFailCleanlyOrStayIdempotent) {
  for (const auto& p : golden_files()) {
    Golden g = load(p);
    for (size_t n = 0; n < g.input.size(); ++n) {
      std::string cut = g.input.substr(0, n);
      auto first = run(g, cut);
      if (!first) continue;
      std::string again =
          strip_comment_lines(*first, line_ending_text(g.options.line_ending), g.prefix.value_or(""));
      auto second = run(g, again);
      ASSERT_TRUE(second.ok()) << p << " cut at " << n << ": " << second.error().message();
      EXPECT_EQ(*second, *first) << p << " cut at " << n;
    }
  }
}

}  // namespace
}  // namespace korvex::xmldoc
