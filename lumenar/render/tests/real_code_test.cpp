// Whole builds of code nobody here wrote, and of small units that show what
// such code broke: a generated .lmproj read as `lumenar build` reads it, both
// themes, every page written once, no Error event, and every link and
// #fragment of the written site leading somewhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lumenar/docgen/fs.h"
#include "lumenar/manifest/load.h"
#include "lumenar/render/driver.h"
#include "lumenar/workspace/workspace.h"
#include "platform/fs/temp_dir.h"
#include "platform/registry/memory_registry.h"
#include "site_fakes.h"
#include "site_links.h"
#include "support/log/log.h"

namespace lumenar::render {
namespace {

namespace fs = std::filesystem;

// The disk, counting the writes and copies of each path.
class RealCodeCountingFs final : public docgen::FileSystem {
 public:
  // Creating folders, reading, locking and removing go straight to the disk. Only write() and
  // copy() add to the counts, because a page written twice shows up there and nowhere else.
  support::Status create_dir_all(std::string_view path) const override { return disk_.create_dir_all(path); }
  support::Result<uint64_t> copy(std::string_view from, std::string_view to) const override {
    // The target is counted, not the source, and before the disk is asked, so a copy that fails
    // still counts. A path that is written once and copied to once ends with a count of 2.
    count(to);
    return disk_.copy(from, to);
  }
  support::Status write(std::string_view path, std::string_view bytes) const override {
    // Shares its counter with copy(), so a page and a copied resource that end up on the same path
    // are also seen as a repeat.
    count(path);
    return disk_.write(path, bytes);
  }
  support::Status create_dir_within(std::string_view root, std::string_view path) const override {
    return disk_.create_dir_within(root, path);
  }
  support::Result<std::unique_ptr<docgen::FolderLock>> lock_output_dir(std::string_view root) const override {
    return disk_.lock_output_dir(root);
  }
  support::Result<std::optional<std::string>> read(std::string_view path) const override { return disk_.read(path); }
  // A removal leaves the counts alone: a file written, removed and written again in one build
  // still counts as written twice.
  support::Result<bool> remove_within(std::string_view root, std::string_view path) const override {
    return disk_.remove_within(root, path);
  }
  // Paths written more than once, with their counts.
  std::vector<std::string> repeated() const {
    // Takes the same lock as count(), so the map is not read while another thread adds to it.
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // The map is ordered, so the list comes out sorted by path and a failure message reads the
    // same from run to run.
    for (const auto& [path, n] : writes_)
      if (n > 1) out.push_back(fmt::format("{} ({} times)", path, n));
    return out;
  }
  std::size_t files() const {
    std::lock_guard lock(mutex_);
    return writes_.size();
  }
  // Gives each path once, however often it was written, spelled exactly as the caller of write()
  // or copy() passed it.
  std::vector<std::string> written() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [path, n] : writes_) out.push_back(path);
    return out;
  }

 private:
  // The key is the path as text, with no normalising: two spellings of one file would be two
  // entries with a count of 1 each. A new key starts at 0, so the first write gives 1.
  void count(std::string_view path) const {
    std::lock_guard lock(mutex_);
    ++writes_[std::string(path)];
  }
  docgen::DiskFileSystem disk_;
  mutable std::mutex mutex_;
  // Mutable, as is the mutex, because the file system's interface is const throughout while the
  // counts change with each write.
  mutable std::map<std::string, int> writes_;
};

// Creates the missing parent folders first, since opening a stream does not. An existing file is
// replaced, which the fcl-base test needs when it rewrites its program. Binary mode keeps line
// ends and the image's bytes as given.
void real_code_write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A documentation project file as the wizard writes one.
std::string real_code_lmproj(std::string_view title, std::string_view theme, const std::vector<std::string>& sources,
                             std::string_view output_dir, std::string_view summary = "", bool inherited = true,
                             bool accessors = false) {
  // All sources end up side by side inside the one Sources element, in the order of the vector. An
  // empty vector leaves that element empty.
  std::string source_lines;
  for (const std::string& s : sources) source_lines += fmt::format("<Source>{}</Source>", s);
  // The placeholders are filled by position, in the order of the XML elements and not of this
  // function's parameters: title, summary, theme, inherited, accessors, sources, output folder. A
  // bool is formatted as true or false, the form the other flags have. The values go in unescaped,
  // so callers must pass text without characters special to XML, such as an ampersand.
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<Project Version="1.0">
  <Title>{}</Title><Summary>{}</Summary><Author></Author><Theme>{}</Theme>
  <GlobalSearchPaths>false</GlobalSearchPaths><ShowImplementationSection>false</ShowImplementationSection>
  <ShowPrivateMembers>false</ShowPrivateMembers><ShowProtectedMembers>true</ShowProtectedMembers>
  <ShowInheritedMembers>{}</ShowInheritedMembers><ShowPropertyAccessors>{}</ShowPropertyAccessors>
  <FileNamePolicy>0</FileNamePolicy><CompilerVersion>27</CompilerVersion><TargetPlatform>12</TargetPlatform>
  <Sources>{}</Sources>
  <Outputs><Output Type="HTML"><Active>true</Active><OutputDirectory>{}</OutputDirectory></Output></Outputs>
</Project>
)",
                     title, summary, theme, inherited, accessors, source_lines, output_dir);
}

