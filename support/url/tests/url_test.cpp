/*
 * Checks the URL parser, its serialised form, the conversion to and from file paths, the JSON form
 * and the test for links in user-written text. One shared table of inputs drives two tests: the
 * first compares with the expected texts, the second with what Node.js makes of the same inputs.
 * The other tests keep small tables of their own. A new row in the shared table must therefore
 * hold for both the expected text and the JavaScript URL class.
 */
#include "support/url/url.h"
#include "support/url/url_json.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace support::url {
namespace {

struct Case {
  std::string input;
  std::string result;  // the serialisation, or "!" and the reason
};

// Built on the first call and then shared, so the returned reference stays valid for the whole
// run.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // Scheme and host case, default ports.
      {"HTTP://Example.COM", "http://example.com/"},
      {"https://EXAMPLE.com:443/a", "https://example.com/a"},
      {"http://example.com:8080/", "http://example.com:8080/"},
      {"http://example.com:/x", "http://example.com/x"},
      {"ws://h:80", "ws://h/"},
      {"  http://h/a\tb\n  ", "http://h/ab"},
      // Dot segments.
      {"http://h/a/./b/../c", "http://h/a/c"},
      {"http://h/a/%2e%2E/b", "http://h/b"},
      {"http://h/../../x", "http://h/x"},
      {"http://h/a/..", "http://h/"},
      {"foo:/.//x", "foo:/.//x"},
      {"foo://h/a\\b", "foo://h/a\\b"},
      {"http:\\\\h\\a\\b", "http://h/a/b"},
      // Percent-encoding of paths, queries, fragments and user info.
      {"http://h/a b{c}`\"<>|^", "http://h/a%20b%7Bc%7D%60%22%3C%3E|^"},
      {"http://h/?q=a b'\"#f g`", "http://h/?q=a%20b%27%22#f%20g%60"},
      {"foo://h/?q='", "foo://h/?q='"},
      {"http://us er:pa:ss@h/", "http://us%20er:pa%3Ass@h/"},
      {"http://a@b@h/", "http://a%40b@h/"},
      {"http://h/\xC3\xA9", "http://h/%C3%A9"},
      // Opaque paths and non-special hosts.
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"urn:a b", "urn:a b"},
      {"sc://\xC3\xA9/", "sc://%C3%A9/"},
      {"sc://Host/", "sc://Host/"},
      {"sc:", "sc:"},
      // IPv4.
      {"http://192.168.0.1/", "http://192.168.0.1/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0300.0250.0.1/", "http://192.168.0.1/"},
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://4294967296/", "!invalid IPv4 address"},
      {"http://1.2.3.4.5/", "!invalid IPv4 address"},
      {"http://256.1.1.1/", "!invalid IPv4 address"},
      {"http://a.b.c.0x10/", "!invalid IPv4 address"},
      {"http://1.0x/", "http://1.0.0.0/"},
      // IPv6.
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
      {"http://[1::]/", "http://[1::]/"},
      {"http://[::1/", "!invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "!invalid IPv6 address"},
      {"http://[::1.2.3]/", "!invalid IPv6 address"},
      {"http://[1::2::3]/", "!invalid IPv6 address"},
      {"http://[g::]/", "!invalid IPv6 address"},
      // International domain names.
      {"http://m\xC3\xBCnchen.de/", "http://xn--mnchen-3ya.de/"},
      {"http://xn--mnchen-3ya.de/", "http://xn--mnchen-3ya.de/"},
      {"http://EX%41MPLE.com/", "http://example.com/"},
      {"http://\xEF\xBC\xA1.com/", "http://a.com/"},
      {"http://xn--a/", "!invalid international domain name"},
      {"http://a\xE2\x80\x8D" "b/", "!invalid international domain name"},
      {"http://%FF/", "!invalid international domain name"},
      {"http://a_b-/", "http://a_b-/"},
      {"http://\xEF\xB7\xBA\xEF\xB7\xBA\xEF\xB7\xBA\xEF\xB7\xBA\xEF\xB7\xBA\xEF\xB7\xBA.com/",
       "!invalid international domain name"},
      // Domain characters.
      {"http://a<b/", "!invalid domain character"},
      {"http://a%25b/", "!invalid domain character"},
      {"http://a%20b/", "!invalid domain character"},
      {"sc://a<b/", "!invalid domain character"},
      {"http://a^b/", "!invalid domain character"},
      // Empty hosts and ports.
      {"http://", "!empty host"},
      {"http:///", "!empty host"},
      {"http://user@/", "!empty host"},
      {"http://:80/", "!empty host"},
      {"sc://:1/", "!empty host"},
      {"http://h:65536/", "!invalid port number"},
      {"http://h:8a/", "!invalid port number"},
      {"http://h:-1/", "!invalid port number"},
      {"sc://h:99999999999999999999/", "!invalid port number"},
      // No scheme.
      {"readme.txt", "!relative URL without a base"},
      {"/abs/path", "!relative URL without a base"},
      {"", "!relative URL without a base"},
      {"1http://h/", "!relative URL without a base"},
      {"C:\\Windows", "c:\\Windows"},
      // file: URLs.
      {"file:///C:/Program%20Files/x.exe", "file:///C:/Program%20Files/x.exe"},
      {"file:///C|/x", "file:///C:/x"},
      {"file:C:\\dir\\a.pas", "file:///C:/dir/a.pas"},
      {"file:///C:/../x", "file:///C:/x"},
      {"file://localhost/etc/x", "file:///etc/x"},
      {"FILE://server/share/a b", "file://server/share/a%20b"},
      {"file://host/C:/x", "file://host/C:/x"},
      {"file:x", "file:///x"},
      {"file:", "file:///"},
      {"file://[::1]/x", "file://[::1]/x"},
      {"file://a<b/x", "!invalid domain character"},
      {"file:///tmp/%E9%20#frag", "file:///tmp/%E9%20#frag"},
  };
  return table;
}

