// Editor links run in a script engine as a browser runs them: Navigate
// receives exactly the cref, whatever it holds, and nothing else runs.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lumenar/transform/editor_context.h"
#include "platform/fs/temp_dir.h"

namespace lumenar::transform {
namespace {

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The href attribute's value as written.
std::string href_of(const std::string& link) {
  // 6 is the length of href=" and the value ends at the next double quote, so HTML escapes inside
  // it are kept undecoded.
  const size_t start = link.find("href=\"") + 6;
  return link.substr(start, link.find('"', start) - start);
}

TEST(EditorLinks, NavigateReceivesExactlyTheCref) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  // A browser percent-decodes a javascript: URL before running it, so %27 in a cref would turn
  // into a quote and end the string literal unless the percent sign itself is escaped.
  const std::vector<std::string> crefs = {
      "T:Unit1.TList{T}",
      "M:A.B(Integer,string)~T",
      "T:A'B",
      "T:A\"B",
      "T:A\\B",
      "T:A\\'B",
      "T:A%27B",
      "T:A%25%27B",
      "T:</script><script>x=1</script>",
      "T:A\nB",
      "T:A\r\nB",
      "T:A\xe2\x80\xa8" "B\xe2\x80\xa9",  // U+2028, U+2029
      "T:'); external.Navigate('x'); ('",
      "T:A&amp;B<b>&#39;",
      "T:\xc3\x9cn\xc3\xaf\xe2\x82\xac\xf0\x9d\x84\x9e",  // non-ASCII, one beyond the 16-bit range
      "",
  };
  EditorHyperlinkGenerator g;
  std::string input = "[";
  for (size_t i = 0; i < crefs.size(); ++i) {
    auto link = g.generate_hyperlink("link", crefs[i], "text", "");
    ASSERT_TRUE(link.ok());
    if (i > 0) input += ",";
    input += "{\"cref\":" + json_string(crefs[i]) + ",\"href\":" + json_string(href_of(*link)) + "}";
  }
  input += "]";
  platform::fs::TempDir tmp;
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // node reads it.
  std::ofstream(tmp / "links.json", std::ios::binary) << input;
  const std::string script = std::string(LUMENAR_TESTDATA_DIR) + "/navigate_links.js";
  // The time limit turns a hanging script into a failure. Error output goes to the same file, so
  // it breaks the comparison below and shows up in the message.
  const std::string command =
      "timeout 60 node '" + script + "' < '" + (tmp / "links.json") + "' > '" + (tmp / "out.txt") + "' 2>&1";
  const int status = std::system(command.c_str());
  std::stringstream out;
  out << std::ifstream(tmp / "out.txt").rdbuf();
  EXPECT_EQ(status, 0) << out.str();
  // The script has to print one "ok" line per cref and nothing else.
  EXPECT_EQ(out.str(), [&] {
    std::string all;
    for (size_t i = 0; i < crefs.size(); ++i) all += "ok\n";
    return all;
  }()) << out.str();
}

TEST(EditorLinks, ScriptStringBody) {
  // Characters beyond 16 bits become a surrogate pair: U+1D11E less 0x10000 is 0xD11E, whose upper
  // bits 0x34 give D834 and lower bits 0x11E give DD1E. A byte that is not valid UTF-8 becomes
  // U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"T:A.b_{}|,()~@09", "T:A.b_{}|,()~@09"},
      {"a b", "a\\u0020b"},
      {"'\"\\%<>&", "\\u0027\\u0022\\u005C\\u0025\\u003C\\u003E\\u0026"},
      {"\n\xe2\x80\xa8", "\\u000A\\u2028"},
      {"\xf0\x9d\x84\x9e", "\\uD834\\uDD1E"},
      {"\xff", "\\uFFFD"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(javascript_string_body(text), expected) << text;
}

}  // namespace
}  // namespace lumenar::transform