// What one build left behind, copied out of the reporter, the log and the file system, which end
// with real_code_build(). When a build stops early the fields keep their initial values, and the
// cause has already been recorded as a test failure.
struct RealCodeBuild {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::size_t topics = 0;   // announced
  std::size_t created = 0;  // TopicCreated events
  std::vector<std::string> repeated;
  // Holds distinct paths, so its size is the number of files and not of writes; the fcl-base test
  // compares it with what lies in the folder.
  std::vector<std::string> written;        // every path written or copied
  std::vector<std::string> logged_errors;  // error records of the log
  std::string site;
  site_links::Report links;
};

// `lumenar build` of the project file as the program runs it, in process.
RealCodeBuild real_code_build(const std::string& lmproj, bool learn) {
  // Each failure below is recorded with ADD_FAILURE and followed by a return, because the ASSERT
  // macros only work in functions returning void. The caller therefore carries on, and
  // expect_sound() then judges a mostly empty result.
  RealCodeBuild out;
  auto project = manifest::load_manifest(lmproj);
  if (!project) {
    ADD_FAILURE() << project.error().report();
    return out;
  }
  // An empty registry stands in for the machine's own, so the result does not depend on an
  // installed IDE. The options hold only a pointer to it; being declared before the workspace, it
  // is destroyed after it.
  const platform::registry::MemoryRegistry no_ide;
  workspace::LoadOptions options;
  options.registry = &no_ide;
  // The manifest is moved into the workspace and must not be used after this call. The path of the
  // project file goes along with it, and the tests write their source and output folders relative
  // to that file.
  auto ws = workspace::load_workspace(std::move(*project), lmproj, options);
  if (!ws) {
    ADD_FAILURE() << ws.error().report();
    return out;
  }
  // The engine is moved into the build below, so each call makes its own and nothing is carried
  // from one theme to the next.
  auto engine = ::platform::xslt::TransformEngine::from_stylesheets("/", ::platform::xslt::html_stylesheet_text(),
                                                                    ::platform::xslt::xml_stylesheet_text());
  if (!engine.ok()) {
    ADD_FAILURE() << engine.error().message();
    return out;
  }
  // The three observers of the build: files written, events reported, records logged. They have to
  // exist before generate_documentation() runs and are read only after it has returned.
  RealCodeCountingFs disk;
  fakes::RecordingReporter reporter;
  support::log::Capture log;
  // The theme reaches the build twice, as the flag here and as the Theme element of the project
  // file. Callers must keep the two in step, which the tests do by deriving the name from the
  // flag.
  auto stats = generate_documentation(**ws, std::move(*engine), std::nullopt, learn, 2, disk, reporter, false, false,
                                      nullptr);
  if (!stats.ok()) {
    ADD_FAILURE() << stats.error().report();
    return out;
  }
  // Success is layered: the run as a whole may succeed while its HTML output is absent or has
  // failed. The test for absence comes first, since the second one looks inside the output.
  if (!stats->html || !stats->html->ok()) {
    ADD_FAILURE() << (stats->html ? stats->html->error().report() : "no HTML output");
    return out;
  }
  // The folder is taken from the index page the build reports, not from the project file, so the
  // link check looks at the place the pages really went to.
  out.site = fs::path(stats->html->value().index_path).parent_path().string();
  for (const auto& e : reporter.events()) {
    if (const auto* err = std::get_if<docgen::event::Error>(&e.data)) out.errors.push_back(err->text);
    if (const auto* w = std::get_if<docgen::event::Warning>(&e.data)) out.warnings.push_back(w->text);
    // Assigned, not added: if several such events came, the last one would count. TopicCreated
    // below is summed over the whole run, so the two numbers agree only when a build announces its
    // topics once.
    if (const auto* p = std::get_if<docgen::event::PreparingGenerator>(&e.data)) out.topics = p->topics;
    if (std::holds_alternative<docgen::event::TopicCreated>(e.data)) ++out.created;
  }
  out.repeated = disk.repeated();
  out.written = disk.written();
  out.logged_errors = log.messages(support::log::Level::Error);
  // Reads the finished site from the disk, so it has to come after the build. A link to a page
  // written late would otherwise look broken.
  out.links = site_links::check_site(out.site);
  return out;
}