// Puts success and failure into one string, in the form the table uses. No serialised URL starts
// with "!", as a scheme begins with a letter, so the two can't be confused.
std::string outcome(const support::Result<Url>& r) { return r.ok() ? r->str() : "!" + r.error().message(); }

TEST(Url, ParseAndSerialise) {
  for (const Case& c : cases()) {
    auto r = Url::parse(c.input);
    EXPECT_EQ(outcome(r), c.result) << c.input;
    // Refused inputs have no serialisation to parse again.
    if (r.ok()) {
      // The serialisation parses to itself.
      auto again = Url::parse(r->str());
      // Stops the test here, since the next line reads the value.
      ASSERT_TRUE(again.ok()) << r->str();
      EXPECT_EQ(again->str(), r->str());
    }
  }
}

TEST(Url, InputsOf4GiBAreRefusedBeforeReading) {
  // Address space only: the length is refused before any byte is read.
  const std::size_t size = (std::size_t{1} << 32) + 1;
  // The pages are readable but not backed by memory, and MAP_NORESERVE asks the system not to set
  // swap space aside. The size is one byte more than 2^32.
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // A system that limits address space may refuse the mapping, which says nothing about the
  // parser.
  if (p == MAP_FAILED) GTEST_SKIP() << "no address space for the input";
  auto r = Url::parse(std::string_view(static_cast<const char*>(p), size));
  ::munmap(p, size);
  // The mapping is already gone, so from here on only the result may be used, not the input.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "URLs more than 4 GB are not supported");
}

TEST(Url, Components) {
  // Uses a port other than the https default, because a default port is dropped from the
  // serialisation, as the ":443" row of the table shows.
  auto u = Url::parse("https://user:pw@Example.com:8443/a/b?x=1#top");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->username(), "user");
  EXPECT_EQ(u->password(), "pw");
  EXPECT_EQ(u->host(), "example.com");
  EXPECT_EQ(u->port(), 8443);
  EXPECT_EQ(u->path(), "/a/b");
  // Query and fragment come without their "?" and "#".
  EXPECT_EQ(u->query(), "x=1");
  EXPECT_EQ(u->fragment(), "top");
  auto m = Url::parse("mailto:x@y");
  ASSERT_TRUE(m.ok());
  // After "mailto:" there is no slash, so the rest is one opaque path and the URL has no host at
  // all, which differs from an empty host.
  EXPECT_TRUE(m->has_opaque_path());
  EXPECT_FALSE(m->host().has_value());
}

