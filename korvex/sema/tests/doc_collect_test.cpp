#include "korvex/sema/doc_collect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "korvex/sema/tests/driver.h"
#include "support/log/log.h"

namespace korvex::sema::testing {
namespace {

// Answers with the problems set for each symbol, and checks that the
// buffer it gets is empty.
class FakeDocParser final : public SymbolDocParser {
 public:
  std::map<uint32_t, support::Result<std::vector<DocParseProblem>>> answers;
  std::vector<Sym> calls;
  bool buffer_was_empty = true;

  support::Result<std::vector<DocParseProblem>> parse_symbol_doc(Sym sym, std::string& buffer) override {
    calls.push_back(sym);
    buffer_was_empty = buffer_was_empty && buffer.empty();
    buffer = "used";
    auto it = answers.find(sym.value);
    if (it == answers.end()) return std::vector<DocParseProblem>{};
    return it->second;
  }
};

// The main file: comments at the given lines; an include file with one more.
const std::string kMain =
    "unit Main;\n"
    "\n"
    "        /// abc\n"        // line 2, "///" at column 8
    "    /// def\n"            // line 3, "///" at column 4
    "procedure A;\n"
    "  /// a\n"                // line 5: mixed prefixes
    "  ///b\n"
    "/// cr\r\n"               // line 7: CRLF
    "  /// lf\r\n"
    "procedure B;\n"
    "  // not a doc line\n"    // line 10: malformed
    "  /// x\n"
    "{$I inc.inc}\n";
const std::string kInc =
    "{ included }\n"
    "   /// inc\n"             // line 1 of inc.inc
    "   /// two\n";

struct DocWorld {
  World w;
  types::Unit unit = w.units.add_unit("Main");
  source::SourceFile main = w.file("Main.pas", kMain);
  source::SourceFile inc = w.file("inc.inc", kInc);
  source::SourcePos inc_start = 0;
  FakeDocParser parser;
  std::string buffer = "left over";
  std::vector<DocCommentProblem> problems;
  DocCommentContext cx{w.db, unit, parser, buffer, problems};