// What every build of real code must give.
void expect_sound(const RealCodeBuild& b, const std::string& what) {
  // These are EXPECT checks and not ASSERT ones, so one bad build shows all its kinds of trouble
  // at once. Each message gives the number of findings and just the first, as a large library
  // could give thousands.
  EXPECT_TRUE(b.errors.empty()) << what << ": " << b.errors.size() << " Error events, the first:\n"
                                << (b.errors.empty() ? "" : b.errors.front());
  EXPECT_TRUE(b.repeated.empty()) << what << ": " << b.repeated.size() << " files written again, the first: "
                                  << (b.repeated.empty() ? "" : b.repeated.front());
  EXPECT_TRUE(b.logged_errors.empty()) << what << ": " << b.logged_errors.size() << " errors logged, the first: "
                                       << (b.logged_errors.empty() ? "" : b.logged_errors.front());
  // Finds topics that vanish without an Error event: 12 announced and 11 created fails here even
  // though the list of errors is empty.
  EXPECT_EQ(b.created, b.topics) << what;
  // Keeps the next check honest, for a site without pages has no broken links either.
  EXPECT_GT(b.links.pages, 0u) << what;
  EXPECT_TRUE(b.links.broken.empty()) << what << ": " << b.links.broken.size() << " of " << b.links.links
                                      << " links broken, the first: "
                                      << (b.links.broken.empty() ? "" : b.links.broken.front());
}

// Small units with what real libraries have: overloads without comments,
// an unscoped enumeration, conversion operators that differ only in their
// result, a method overloading only an inherited one, overloads of which
// one is private (not shown), an image that already lies where the site
// copies it to, and a project group whose title is "index".
constexpr std::string_view kRealCodeShapes = R"(unit Shapes;

interface

type
  /// <summary>Colours.</summary>
  /// <remarks><img src="site/resources/logo.png"/></remarks>
  TColor = (
    /// <summary>Red<b>dish.</summary>
    clRed,
    clGreen);

  TMoney = record
    Cents: Int64;
    class operator Implicit(const A: TMoney): Int64;
    class operator Implicit(const A: TMoney): Double;
  end;

  TBase = class
  public
    procedure Draw(X: Integer); overload; virtual;
  end;

  TDerived = class(TBase)
  private
    procedure Put(A: Integer); overload;
  public
    procedure Draw(const S: string); overload;
    procedure Put(const S: string); overload;
  end;

function Twice(A: Integer): Integer; overload;
function Twice(const S: string): string; overload;

implementation

class operator TMoney.Implicit(const A: TMoney): Int64; begin Result := A.Cents; end;
class operator TMoney.Implicit(const A: TMoney): Double; begin Result := A.Cents / 100; end;
procedure TBase.Draw(X: Integer); begin end;
procedure TDerived.Draw(const S: string); begin end;
procedure TDerived.Put(A: Integer); begin end;
procedure TDerived.Put(const S: string); begin end;
function Twice(A: Integer): Integer; begin Result := 2 * A; end;
function Twice(const S: string): string; begin Result := S + S; end;

end.
)";

TEST(RealCode, SmallUnitsOfWhatRealLibrariesHaveBuildCleanly) {
  platform::fs::TempDir dir("lumenar-real");
  // The units lie one folder below the project file, so its sources and output folder must be
  // resolved against the project file's own folder.
  const fs::path geometry = fs::path(dir.path()) / "Geometry";
  real_code_write(geometry / "Shapes.pas", kRealCodeShapes);
  real_code_write(geometry / "Geo.dpr", "program Geo;\n\nuses\n  Shapes in 'Shapes.pas';\n\nbegin\nend.\n");
  // With a second program, the Legacy site gets a start page listing both. Its title "index" would
  // give it the file name of the frames page, which is the clash tested below.
  real_code_write(geometry / "Other.dpr", "program Other;\n\nbegin\nend.\n");
  // The bytes need not be a real image, only be easy to compare. A copy that first emptied its
  // target would leave 0 of the 4096 bytes when source and target are one file.
  const std::string logo(4096, 'L');
  // The unit refers to its image as site/resources/logo.png, seen from Geometry, and the output
  // folder is Geometry/site. The image's source and the place the site keeps it are therefore the
  // same file.
  const fs::path site = geometry / "site";
  real_code_write(site / "resources/logo.png", logo);

  // Both themes build into the same folder, and the image is written only once, before the loop.
  // The Legacy round thus also shows that the image survived whatever was cleared away from the
  // Learn site.
  for (const bool learn : {true, false}) {
    const std::string theme = learn ? "Learn" : "Legacy";
    const std::string lmproj = dir / (theme + ".lmproj");
    // The paths use backslashes, as project files from Windows do, so the build has to translate
    // them where the separator is a slash.
    real_code_write(lmproj, real_code_lmproj("index", theme, {"Geometry\\Geo.dpr", "Geometry\\Other.dpr"}, "Geometry\\site"));
    const RealCodeBuild b = real_code_build(lmproj, learn);
    expect_sound(b, theme);
    // The broken comment of the enumeration value is one problem, not one
    // per place the value is listed.
    EXPECT_EQ(b.warnings.size(), 1u) << theme << ": " << testing::PrintToString(b.warnings);
    // The image was copied onto itself: still whole, and not the build's to
    // remove later.
    EXPECT_EQ(site_links::read_text(site / "resources/logo.png"), logo) << theme;
    // This file is taken as the build's list of its own files. A name on it may be deleted by a
    // later build, so an image that belongs to the sources must not appear there.
    EXPECT_EQ(site_links::read_text(site / ".lumenar-files").find("logo.png"), std::string::npos) << theme;
    const std::string index = site_links::read_text(site / "index.html");
    if (learn) {
      // In the Learn theme index.html is the start page itself, so it has to name the project Geo.
      // In the Legacy theme that file holds the frames, and the start page moves to index-2.html.
      EXPECT_NE(index.find("Geo"), std::string::npos);
    } else {
      // The frames page stays the frames page (a topic written over it loads
      // itself into its own frame for ever); the start page titled "index"
      // has a name of its own.
      EXPECT_NE(index.find("id=\"navigationFrame\""), std::string::npos) << index.substr(0, 400);
      EXPECT_TRUE(fs::is_regular_file(site / "index-2.html"));
    }
  }
}