// Every row checked against an independent implementation of the standard:
// the URL class of the JavaScript runtime, run as a child process.
TEST(Url, AgreesWithTheJavaScriptRuntime) {
  // A missing program makes the shell return a nonzero status, and the test is then skipped, not
  // failed.
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("url_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // Both streams live in this inner block so that they are flushed and closed before node opens
    // the files.
    std::ofstream in(dir / "inputs.txt", std::ios::binary);
    // One input per line, hex-encoded so any byte survives.
    for (const Case& c : cases()) {
      static constexpr char kHex[] = "0123456789abcdef";
      // Writes the high four bits and then the low four, so "a", byte 0x61, becomes "61". The
      // unsigned type matters: a byte such as 0xC3 could otherwise be negative and index outside
      // kHex.
      for (unsigned char b : c.input) in << kHex[b >> 4] << kHex[b & 15];
      in << '\n';
    }
    std::ofstream js(dir / "check.js");
    // The script writes one line per input, either the href or "!" when the constructor throws.
    // The input ends in a newline, so split leaves an empty last piece, which the loop bound i + 1
    // skips. An empty input is still an empty line of its own and is kept.
    js << "const fs = require('fs');\n"
          "const lines = fs.readFileSync(process.argv[2], 'latin1').split('\\n');\n"
          "const out = [];\n"
          "for (let i = 0; i + 1 < lines.length; i++) {\n"
          "  const text = Buffer.from(lines[i], 'hex').toString('utf8');\n"
          "  try { out.push(new URL(text).href); } catch (e) { out.push('!'); }\n"
          "}\n"
          "fs.writeFileSync(process.argv[3], out.join('\\n') + '\\n');\n";
  }
  // The time limit keeps a hanging child from blocking the test run; its nonzero status then fails
  // the check below.
  const std::string cmd = "timeout 60 node " + (dir / "check.js").string() + " " + (dir / "inputs.txt").string() + " " +
                          (dir / "out.txt").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream out(dir / "out.txt", std::ios::binary);
  std::string line;
  for (const Case& c : cases()) {
    // Results are matched to rows by position, so a missing line has to end the test.
    ASSERT_TRUE(std::getline(out, line));
    auto r = Url::parse(c.input);
    // The script reports no reason for a refusal, so ours is cut down to the bare mark as well.
    const std::string ours = r.ok() ? r->str() : "!";
    EXPECT_EQ(ours, line) << c.input;
  }
  std::filesystem::remove_all(dir);
}

TEST(Url, FilePathsRoundTrip) {
  // Rows that leave out the last member get an empty `back`, meaning the path must return exactly
  // as it was given.
  struct PathCase {
    std::string path;
    PathStyle style;
    std::string url;   // "" : no URL
    std::string back;  // the path read back, when not `path`
  };
  // Characters with a meaning in URLs are escaped so they survive the way back: "%" becomes %25,
  // and on Posix a backslash is part of a name and becomes %5C. Bytes that aren't UTF-8 are kept
  // too, 0xFF as %FF. On Windows a share's server becomes the host. Paths that aren't absolute,
  // such as "C:x" without a slash or "\\x" without a drive, have no URL, and the "\\\\?\\" form
  // has none either.
  const PathCase cases[] = {
      {"/opt/x", PathStyle::Posix, "file:///opt/x"},
      {"/", PathStyle::Posix, "file:///"},
      {"/tmp/a b/100%/#?/\xC3\xA9", PathStyle::Posix, "file:///tmp/a%20b/100%25/%23%3F/%C3%A9"},
      {"/tmp/\xFF", PathStyle::Posix, "file:///tmp/%FF"},
      {"/tmp/back\\slash", PathStyle::Posix, "file:///tmp/back%5Cslash"},
      {"relative/x", PathStyle::Posix, ""},
      {"", PathStyle::Posix, ""},
      {"C:\\Program Files\\x.exe", PathStyle::Windows, "file:///C:/Program%20Files/x.exe"},
      {"c:/dir/a.pas", PathStyle::Windows, "file:///c:/dir/a.pas", "c:\\dir\\a.pas"},
      {"C:\\", PathStyle::Windows, "file:///C:/"},
      {"\\\\server\\share\\a.pas", PathStyle::Windows, "file://server/share/a.pas"},
      {"\\\\?\\C:\\x", PathStyle::Windows, ""},
      {"\\x", PathStyle::Windows, ""},
      {"C:x", PathStyle::Windows, ""},
  };
  for (const PathCase& c : cases) {
    auto u = url_from_file_path(c.path, c.style);
    EXPECT_EQ(u ? u->str() : "", c.url) << c.path;
    if (u) {
      // The way back uses the same style. Windows paths return with backslashes, so "c:/dir/a.pas"
      // needs its own expected text.
      EXPECT_EQ(file_path_from_url(*u, c.style), c.back.empty() ? c.path : c.back) << c.path;
    }
  }
}