  DocWorld() {
    source::SourceMap map = *source::SourceMap::create(main, kMain.size());
    inc_start = *map.add_include(inc, kInc.size(), static_cast<source::SourcePos>(kMain.find("{$I") + 1), 12);
    w.db.set_unit_source_map(unit, std::move(map));
  }
  // A symbol whose comment runs from `first` to the end of `last` in the main text.
  Sym commented(std::string_view first, std::string_view last) {
    const size_t from = kMain.find(first), to = kMain.find(last) + last.size();
    return with_range(static_cast<uint32_t>(from + 1), static_cast<uint32_t>(to - from));
  }
  Sym with_range(source::SourcePos pos, uint32_t len) {
    Sym s = w.sym("S" + std::to_string(pos), types::sym_kind::Var{});
    w.db.set_unit_doc_comment(unit, s, types::DocRange{pos, len});
    return s;
  }
  void answer(Sym s, std::vector<DocParseProblem> p) { parser.answers.emplace(s.value, std::move(p)); }
};

TEST(DocCollect, ProblemsPlacedInTheSource) {
  DocWorld d;
  Sym spaced = d.commented("/// abc", "/// def");
  Sym mixed = d.commented("/// a\n", "///b");
  Sym crlf = d.commented("/// cr", "/// lf");
  const size_t inc_from = kInc.find("/// inc");
  Sym included = d.with_range(d.inc_start + static_cast<uint32_t>(inc_from),
                              static_cast<uint32_t>(kInc.size() - 1 - inc_from));
  // Joined texts: "abc\ndef", " a\nb", "cr\nlf", "inc\ntwo".
  d.answer(spaced, {{"first", 3}, {"second", 7}, {"start", 0}});
  d.answer(mixed, {{"a", 1}, {"b", 3}});
  d.answer(crlf, {{"f", 4}});
  d.answer(included, {{"w", 5}});

  for (Sym s : {spaced, mixed, crlf, included}) collect_doc_comment(d.cx, s);
  const std::vector<DocCommentProblem> want = {
      {"first", d.main, 2, 8 + 4 + 3},
      {"second", d.main, 3, 4 + 4 + 3},
      {"start", d.main, 2, 8 + 4},
      // One line without the space: "///" is removed from every line.
      {"a", d.main, 5, 2 + 3 + 1},
      {"b", d.main, 6, 2 + 3 + 0},
      {"f", d.main, 8, 2 + 4 + 1},
      // Placed in the include file, by its own lines.
      {"w", d.inc, 2, 3 + 4 + 1},
  };
  EXPECT_EQ(d.problems, want);
  EXPECT_TRUE(d.parser.buffer_was_empty);
}

TEST(DocCollect, UnreadableCommentsAddNothing) {
  support::log::Capture quiet;  // the malformed comment's error
  DocWorld d;
  Sym no_comment = d.w.sym("Plain", types::sym_kind::Var{});
  Sym malformed = d.commented("// not a doc line", "/// x");
  Sym past_end = d.with_range(static_cast<uint32_t>(kMain.size() - 2), 10);
  Sym zero = d.with_range(0, 3);
  Sym no_span = d.with_range(0x90000000u, 3);
  Sym failing = d.commented("/// abc", "/// def");
  d.parser.answers.emplace(failing.value, support::Error("parse failed"));
  for (Sym s : {no_comment, malformed, past_end, zero, no_span, failing}) d.answer(s, {{"never", 0}});
  for (Sym s : {no_comment, malformed, past_end, zero, no_span, failing}) collect_doc_comment(d.cx, s);
  EXPECT_TRUE(d.problems.empty());
  // Only the well-formed comment reached the parser.
  EXPECT_EQ(d.parser.calls, std::vector<Sym>{failing});

  // A unit without a source map.
  World w;
  types::Unit bare = w.units.add_unit("Bare");
  Sym s = w.sym("S", types::sym_kind::Var{});
  w.db.set_unit_doc_comment(bare, s, types::DocRange{1, 3});
  std::string buf;
  std::vector<DocCommentProblem> out;
  DocCommentContext cx{w.db, bare, d.parser, buf, out};
  collect_doc_comment(cx, s);
  EXPECT_TRUE(out.empty());
}

TEST(DocCollect, PrefixLength) {
  EXPECT_EQ(doc_comment_prefix_len("/// a\n  /// b"), 4u);
  EXPECT_EQ(doc_comment_prefix_len("/// a\n  ///\n/// c"), 4u);
  EXPECT_EQ(doc_comment_prefix_len("/// a\n///b"), 3u);
  EXPECT_EQ(doc_comment_prefix_len("no"), std::nullopt);
}

// A folder tree of real files for the image tests, removed afterwards.
class ImageTree {
 public:
  ImageTree() : root_(std::filesystem::temp_directory_path() / fmt::format("lumenar-img-{}", ::getpid())) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~ImageTree() { std::filesystem::remove_all(root_); }
  ImageTree(const ImageTree&) = delete;
  ImageTree& operator=(const ImageTree&) = delete;

  std::string path(std::string_view rel) const { return (root_ / rel).lexically_normal().string(); }
  std::string file(std::string_view rel) const {
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "image";
    return path(rel);
  }