// What a reader relies on, in a unit that has each: deprecated and
// experimental members, "<inheritdoc/>" up an override chain to an
// interface, a class implementing a generic interface, overloads told apart
// by their parameters, links without text, a langword, links a comment
// should not be allowed to write, and a start page describing its project.
constexpr std::string_view kRealCodeReader = R"pas(unit Reader;

interface

type
  /// <summary>Anything with an area.</summary>
  IMeasurable = interface
    /// <summary>The area in square units.</summary>
    function Area: Double;
  end;

  /// <summary>Compares two values.</summary>
  IComparer<T> = interface
    /// <summary>Tells which value comes first.</summary>
    function Compare(const A, B: T): Integer;
  end;

  /// <summary>A shape.</summary>
  TShape = class(TObject, IMeasurable)
  public
    /// <inheritdoc/>
    function Area: Double; virtual; abstract;
    /// <summary>The old way to paint.</summary>
    procedure Paint; deprecated;
    /// <summary>The new way to paint.</summary>
    procedure Render; experimental;
  end;

  /// <summary>A circle.</summary>
  /// <remarks>Empty when its centre is <see langword="nil"/>; ordered by <see cref="IComparer{T}"/>;
  /// <a href="javascript:alert(1)">run me</a>, <a href=" JavaScript:alert(2)">run me too</a>,
  /// <a href="https://example.org/circle">the guide</a>.</remarks>
  TCircle = class(TShape)
  public
    /// <inheritdoc/>
    function Area: Double; override;
  end;

  /// <summary>Compares whole numbers.</summary>
  TIntComparer = class(TObject, IComparer<Integer>)
  public
    function Compare(const A, B: Integer): Integer;
  end;

  /// <summary>A running sum.</summary>
  TSum = class
  public
    /// <summary>Adds a number.</summary>
    procedure Add(A: Integer); overload;
    /// <summary>Adds a text's length.</summary>
    procedure Add(const S: string); overload;
    /// <summary>Adds two numbers.</summary>
    procedure Add(A, B: Integer); overload;
  end;

implementation

procedure TShape.Paint; begin end;
procedure TShape.Render; begin end;
function TCircle.Area: Double; begin Result := 0; end;
function TIntComparer.Compare(const A, B: Integer): Integer; begin Result := A - B; end;
procedure TSum.Add(A: Integer); begin end;
procedure TSum.Add(const S: string); begin end;
procedure TSum.Add(A, B: Integer); begin end;

end.
)pas";

// Used only in failure messages, to show which name a missing page was given instead. The names
// are relative to the site and come in the order the folder yields them.
std::string real_code_all_pages(const fs::path& site) {
  std::string names;
  for (const auto& e : fs::recursive_directory_iterator(site))
    if (e.path().extension() == ".html") names += fs::relative(e.path(), site).string() + "\n";
  return names;
}

// A text a page of the site must hold, or must not.
struct RealCodeExpect {
  // The fields are plain pointers and own nothing, so the tables are filled with string literals
  // or with pointers to them.
  const char* page;   // file of the site
  const char* what;   // what the reader relies on
  // Compared byte for byte with the HTML, so it must be escaped the way the theme writes it: a
  // generic T appears as &lt;T&gt;. When present is false, this is the text that must not occur
  // anywhere on the page.
  const char* shown;  // text the page holds
  bool present;
};

void expect_pages(const fs::path& site, const std::string& what, std::span<const RealCodeExpect> expects) {
  for (const RealCodeExpect& e : expects) {
    // A missing page fails even where the row asks for text to be absent. Otherwise a renamed page
    // would quietly satisfy each "must not hold" row.
    if (!fs::is_regular_file(site / e.page)) {
      ADD_FAILURE() << what << ": no page " << e.page << " among\n" << real_code_all_pages(site);
      continue;
    }
    const std::string html = site_links::read_text(site / e.page);
    // One comparison serves both directions: found with present true passes, found with present
    // false fails, and the other way round. The whole page is printed on failure, since the text
    // is often there in a slightly different form.
    EXPECT_EQ(html.find(e.shown) != std::string::npos, e.present)
        << what << ", " << e.page << ": " << e.what << " (" << e.shown << ")\n" << html;
  }
}