TEST(Url, FilePathsFromUrls) {
  struct UrlCase {
    std::string url;
    PathStyle style;
    std::optional<std::string> path;
  };
  const UrlCase cases[] = {
      {"file:///C:/a%20b/c", PathStyle::Windows, "C:\\a b\\c"},
      {"file:///C|/x", PathStyle::Windows, "C:\\x"},
      {"file://server/share/x", PathStyle::Windows, "\\\\server\\share\\x"},
      {"file:///x", PathStyle::Windows, std::nullopt},
      {"file:///a%5Cb", PathStyle::Windows, std::nullopt},
      {"file:///a%2Fb", PathStyle::Posix, std::nullopt},
      {"file:///a%00b", PathStyle::Posix, std::nullopt},
      {"file://server/x", PathStyle::Posix, std::nullopt},
      {"file:///x?y", PathStyle::Posix, std::nullopt},
      {"http://h/x", PathStyle::Posix, std::nullopt},
      {"file:///tmp/%E9", PathStyle::Posix, "/tmp/\xE9"},
  };
  for (const UrlCase& c : cases) {
    auto u = Url::parse(c.url);
    // A row whose URL doesn't parse is a mistake in the table, so the test ends there.
    ASSERT_TRUE(u.ok()) << c.url;
    EXPECT_EQ(file_path_from_url(*u, c.style), c.path) << c.url;
  }
}

}  // namespace
}  // namespace support::url


namespace support::url {
namespace {

TEST(Url, JsonValues) {
  using support::json::from_value;
  using support::json::Value;
  auto ok = from_value<Url>(Value("HTTP://H/a"));
  ASSERT_TRUE(ok.ok());
  // Writing gives the normalised form as a string, not the text that was read.
  EXPECT_EQ(support::json::to_value(*ok)->as_string(), "http://h/a");
  EXPECT_EQ(from_value<Url>(Value("readme.txt")).error().message(), "relative URL without a base: \"readme.txt\"");
  // The message quotes the input as it came, with the quote mark and the newline escaped, although
  // the parser itself drops trailing newlines.
  EXPECT_EQ(from_value<Url>(Value("http://h:x\"\n")).error().message(), "invalid port number: \"http://h:x\\\"\\n\"");
  // A default Value is null, which is refused for its type before any URL parsing.
  EXPECT_EQ(from_value<Url>(Value()).error().message(), "invalid type: null, expected a string representing an URL");
}

}  // namespace
}  // namespace support::url

TEST(Url, SafeLinksForUserWrittenHrefs) {
  struct Case {
    const char* href;
    bool safe;
  };
  // Links without a scheme pass, as do http, https and mailto in any letter case; other schemes
  // are refused, even "https+x", which only begins like an allowed one. Leading blanks and control
  // characters, and tabs or line breaks inside the scheme, must not hide it: "java\tscr\nipt:"
  // counts as "javascript:". A drive letter reads as a scheme, so "C:\\Windows" is refused. A
  // colon first, or after a "?" or slash, starts no scheme.
  const Case cases[] = {
      {"https://example.org/a?b#c", true},
      {"HTTP://example.org", true},
      {"mailto:someone@example.org", true},
      {"Shapes.TShape.html#create", true},
      {"../other/page.html", true},
      {"/site/index.html", true},
      {"#section", true},
      {"?q=a:b", true},
      {"dir/a:b.html", true},  // a colon after a slash is in the path
      {"", true},
      {":nothing", true},
      {"1http:x", true},  // a scheme starts with a letter
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"  javascript:alert(1)", false},
      {"\x01javascript:alert(1)", false},
      {"java\tscr\nipt:alert(1)", false},
      {"jav\r\nascript:alert(1)", false},
      {"data:text/html,<script>", false},
      {"vbscript:msgbox", false},
      {"file:///etc/passwd", false},
      {"https+x:y", false},
      {"C:\\Windows\\help.html", false},
  };
  for (const Case& c : cases) EXPECT_EQ(support::url::is_safe_link(c.href), c.safe) << c.href;
}
