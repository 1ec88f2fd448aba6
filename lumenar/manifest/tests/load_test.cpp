/*
 * Tests finding, loading and checking a project file, and replacing placeholders in its text,
 * using real files and folders. The loading tests build a TempDir, fill it through write with the
 * wizard text or edits of it, and where the path matters step inside with InDirectory. In the
 * table tests report turns success and failure alike into one string to compare. The current
 * directory belongs to the whole process, so these tests must not run beside threads that depend
 * on it.
 */
#include "lumenar/manifest/load.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "lumenar/manifest/tests/test_util.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/temp_dir.h"
#include "support/log/log.h"

namespace lumenar::manifest {
namespace {

using platform::fs::TempDir;

// Runs the test body inside a directory and comes back afterwards.
class InDirectory {
 public:
  // The old directory is read in the initialiser, before the body changes it. Declare an
  // InDirectory after the TempDir it enters: locals die in reverse order, so the process has left
  // the folder before the TempDir is destroyed.
  explicit InDirectory(const std::string& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(previous_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// ASSERT_TRUE needs a function returning void, and a failure leaves just this helper: the test is
// marked as failed but the caller carries on.
void write(const std::string& path, std::string_view bytes) {
  ASSERT_TRUE(platform::fs::write_file(path, bytes).ok()) << path;
}

// The fixture is read on the first call and shared afterwards, so a caller wanting a variant must
// edit a copy.
const std::string& wizard() {
  static const std::string text = test_util::read_fixture("wizard.lmproj");
  return text;
}

std::string report(const support::Result<LoadedManifest>& r) {
  return r.ok() ? "loaded " + r->path : r.error().report();
}

// With no path given, exactly one name in the current directory may match, and folders count too.
// So a.lmproj beside a folder out.lmproj is refused as two matches, while out.lmproj alone is
// chosen and then fails on reading.
TEST(FindAndLoadManifest, DiscoveryInTheCurrentDirectory) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    // {dir} stands for the folder; {a}/{b}: the two names found, in the
    // order the system lists them.
    std::string expected;
  };
  const std::string multiple = "Multiple lmproj files found in current dir '{dir}': '{a}' and '{b}'";
  const std::string none = "No lmproj file found in current dir '{dir}'\n" + std::string(kNoManifestHint);
  const Case cases[] = {
      {"two files in any case", {"a.lmproj", "B.LMPROJ"}, {}, multiple},
      {"mixed case", {"docs.LmProj", "readme.txt"}, {}, "loaded {dir}/docs.LmProj"},
      {"a folder counts", {"a.lmproj"}, {"out.lmproj"}, multiple},
      {"the folder alone", {}, {"out.lmproj"},
       "Failed to read manifest file '{dir}/out.lmproj'\n\nCaused by:\n    not a regular file"},
      {"no extension, other extension", {".lmproj", "x.lmproj.bak", "lmproj"}, {},
       none},
      {"last dot decides", {"a.b.lmproj", "x.lmproj.bak"}, {}, "loaded {dir}/a.b.lmproj"},
      {"name not UTF-8", {"\xFF.lmproj"}, {}, none},
      {"empty", {}, {}, none},
  };
  // Each round searches from the start again, so a value must not contain its own key or the loop
  // would never end.
  auto fill = [](std::string text, std::string_view key, std::string_view value) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    for (const std::string& f : c.files) write(tmp / f, wizard());
    for (const std::string& d : c.dirs) ASSERT_TRUE(platform::fs::create_dir_all(tmp / d).ok());
    InDirectory in(tmp.path());
    const std::string expected = fill(c.expected, "{dir}", tmp.path());
    const std::string got = report(find_and_load_manifest(std::nullopt));
    if (expected.find("{a}") == std::string::npos) {
      EXPECT_EQ(got, expected);
      continue;
    }
    std::vector<std::string> names = c.files;
    names.insert(names.end(), c.dirs.begin(), c.dirs.end());
    ASSERT_EQ(names.size(), 2u);
    // The listing order of a folder is not fixed, so the message may name the two entries either
    // way round.
    const std::string one = fill(fill(expected, "{a}", names[0]), "{b}", names[1]);
    const std::string other = fill(fill(expected, "{a}", names[1]), "{b}", names[0]);
    EXPECT_TRUE(got == one || got == other) << got;
  }
}

// The working folder is a sibling of doc, so relative paths must climb out of it first. Read
// failures put the path in single quotes, parse failures in backticks.
TEST(FindAndLoadManifest, GivenPaths) {
  TempDir tmp;
  ASSERT_TRUE(platform::fs::create_dir_all(tmp / "doc").ok());
  ASSERT_TRUE(platform::fs::create_dir_all(tmp / "work").ok());
  write(tmp / "doc/Project.xml", wizard());
  // UTF-16 little endian with its byte-order mark.
  std::string utf16 = "\xFF\xFE";
  // Ten ASCII characters become twenty bytes, a zero after each. The mark's first byte, 0xFF,
  // cannot occur in UTF-8, so the file is refused at the reading stage, before any parsing.
  for (char c : std::string_view("<Project/>")) utf16 += std::string{c, '\0'};
  write(tmp / "doc/wide.lmproj", utf16);
  write(tmp / "doc/untitled.lmproj", test_util::replaced(wizard(), "<Title>Acme Components</Title>", ""));
  InDirectory in(tmp / "work");

  struct Case {
    std::string given;
    std::string expected;
  };
  const Case cases[] = {
      // Any extension; relative paths come back absolute and normalised.
      {"..\\doc\\Project.xml", "loaded {dir}/doc/Project.xml"},
      {"./../doc/./Project.xml", "loaded {dir}/doc/Project.xml"},
      {tmp / "doc/Project.xml", "loaded {dir}/doc/Project.xml"},
      {"../doc/missing.lmproj",
       "Failed to read manifest file '{dir}/doc/missing.lmproj'\n\nCaused by:\n    No such file or directory (os error 2)"},
      {"../doc/wide.lmproj",
       "Failed to read manifest file '{dir}/doc/wide.lmproj'\n\nCaused by:\n    stream did not contain valid UTF-8"},
      {"../doc/untitled.lmproj",
       "Failed to load manifest file `{dir}/doc/untitled.lmproj`\n\nCaused by:\n    missing field `Title` in `Project` at line 2, column 1"},
  };
  for (const Case& c : cases) {
    std::string expected = c.expected;
    for (size_t at; (at = expected.find("{dir}")) != std::string::npos;) expected.replace(at, 5, tmp.path());
    EXPECT_EQ(report(find_and_load_manifest(c.given)), expected) << c.given;
  }
}

// Unlike find_and_load_manifest, load_manifest keeps the path as given: the leading ./ is still
// there in the log and in the error.
TEST(LoadManifest, UsesThePathUnchangedAndLogsTheRecord) {
  TempDir tmp;
  write(tmp / "p.lmproj", wizard());
  InDirectory in(tmp.path());
  support::log::Capture capture;
  support::Result<DocProject> p = load_manifest("./p.lmproj");
  ASSERT_TRUE(p.ok()) << p.error().report();
  EXPECT_EQ(p->title, "Acme Components");
  EXPECT_EQ(capture.messages(support::log::Level::Debug),
            (std::vector<std::string>{"Load manifest file './p.lmproj'", debug_string(*p)}));
  EXPECT_EQ(capture.records().front().target, "lumenar::manifest");
  EXPECT_EQ(load_manifest("./q.lmproj").error().message(), "Failed to read manifest file './q.lmproj'");
}

TEST(ManifestFileName, ExtensionAfterTheLastDotIgnoringAsciiCase) {
  struct Case {
    std::string_view name;
    bool matches;
  };
  // A dot at the very start begins no extension, so .lmproj is refused, but in ..lmproj the last
  // dot has a character before it. A trailing space counts as part of the extension. A name must
  // also be valid UTF-8: 0xC3 0xA9 passes, a lone 0xFF does not.
  const Case cases[] = {
      {"a.lmproj", true},  {"B.LMPROJ", true},    {"docs.LmProj", true}, {"a.b.lmproj", true},
      {".lmproj", false},  {"x.lmproj.bak", false}, {"lmproj", false},   {"a.lmproj ", false},
      {"a.", false},       {"..lmproj", true},     {"a.lmprojx", false}, {"\xC3\xA9.lmproj", true},
      {"\xFF.lmproj", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_manifest_file_name(c.name), c.matches) << c.name;
}

TEST(SubstituteManifestPlaceholders, OnePassOverTheTextAsWritten) {
  struct Case {
    std::string author, email, copyright, comment, summary;
    std::string html, expected;
  };
  // A name that is unknown or in another case stays as written. In the row with the doubled
  // percent sign, that first placeholder is no match, the second becomes A between its outer
  // brackets, and the stray opening mark stays while the empty Email vanishes.
  const Case cases[] = {
      {"Ann", "", "", "", "", "<p><%Author%> (<%Email%>)</p>", "<p>Ann ()</p>"},
      {"Ann", "", "", "", "", "<p><%author%> <%Title%> <%Year%> <%TopicTitle%></p>",
       "<p><%author%> <%Title%> <%Year%> <%TopicTitle%></p>"},
      // What a field inserts is never scanned again, whichever placeholder
      // it holds: fields that name each other cannot multiply.
      {"", "", "(c) <%Comment%>", "nightly", "", "<%Copyright%>", "(c) <%Comment%>"},
      {"by <%Email%>", "a@b.c", "", "", "", "<%Author%>", "by <%Email%>"},
      {"<%Author%>", "", "", "", "", "<%Author%>!", "<%Author%>!"},
      {"", "", "", "<%Author%>", "", "<%Comment%>", "<%Author%>"},
      {"x", "", "", "", "S", "<%Author%><%Author%><%Summary%>", "xxS"},
      {"<b>&</b>", "", "", "", "", "<%Author%>", "<b>&</b>"},
      {"A", "", "", "", "", "<%Author%%> <<%Author%>> <%<%Email%>", "<%Author%%> <A> <%"},
      {"A", "", "", "", "", "<%Author%", "<%Author%"},
  };
  for (const Case& c : cases) {
    DocProject p;
    p.author = c.author;
    p.email = c.email;
    p.copyright = c.copyright;
    p.comment = c.comment;
    p.summary = c.summary;
    EXPECT_EQ(substitute_manifest_placeholders(p, c.html), c.expected) << c.html;
    EXPECT_EQ(substituted_size(p, c.html), c.expected.size()) << c.html;
  }
}

// Header and footer placeholders whose fields name one another: substituted
// pass after pass, each level multiplied the text (gigabytes from a 10 KB
// file). One pass gives a text linear in the file, and a text that would
// still grow past 1 MiB is refused when the file is loaded.
TEST(LoadManifest, PlaceholdersThatNameEachOtherStayLinear) {
  TempDir dir;
  auto repeat = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  auto manifest = [&](int fields, int header) {
    std::string text = wizard();
    for (const auto& [key, placeholder] :
         {std::pair{"Author", "&lt;%Email%&gt;"}, {"Email", "&lt;%Summary%&gt;"}, {"Summary", "&lt;%Copyright%&gt;"},
          {"Copyright", "&lt;%Comment%&gt;"}, {"Comment", "&lt;%Author%&gt;"}}) {
      const std::string open = fmt::format("<{}>", key), close = fmt::format("</{}>", key);
      const size_t a = text.find(open), b = text.find(close);
      EXPECT_NE(a, std::string::npos) << key;
      text.replace(a + open.size(), b - a - open.size(), repeat(placeholder, fields));
    }
    for (std::string_view key : {"HeaderHtml", "FooterHtml"}) {
      const std::string open = fmt::format("<{}>", key), close = fmt::format("</{}>", key);
      const size_t a = text.find(open), b = text.find(close);
      EXPECT_NE(a, std::string::npos) << key;
      text.replace(a + open.size(), b - a - open.size(), repeat("&lt;%Author%&gt;&lt;%Comment%&gt;", header));
    }
    return text;
  };

  const std::string path = dir.path() + "/doc.lmproj";
  // 120 placeholders make Author 1080 bytes (9 each) and Comment 1200 (10 each); 120 pairs then
  // give a header of 273600 bytes, under the limit of 1048576.
  write(path, manifest(120, 120));
  support::Result<DocProject> p = load_manifest(path);
  ASSERT_TRUE(p.ok()) << p.error().report();
  // The loaded record still holds the header as written. Had it been stored already substituted,
  // this pass would go one level deeper and the Email placeholders would be gone.
  const std::string header = substitute_manifest_placeholders(*p, p->header_html);
  EXPECT_EQ(header, repeat(repeat("<%Email%>", 120) + repeat("<%Author%>", 120), 120));
  EXPECT_EQ(substitute_manifest_placeholders(*p, p->footer_html), header);

  // Now Author is 9000 bytes and Comment 10000, so 120 pairs make the 2280000 in the message. The
  // footer would be as large, but the header is the one reported.
  write(path, manifest(1000, 120));
  support::Result<DocProject> big = load_manifest(path);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().report(),
            fmt::format("Failed to load manifest file `{}`\n\nCaused by:\n    `HeaderHtml` would grow to 2280000 bytes "
                        "with its placeholders replaced; at most 1048576 bytes are allowed",
                        path));
}

}  // namespace
}  // namespace lumenar::manifest