TEST(RealCode, PagesSayWhatTheSourceSays) {
  platform::fs::TempDir dir("lumenar-reader");
  const fs::path src = fs::path(dir.path()) / "src";
  real_code_write(src / "Reader.pas", kRealCodeReader);
  // Only the programs are listed as sources of the project; the unit is reached through this uses
  // clause and its relative path.
  real_code_write(src / "Readers.dpr", "program Readers;\n\nuses\n  Reader in 'Reader.pas';\n\nbegin\nend.\n");
  // Two projects: the Legacy site has a start page listing them.
  real_code_write(src / "Tools.dpr", "program Tools;\n\nbegin\nend.\n");

  using Expect = RealCodeExpect;
  // clang-format off
  const Expect learn[] = {
      {"Reader.TShape.Paint.html", "deprecated page marked", "<p class=\"alert-title\">Deprecated</p>", true},
      {"Reader.TShape.Render.html", "experimental page marked", "<p class=\"alert-title\">Experimental</p>", true},
      {"Reader.TCircle.Area.html", "inheritdoc through the override to the interface", "The area in square units.", true},
      {"Reader.TShape.Area.html", "inheritdoc to the interface", "The area in square units.", true},
      {"Reader.TIntComparer.Compare.html", "generic interface method's documentation", "Tells which value comes first.", true},
      {"Reader.TSum.Add.html", "overload headings differ", ">TSum.Add(Integer, Integer)</h3>", true},
      {"Reader.TSum.Add.html", "overload headings differ", ">TSum.Add(string)</h3>", true},
      {"Reader.TCircle.html", "langword as code", "<code>nil</code>", true},
      {"Reader.TCircle.html", "script link refused", "javascript:", false},
      {"Reader.TCircle.html", "script link refused", "JavaScript:", false},
      {"Reader.TCircle.html", "script link's text kept", "run me too", true},
      {"Reader.TCircle.html", "web link kept", "href=\"https:&#x2f;&#x2f;example.org&#x2f;circle\"", true},
      {"index.html", "start page describes the project", "Circles, sums and comparers.", true},
  };
  // The themes put the same facts in different places: Learn heads each overload on the method's
  // page, Legacy lists them on the page of the type. Here the script schemes are looked for only
  // inside an href, and the second one keeps the leading space it has in the source, while the
  // Learn rows forbid them anywhere on the page.
  const Expect legacy[] = {
      {"Reader.TShape.html", "deprecated member marked", "<b data-tag=\"b\">Deprecated</b>", true},
      {"Reader.TCircle.Area.html", "inheritdoc through the override to the interface", "The area in square units.", true},
      {"Reader.TShape.html", "inherited summary in the member table", "The area in square units.", true},
      {"Reader.TIntComparer.Compare.html", "generic interface method's documentation", "Tells which value comes first.", true},
      {"Reader.TSum.html", "overloads told apart", ">Add(Integer, Integer)</a>", true},
      {"Reader.TSum.html", "overloads told apart", ">Add(string)</a>", true},
      {"Reader.TCircle.html", "cref link text is the display name", ">IComparer&lt;T&gt;</", true},
      {"Reader.TCircle.html", "langword as code", "<code>nil</code>", true},
      {"Reader.TCircle.html", "script link refused", " href=\"javascript:", false},
      {"Reader.TCircle.html", "script link refused", " href=\" JavaScript:", false},
      {"Reader.TCircle.html", "script link's text kept", "run me too", true},
      {"Reader.TCircle.html", "web link kept", "href=\"https://example.org/circle\"", true},
      {"index-2.html", "start page describes the project", "Circles, sums and comparers.", true},
  };
  // clang-format on
  for (const bool learn_theme : {true, false}) {
    const std::string theme = learn_theme ? "Learn" : "Legacy";
    const std::string lmproj = dir / (theme + ".lmproj");
    // Each theme has a folder of its own here, so no page left by the other theme can satisfy a
    // row.
    real_code_write(lmproj, real_code_lmproj("index", theme, {"src\\Readers.dpr", "src\\Tools.dpr"}, theme, "Circles, sums and comparers."));
    const RealCodeBuild b = real_code_build(lmproj, learn_theme);
    expect_sound(b, theme);
    const fs::path site = fs::path(dir.path()) / theme;
    expect_pages(site, theme, learn_theme ? std::span<const Expect>(learn) : std::span<const Expect>(legacy));
  }
}

// What a Delphi reader takes from a declaration, in units that have each:
// defaults naming nil, a constant and an enumeration value; enumerations,
// one with values; generic constraints; abstract and sealed classes; a
// deprecation message; accessors; three classes Checks in three units; a
// property implementing two interfaces' Items; a script as an image
// source; packages described by a comment, by {$DESCRIPTION} and by
// nothing, and a program.
constexpr std::string_view kTrustRoot = R"pas(unit Root;

interface

type
  /// <summary>Root checks.</summary>
  Checks = class
  end;

implementation

end.
)pas";

// The ancestor must be written with its unit, as the class has the same name. With Shades this
// makes a chain of three classes called Checks, which a page can only tell apart by unit.
constexpr std::string_view kTrustBase = R"pas(unit Base;

interface

uses Root;

type
  /// <summary>Base checks.</summary>
  Checks = class(Root.Checks)
  end;

implementation

end.
)pas";

// The defaults of Get are chosen so that a folded value would show: nil as 0, or TSide.sRight as 4
// instead of its name. The single property Items of TPainter matches the Items of both interfaces,
// so its page has to link to two.
constexpr std::string_view kTrustShades = R"pas(unit Shades;