 private:
  std::filesystem::path root_;
};

struct Relocation {
  std::string name;
  std::string value;
  std::optional<std::string> kept;  // the attribute's new value, none when dropped
  std::optional<ImageResource> recorded;
  std::string problem;  // the start of the problem reported, if any
};

TEST(DocCollect, ImageSources) {
  const std::string cwd = std::filesystem::current_path().lexically_normal().string();
  ImageTree t;
  const std::string proj = t.path("w/proj");
  const std::string logo = t.file("w/proj/images/logo.png"), up = t.file("w/up.png"), pic = t.file("abs/pic.gif");
  const std::string amp = t.file("w/proj/a&b.png"), quoted = t.file("w/proj/say\"hi\".png");
  const Relocation cases[] = {
      {"src", "images\\logo.png", "resources/logo.png", ImageResource{logo, "resources/logo.png"}},
      {"src", "../up.png", "resources/up.png", ImageResource{up, "resources/up.png"}},
      {"src", pic, "resources/pic.gif", ImageResource{pic, "resources/pic.gif"}},
      {"src", "a&amp;b.png", "resources/a&amp;b.png", ImageResource{amp, "resources/a&b.png"}},
      {"src", "say&#34;hi&#34;.png", "resources/say&quot;hi&quot;.png",
       ImageResource{quoted, "resources/say\"hi\".png"}},
      // Web addresses stay as written.
      {"src", "http://example.com/a.png", "http://example.com/a.png", std::nullopt},
      {"src", "HTTPS://example.com/a.png", "HTTPS://example.com/a.png", std::nullopt},
      // Any other scheme is what a link may not have either: dropped and
      // reported, "javascript:" in any case and with blanks before it
      // among them (a drive letter reads as a scheme too).
      {"src", "javascript:alert(1)", std::nullopt, std::nullopt,
       "Image 'javascript:alert(1)' is not published: a source must be"},
      {"src", " JavaScript:alert(2)", std::nullopt, std::nullopt, "Image ' JavaScript:alert(2)' is not published"},
      {"src", "java&#9;script:alert(3)", std::nullopt, std::nullopt, "Image 'java\tscript:alert(3)' is not published"},
      {"src", "data:image/png;base64,AAAA", std::nullopt, std::nullopt, "Image 'data:image/png;base64,AAAA' is not"},
      {"src", "C:/pics/a.png", std::nullopt, std::nullopt, "Image 'C:/pics/a.png' is not published"},
      {"src", "C:\\pics\\a.png", std::nullopt, std::nullopt, "Image 'C:\\pics\\a.png' is not published"},
      {"src", "file:///x/y.png", std::nullopt, std::nullopt, "Image 'file:///x/y.png' is not published"},
      // Other attributes keep their values.
      {"alt", "a&amp;b", "a&amp;b", std::nullopt},
      {"SRC", "x.png", "x.png", std::nullopt},
      // Sources that cannot be read are dropped.
      {"src", "&bogus;.png", std::nullopt, std::nullopt},
      {"src", "a & b.png", std::nullopt, std::nullopt},
      // What names no image, or no file, keeps its text and is reported.
      {"src", "images/", "images/", std::nullopt, "Image 'images/' is not published: " + proj + "/images/"},
      {"src", "..", "..", std::nullopt, "Image '..' is not published: "},
      {"src", "images\\gone.png", "images\\gone.png", std::nullopt,
       "Image 'images/gone.png' not found: " + proj + "/images/gone.png"},
  };
  for (const Relocation& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<ImageResource> resources;
    ImageContext cx{proj, "resources", resources};
    std::optional<XmlAttribute> got = relocate_image_source(cx, XmlAttribute{c.name, c.value});
    if (c.kept) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, (XmlAttribute{c.name, *c.kept}));
    } else {
      EXPECT_FALSE(got);
    }
    if (c.recorded) {
      EXPECT_EQ(resources, std::vector<ImageResource>{*c.recorded});
    } else {
      EXPECT_TRUE(resources.empty());
    }
    EXPECT_EQ(cx.problem.value_or("").starts_with(c.problem), true) << cx.problem.value_or("");
    EXPECT_EQ(cx.problem.has_value(), !c.problem.empty());
  }

  std::vector<ImageResource> resources;
  ImageContext no_folder{proj, std::nullopt, resources};
  EXPECT_EQ(relocate_image_source(no_folder, XmlAttribute{"src", "./i/../images/logo.png"}),
            (XmlAttribute{"src", logo}));
  // A relative folder is taken against the current one.
  ImageContext relative{"proj", std::nullopt, resources};
  EXPECT_EQ(relocate_image_source(relative, XmlAttribute{"src", "logo.png"}), (XmlAttribute{"src", "logo.png"}));
  EXPECT_EQ(relative.problem, "Image 'logo.png' not found: " + cwd + "/proj/logo.png");
  EXPECT_FALSE(relocate_image_source(no_folder, support::Result<XmlAttribute>(support::Error("bad attribute"))));
}