interface

uses Base;

type
  /// <summary>Shades of grey.</summary>
  TShade = (sLight, sMid, sDark);
  /// <summary>Sides.</summary>
  TSide = (sLeft = 1, sRight = 4);
  /// <summary>Modes.</summary>
  TMode = (mSlow, mFast);

const
  /// <summary>The usual mode.</summary>
  DefaultMode = mFast;

type
  /// <summary>Items.</summary>
  IItems<T> = interface
    function GetItems: T;
    /// <summary>The items.</summary>
    property Items: T read GetItems;
  end;

  /// <summary>Other items.</summary>
  IOther<T> = interface
    function GetItems: T;
    /// <summary>The other items.</summary>
    property Items: T read GetItems;
  end;

  /// <summary>A painter.</summary>
  /// <remarks>Not <img src="javascript:alert(1)"/> here.</remarks>
  TPainter = class abstract(TObject, IItems<Integer>, IOther<Integer>)
  private
    FWidth: Integer;
    function GetItems: Integer;
  public
    /// <summary>Gets one.</summary>
    function Get<T: record>(const Target: TObject = nil; Mode: TMode = DefaultMode; Side: TSide = TSide.sRight): T;
    /// <summary>Old.</summary>
    procedure Paint; deprecated 'use Draw instead';
    /// <summary>The width.</summary>
    property Width: Integer read FWidth;
    /// <summary>The items.</summary>
    property Items: Integer read GetItems;
  end;

  /// <summary>Sealed.</summary>
  TFinal = class sealed(TPainter)
  end;

  /// <summary>Checks here.</summary>
  Checks = class(Base.Checks)
  end;

implementation

function TPainter.GetItems: Integer; begin Result := 0; end;
function TPainter.Get<T>(const Target: TObject; Mode: TMode; Side: TSide): T; begin end;
procedure TPainter.Paint; begin end;

end.
)pas";

TEST(RealCode, DeclarationsAReaderCanTrust) {
  platform::fs::TempDir dir("lumenar-trust");
  const fs::path src = fs::path(dir.path()) / "src";
  real_code_write(src / "Root.pas", kTrustRoot);
  real_code_write(src / "Base.pas", kTrustBase);
  real_code_write(src / "Shades.pas", kTrustShades);
  // This package names the three units, so they are all documented through it. Its description
  // comes from the comment before the package keyword.
  real_code_write(src / "Paint.dpk",
                  "/// <summary>The painting package.</summary>\npackage Paint;\n\ncontains\n  Shades in 'Shades.pas',\n"
                  "  Base in 'Base.pas',\n  Root in 'Root.pas';\n\nend.\n");
  // This package has no documentation comment, only the directive, while the program below has
  // neither. Together the three cover each source a description can come from.
  real_code_write(src / "Tools.dpk", "package Tools;\n\n{$DESCRIPTION 'Tools for painters'}\n\nend.\n");
  real_code_write(src / "Demo.dpr", "program Demo;\n\nbegin\nend.\n");

  using Expect = RealCodeExpect;
  // Both themes write a declaration HTML-escaped.
  const char* const get = "function Get&lt;T: record&gt;(const Target: TObject = nil; Mode: TMode = DefaultMode; "
                          "Side: TSide = TSide.sRight): T";
  // clang-format off
  const Expect both[] = {
      {"Shades.TPainter.Get(T).html", "defaults and constraint as written", get, true},
      {"Shades.TPainter.Get(T).html", "no folded default", "TObject = 0", false},
      {"Shades.TShade.html", "an enumeration's values", "type TShade = (sLight, sMid, sDark)", true},
      {"Shades.TSide.html", "explicit values", "type TSide = (sLeft = 1, sRight = 4)", true},
      {"Shades.TPainter.html", "abstract", "type TPainter = class abstract(TObject)", true},
      {"Shades.TFinal.html", "sealed", "type TFinal = class sealed(TPainter)", true},
      {"Shades.TPainter.Paint.html", "the deprecation message", "use Draw instead", true},
      {"Shades.Checks.html", "an ancestor of the same name", "type Checks = class(Base.Checks)", true},
      {"Shades.Checks.html", "same-named ancestors by their units", ">Base.Checks</a>", true},
      {"Shades.Checks.html", "same-named ancestors by their units", ">Root.Checks</a>", true},
      {"Shades.TPainter.Items.html", "the interfaces implemented", ">IItems&lt;T&gt;.Items</a>", true},
      {"Shades.TPainter.Items.html", "the interfaces implemented", ">IOther&lt;T&gt;.Items</a>", true},
      {"Shades.IItems(T).Items.html", "the class implementing it", ">TPainter.Items</a>", true},
      {"Shades.TPainter.html", "a script is no image", "javascript:", false},
      {"Shades.TPainter.html", "nor an empty image", "<img src=\"\"", false},
  };
  const Expect learn[] = {
      {"Shades.TPainter.Paint.html", "the message in the Deprecated box",
       "<p class=\"alert-title\">Deprecated</p><p>use Draw instead</p>", true},
      {"index.html", "a package's own comment", "The painting package.", true},
      {"index.html", "a package's description", "Tools for painters", true},
      {"index.html", "a program among the applications", "<h2 id=\"applications\">Applications</h2>", true},
  };
  // Paint.html and Demo.html are rows of this theme alone: the Learn rows look for packages and
  // programs on index.html. The row "unit Paint" fails if a package is declared as though it were
  // a unit.
  const Expect legacy[] = {
      {"Shades.TPainter.Paint.html", "the message in the Deprecated section", "<p class=\"deprecated-message\">use Draw instead</p>", true},
      {"Shades.TPainter.html", "the message in the member list", "<b data-tag=\"b\">Deprecated</b>: use Draw instead.", true},
      {"Paint.html", "a package's declaration", "<pre class=\"syntax\">package Paint</pre>", true},
      {"Paint.html", "not a unit's", "unit Paint", false},
      {"Demo.html", "a program's declaration", "<pre class=\"syntax\">program Demo</pre>", true},
      {"index-2.html", "no empty Syntax box on the start page", "syntax-section", false},
      {"index-2.html", "a package's own comment", "The painting package.", true},
      {"index-2.html", "a package's description", "Tools for painters", true},
      {"index-2.html", "a program among the applications", "<span class=\"label\">Applications</span>", true},
  };
  // The options, each way: inherited members of TPainter on TFinal's page,
  // accessors in property declarations.
  const Expect inherited_no_accessors[] = {
      {"Shades.TFinal.html", "inherited members listed", "Gets one.", true},
      {"Shades.TPainter.Width.html", "no accessors", "read FWidth", false},
  };
  // The last row forbids "write" anywhere on the page, not just in the declaration. Adding that
  // word to the summary of Width in the unit would make it fail.
  const Expect accessors_no_inherited[] = {
      {"Shades.TFinal.html", "no inherited members", "Gets one.", false},
      {"Shades.TPainter.Width.html", "a read-only property", "property Width: Integer read FWidth", true},
      {"Shades.TPainter.Width.html", "nothing to write it with", "write", false},
  };
  // clang-format on
  for (const bool options : {false, true}) {
    // Two option settings times two themes make four builds. With options false, inherited members
    // are shown and accessors are not; with true it is the reverse, so each setting is seen both
    // on and off.
    for (const bool learn_theme : {true, false}) {
      const std::string theme = learn_theme ? "Learn" : "Legacy";
      // Gives Learn, Legacy, Learn-2 and Legacy-2, used for both the project file and the output
      // folder, so no build finds the pages of another.
      const std::string out = theme + (options ? "-2" : "");
      const std::string lmproj = dir / (out + ".lmproj");
      real_code_write(lmproj, real_code_lmproj("index", theme, {"src\\Paint.dpk", "src\\Tools.dpk", "src\\Demo.dpr"},
                                               out, "The project summary.", !options, options));
      const RealCodeBuild b = real_code_build(lmproj, learn_theme);
      expect_sound(b, out);
      // The script is reported as a documentation problem, once.
      EXPECT_EQ(std::count_if(b.warnings.begin(), b.warnings.end(),
                              [](const std::string& w) {
                                // Only this message is counted, and other warnings are let
                                // through. The count must be exactly 1: 0 would mean the image was
                                // dropped silently, and 2 that it was reported again for another
                                // place showing the same comment.
                                return w.find("Image 'javascript:alert(1)' is not published") != std::string::npos;
                              }),
                1)
          << out << ": " << testing::PrintToString(b.warnings);
      const fs::path site = fs::path(dir.path()) / out;
      expect_pages(site, out, both);
      // The two tables differ in length. Used directly, the conditional would turn both into bare
      // pointers and lose the number of rows, so each becomes a span first.
      expect_pages(site, out, learn_theme ? std::span<const Expect>(learn) : std::span<const Expect>(legacy));
      expect_pages(site, out, options ? std::span<const Expect>(accessors_no_inherited)
                                      : std::span<const Expect>(inherited_no_accessors));
      // Every package but the one with neither is described as itself.
      const std::string index = site_links::read_text(site / (learn_theme ? "index.html" : "index-2.html"));
      std::size_t summaries = 0;
      // Stepping on by one character after a hit keeps the search from finding the same place
      // again. If the package Paint or Tools fell back to the project's summary, the count would
      // go above 1.
      for (std::size_t at = 0; (at = index.find("The project summary.", at)) != std::string::npos; ++at) ++summaries;
      EXPECT_EQ(summaries, 1u) << out << "\n" << index;
    }
  }
}