TEST(DocCollect, OnlyImagesAreRecordedForPublishing) {
  // A comment may name any file; the build copies what is recorded into a
  // published site. What is refused, or not there, is reported instead.
  namespace fs = std::filesystem;
  ImageTree t;
  const fs::path dir = t.path("");
  fs::create_directories(dir / "d.png");
  t.file("r.png");
  t.file("secret");
  ASSERT_EQ(::mkfifo((dir / "f.png").c_str(), 0600), 0);
  fs::create_symlink(dir / "secret", dir / "key.png");
  fs::create_symlink(dir / "r.png", dir / "alias.png");
  fs::create_symlink(dir / "gone.png", dir / "dangling.png");
  struct Case {
    std::string src;
    bool recorded;
    std::string problem;  // how the reported problem starts
  };
  const Case cases[] = {
      {"r.png", true, ""},
      {"alias.png", true, ""},
      {"missing.WEBP", false, "Image 'missing.WEBP' not found: "},
      {"dangling.png", false, "Image 'dangling.png' not found: "},
      {"d.png", false, "Image 'd.png' is not published: "},
      {"f.png", false, "Image 'f.png' is not published: "},
      {"key.png", false, "Image 'key.png' is not published: "},
      {"secret", false, "Image 'secret' is not published: "},
      {"../../../../../../../../etc/shadow", false, "Image '../../../../../../../../etc/shadow' is not published: "},
      {"/home/user/.ssh/id_rsa", false, "Image '/home/user/.ssh/id_rsa' is not published: /home/user/.ssh/id_rsa"},
      {"notes.txt", false, "Image 'notes.txt' is not published: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    std::vector<ImageResource> resources;
    ImageContext cx{dir.string(), "res", resources};
    std::optional<XmlAttribute> got = relocate_image_source(cx, XmlAttribute{"src", c.src});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->value == c.src, !c.recorded);
    EXPECT_EQ(resources.size(), c.recorded ? 1u : 0u);
    EXPECT_TRUE(cx.problem.value_or("").starts_with(c.problem)) << cx.problem.value_or("");
    EXPECT_EQ(cx.problem.has_value(), !c.recorded);
  }
}

TEST(DocCollect, CollidingImageNamesGetDistinctStableTargets) {
  ImageTree t;
  for (std::string_view f : {"w/a/logo.png", "w/b/logo.png", "w/c/Logo.PNG"}) t.file(f);
  std::vector<ImageResource> resources;
  ImageContext a{t.path("w/a"), "res", resources};
  ImageContext b{t.path("w/b"), "res", resources};
  ImageContext c{t.path("w/c"), "res", resources};
  auto target = [&](ImageContext& cx, const std::string& src) {
    std::optional<XmlAttribute> got = relocate_image_source(cx, XmlAttribute{"src", src});
    return got ? got->value : std::string("<dropped>");
  };
  const std::string first = target(a, "logo.png");
  const std::string second = target(b, "logo.png");
  const std::string third = target(c, "Logo.PNG");  // the same name on a case-blind file system
  EXPECT_EQ(first, "res/logo.png");
  EXPECT_NE(second, first);
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  EXPECT_TRUE(second.starts_with("res/logo-") && second.ends_with(".png")) << second;
  EXPECT_TRUE(third.starts_with("res/Logo-") && third.ends_with(".PNG")) << third;
  // The same image keeps its target, however it is written.
  EXPECT_EQ(target(b, "./logo.png"), second);
  EXPECT_EQ(target(a, "sub/../logo.png"), first);
  // The hashed name depends on the image alone, not on what collided before.
  std::vector<ImageResource> other;
  ImageContext a2{t.path("w/a"), "res", other};
  ImageContext b2{t.path("w/b"), "res", other};
  target(a2, "logo.png");
  EXPECT_EQ(target(b2, "logo.png"), second);
  // Every recorded target names one source.
  for (const ImageResource& r : resources)
    for (const ImageResource& q : resources)
      if (r.target == q.target) {
        EXPECT_EQ(r.source, q.source);
      }
}

TEST(DocCollect, AbsoluteUrls) {
  for (std::string_view url : {"http://x", "https://x/y", "mailto:a@b", "C:/a", "c:\\a", "x+y-z.w:1", " http://x",
                               "ftp://user@host/f"})
    EXPECT_TRUE(is_absolute_url(url)) << url;
  for (std::string_view path : {"a.png", "images/a.png", "/a.png", ":x", "1a:b", "http://", "http:///", "",
                                "https://user@/x"})
    EXPECT_FALSE(is_absolute_url(path)) << path;
}

}  // namespace
}  // namespace korvex::sema::testing