// Free Pascal's fcl-base, read in place through a generated program.
TEST(RealCode, FclBaseInBothThemes) {
  std::optional<fs::path> src;
  std::error_code ec;
  // The folder below fpcsrc differs between installations, so each one is tried, and the last that
  // holds fcl-base is used. With the error code a missing root ends the loop instead of throwing,
  // and the test is then skipped.
  for (auto it = fs::directory_iterator("/usr/share/fpcsrc", ec); !ec && it != fs::directory_iterator(); ++it)
    if (fs::is_directory(it->path() / "packages/fcl-base/src")) src = it->path() / "packages/fcl-base/src";
  if (!src) GTEST_SKIP() << "Free Pascal sources not installed (fpc-source)";
  std::vector<fs::path> files;
  // Looks at the top folder only and takes just the two extensions of units, so include files are
  // not named in the program as if they were units.
  for (const auto& e : fs::directory_iterator(*src))
    if (e.path().extension() == ".pp" || e.path().extension() == ".pas") files.push_back(e.path());
  // A folder yields its files in no fixed order. Sorting fixes the order of the uses clause and,
  // as the last file is the one taken away later, which unit that is.
  std::sort(files.begin(), files.end());
  // Besides catching a wrong folder, this makes sure there is a last file, so that size() - 1
  // below cannot wrap round.
  ASSERT_GT(files.size(), 30u);

  platform::fs::TempDir dir("lumenar-fcl");
  // The program naming every unit; `gone`, when given, by a path where no
  // file is (the unit's file removed).
  auto write_program = [&](std::optional<std::size_t> gone) {
    std::string program = "program FclBase;\n\nuses\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      // An empty optional equals no index, so without an argument each unit keeps its real path.
      // Otherwise one path points into a folder that is never created, and the installed sources
      // stay untouched.
      const std::string path = gone == i ? dir / ("gone/" + files[i].filename().string()) : files[i].string();
      // Each entry but the last ends in a comma: with 3 units, those at 0 and 1 get a comma and
      // the one at 2 the semicolon that closes the clause.
      program += "  " + files[i].stem().string() + " in '" + path + "'" + (i + 1 < files.size() ? ",\n" : ";\n");
    }
    program += "\nbegin\nend.\n";
    real_code_write(fs::path(dir.path()) / "FclBase.dpr", program);
  };
  const std::size_t gone = files.size() - 1;
  const std::string gone_stem = files[gone].stem().string();
  for (const bool learn : {true, false}) {
    const std::string theme = learn ? "Learn" : "Legacy";
    const std::string lmproj = dir / (theme + ".lmproj");
    real_code_write(lmproj, real_code_lmproj("fcl-base", theme, {"FclBase.dpr"}, theme));
    // Has to be written anew for each theme, because the previous round left the program with one
    // unit gone.
    write_program(std::nullopt);
    const RealCodeBuild b = real_code_build(lmproj, learn);
    expect_sound(b, theme);
    // The limits are floors far from exact, as the number depends on the installed sources. They
    // catch a build that reads little of the library and is sound only because there is little to
    // check.
    EXPECT_GT(b.topics, 1000u) << theme;
    EXPECT_GT(b.links.links, 5000u) << theme;
    std::printf("fcl-base, %s: %zu pages, %zu links checked\n", theme.c_str(), b.links.pages, b.links.links);
    // The program names real files only at this point, so no unit may be reported as left out.
    // This gives the warning of the second build its meaning.
    for (const std::string& w : b.warnings) EXPECT_EQ(w.find("Listed unit"), std::string::npos) << w;

    // Built again into the same folder with one unit's file gone: a warning
    // names exactly that unit, and the folder holds only what this build
    // wrote (the pages of the gone unit removed).
    write_program(gone);
    // The project file is unchanged, so the output goes to the same folder, where the full set of
    // pages from the first build still lies.
    const RealCodeBuild again = real_code_build(lmproj, learn);
    expect_sound(again, theme + ", again");
    std::vector<std::string> listed;
    for (const std::string& w : again.warnings)
      if (w.starts_with("Listed unit not documented")) listed.push_back(w);
    // An ASSERT, since the lines below read listed[0]. A failure here ends the whole test,
    // including the theme still to come.
    ASSERT_EQ(listed.size(), 1u) << theme << ": " << testing::PrintToString(listed);
    EXPECT_NE(listed[0].find("FclBase.dpr:"), std::string::npos) << listed[0];
    // The colon and space before the name pin down its start, so a unit whose name merely ends in
    // the same letters is not accepted.
    EXPECT_NE(listed[0].find(": " + gone_stem + " in '"), std::string::npos) << listed[0];
    EXPECT_NE(listed[0].find(dir / ("gone/" + files[gone].filename().string()) + " (No such file"), std::string::npos)
        << listed[0];
    // The comparison is by text, so it relies on the build and the folder walk spelling paths
    // alike. The walk starts from the folder of the reported index page for that reason.
    const std::set<std::string> written(again.written.begin(), again.written.end());
    std::size_t on_disk = 0;
    for (const auto& e : fs::recursive_directory_iterator(again.site)) {
      if (!e.is_regular_file()) continue;
      ++on_disk;
      // Covers each regular file, not just pages, so the build's own bookkeeping files must be
      // written through the counting file system too. It works one way only: a file that was
      // written and is now missing is left to the link check.
      EXPECT_TRUE(written.contains(e.path().string())) << theme << ": a file the rebuild did not write: " << e.path();
    }
    // Shows that the loop above had something to look at, as an almost empty folder would pass it
    // without proving that the old pages were removed.
    EXPECT_GT(on_disk, 1000u) << theme;
  }
}

}  // namespace
}  // namespace lumenar::render
