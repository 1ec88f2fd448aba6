/*
 * Tests the option set and the path helpers behind it. The option tests edit copies and compare
 * them or their printed form; the path tests send Windows and "/" paths through expansion,
 * normalisation and splitting. The last test compares array addresses as well as values, so it
 * also fixes when copies of a path list share storage.
 */
#include "korvex/options/compiler_options.h"

#include <gtest/gtest.h>

#include "korvex/options/compiler_options_format.h"
#include "korvex/options/paths.h"

namespace korvex::options {
namespace {

using wisp::WispText;

TEST(CompilerOptions, DefaultsHaveElevenSwitchesOn) {
  auto o = CompilerOptions::create(env::CompilerVersion::Delphi11, env::Platform::Win64);
  int on = 0;
// The macro is applied to each field that KORVEX_OPTIONS_SWITCHES lists, so a new switch that is
// on by default changes the 11.
#define COUNT(f) on += o.f ? 1 : 0;
  KORVEX_OPTIONS_SWITCHES(COUNT)
#undef COUNT
  EXPECT_EQ(on, 11);
  EXPECT_FALSE(o.hints);
  EXPECT_FALSE(o.warnings);
  EXPECT_EQ(o.align, 8);
  EXPECT_EQ(o.min_enum_size, 1);
  EXPECT_EQ(o.app_type, AppType::Gui);
  EXPECT_FALSE(o.use_packages.has_value());
}

TEST(CompilerOptions, Equality) {
  const auto base = CompilerOptions::create(env::CompilerVersion::Delphi12, env::Platform::Win32);
  struct Case {
    const char* what;
    void (*a)(CompilerOptions&);
    void (*b)(CompilerOptions&);
    bool equal;
  };
  // Names compare without case and alias order does not count, while path case and scope order do.
  // "C:\a\b" must equal "C:/a//b" although PathList's own == compares the strings exactly, so the
  // options need a comparison that knows separators.
  const Case cases[] = {
      {"defines differ in case", [](CompilerOptions& o) { o.conditional_defines = {WispText("Debug")}; },
       [](CompilerOptions& o) { o.conditional_defines = {WispText("DEBUG")}; }, true},
      {"search paths differ in case", [](CompilerOptions& o) { o.unit_search_paths = {"C:\\Src"}; },
       [](CompilerOptions& o) { o.unit_search_paths = {"C:\\src"}; }, false},
      {"search paths differ in separators", [](CompilerOptions& o) { o.unit_search_paths = {"C:\\a\\b"}; },
       [](CompilerOptions& o) { o.unit_search_paths = {"C:/a//b"}; }, true},
      {"use_packages none vs empty", [](CompilerOptions&) {},
       [](CompilerOptions& o) { o.use_packages.emplace(); }, false},
      {"use_packages differ in case", [](CompilerOptions& o) { o.use_packages = std::vector{WispText("rtl")}; },
       [](CompilerOptions& o) { o.use_packages = std::vector{WispText("RTL")}; }, true},
      {"aliases in another order and case",
       [](CompilerOptions& o) {
         o.unit_aliases.insert_or_assign(WispText("WinTypes"), WispText("Windows"));
         o.unit_aliases.insert_or_assign(WispText("WinProcs"), WispText("Windows"));
       },
       [](CompilerOptions& o) {
         o.unit_aliases.insert_or_assign(WispText("winprocs"), WispText("WINDOWS"));
         o.unit_aliases.insert_or_assign(WispText("wintypes"), WispText("windows"));
       },
       true},
      {"alias value differs", [](CompilerOptions& o) { o.unit_aliases.insert_or_assign(WispText("A"), WispText("B")); },
       [](CompilerOptions& o) { o.unit_aliases.insert_or_assign(WispText("A"), WispText("C")); }, false},
      {"one switch", [](CompilerOptions&) {}, [](CompilerOptions& o) { o.old_obj_warn = true; }, false},
      {"platform", [](CompilerOptions&) {}, [](CompilerOptions& o) { o.platform = env::Platform::Win64; }, false},
      {"scopes order", [](CompilerOptions& o) { o.unit_scopes = {WispText("A"), WispText("B")}; },
       [](CompilerOptions& o) { o.unit_scopes = {WispText("B"), WispText("A")}; }, false},
  };
  for (const Case& c : cases) {
    // Fresh clones for each row keep one row's edits out of the next.
    CompilerOptions a = base.clone(), b = base.clone();
    c.a(a);
    c.b(b);
    EXPECT_EQ(a == b, c.equal) << c.what;
    // Both directions are checked, since a comparison that walks only one side's entries could
    // miss what the other side adds.
    EXPECT_EQ(b == a, c.equal) << c.what;
  }
}

TEST(CompilerOptions, DebugForm) {
  auto o = CompilerOptions::create(env::CompilerVersion::Delphi12, env::Platform::Win64);
  o.conditional_defines = {WispText("DEBUG")};
  o.unit_search_paths = {"C:\\x"};
  o.unit_aliases.insert_or_assign(WispText("WinTypes"), WispText("Windows"));
  const std::string s = fmt::format("{}", o);
  // The printed path reads C:\\x: the debug form doubles the backslash, and the literal escapes
  // both again.
  EXPECT_TRUE(s.starts_with(
      "CompilerOptions { version: Delphi12, platform: Win64, conditional_defines: [\"DEBUG\"], "
      "unit_search_paths: [\"C:\\\\x\"], library_paths: [], browsing_paths: [], "
      "unit_aliases: {\"WinTypes\": \"Windows\"}, unit_scopes: [], use_packages: None, assertions: true, "
      "bool_eval: false,"))
      << s;
  EXPECT_NE(s.find(", inline: false, io_checks: true,"), std::string::npos) << s;
  EXPECT_TRUE(s.ends_with("old_obj_warn: false, align: 8, min_enum_size: 1, app_type: Gui }")) << s;
}

TEST(Paths, ExpandAndNormalize) {
  env::EnvironmentMap vars;
  // Stored in lower case but used below as $(BDS), so the lookup must ignore case.
  vars.insert("bds", "C:\\RAD");
  vars.insert("Platform", "Win64");
  vars.insert("Config", "Release");
  struct Case {
    std::string_view dir, in, out;
  };
  // "$(Missing)\x" loses the unknown variable and becomes "\x", which is rooted on the folder's
  // drive: "C:\x". Paths under a "/" folder must come out with slashes even when the joined part
  // has a backslash.
  const Case cases[] = {
      {"C:\\work\\app", "$(BDS)\\source", "C:\\RAD\\source"},
      {"C:\\work\\app", "..\\common", "C:\\work\\common"},
      {"C:\\work\\app", "", "C:\\work\\app"},
      {"C:\\work\\app", "\\lib", "C:\\lib"},
      {"C:\\work\\app", "$(Missing)\\x", "C:\\x"},
      {"C:\\work\\app", "lib\\$(Platform)\\$(Config)", "C:\\work\\app\\lib\\Win64\\Release"},
      {"/home/u/app", "..\\common", "/home/u/common"},
      {"/home/u/app", "/opt/lib/./x", "/opt/lib/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_search_path(vars, c.dir, c.in), c.out) << c.in;

  EXPECT_EQ(expand_library_paths(vars, {"$(BDS)\\lib\\$(Platform)", "..\\Source", ""}),
            (std::vector<std::string>{"C:\\RAD\\lib\\Win64", "Source", ""}));
  EXPECT_EQ(normalize_path_lexically("C:\\Lib\\.\\Source\\..\\Win32"), "C:\\Lib\\Win32");
  EXPECT_EQ(normalize_path_lexically("C:\\..\\Lib"), "C:\\Lib");
  EXPECT_EQ(normalize_path_lexically("\\\\server\\share\\a\\.\\b"), "\\\\server\\share\\a\\b");
  // The first ".." removes "a"; the second finds nothing left and is dropped.
  EXPECT_EQ(normalize_path_lexically("/a/../../b"), "/b");
}

TEST(Paths, SplitItemsAndScopes) {
  using SV = std::vector<std::string_view>;
  EXPECT_EQ(split_items("DEBUG;;RELEASE;"), (SV{"DEBUG", "", "RELEASE"}));
  EXPECT_EQ(split_items(""), SV{});
  EXPECT_EQ(split_items(";"), SV{""});
  // Blanks belong to the item; split_items does not trim.
  EXPECT_EQ(split_items(" a ; b"), (SV{" a ", " b"}));
  const auto& scopes = default_unit_scopes();
  ASSERT_EQ(scopes.size(), 20u);
  EXPECT_EQ(scopes.front(), "Data.Win");
  EXPECT_EQ(scopes.back(), "System.Win");
  // Twenty names need 19 separators; with 150 characters of names that gives 169, the length of
  // the joined list. A lost or shortened name shows up here.
  size_t chars = scopes.size() - 1;
  for (const auto& s : scopes) chars += s.size();
  EXPECT_EQ(chars, 169u);
}

TEST(Paths, EnvironmentVariablesReplaceIgnoringCase) {
  env::EnvironmentMap m;
  add_environment_variables(m, {{"BDS", "a"}, {"bds", "b"}, {"Other", "c"}});
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(*m.find("Bds"), "b");
  // A name with a blank and a reference without its closing bracket are kept as written, unlike
  // the unknown $(Missing) above, which vanishes.
  EXPECT_EQ(env::expand_variables("$(A B)|$(A", m), "$(A B)|$(A");
}

// Copies of the options share their path arrays, yet each copy stays a
// value: a change to one is never seen through another.
TEST(PathList, CopiesShareUntilOneChanges) {
  CompilerOptions a;
  a.unit_search_paths = {"C:\\a", "C:\\b"};
  CompilerOptions b = a.clone();
  // Equal addresses show that clone copied the pointer and not the strings.
  EXPECT_EQ(&a.unit_search_paths.items(), &b.unit_search_paths.items());
  EXPECT_TRUE(a == b);

  // The array has two owners here, so own() copies it before the push and a keeps its two paths.
  b.unit_search_paths.push_back("C:\\c");
  EXPECT_EQ(a.unit_search_paths, (std::vector<std::string>{"C:\\a", "C:\\b"}));
  EXPECT_EQ(b.unit_search_paths, (std::vector<std::string>{"C:\\a", "C:\\b", "C:\\c"}));
  EXPECT_FALSE(a == b);

  CompilerOptions c = a.clone();
  c.unit_search_paths.clear();
  EXPECT_TRUE(c.unit_search_paths.empty());
  EXPECT_EQ(a.unit_search_paths.size(), 2u);
  // Neither list has an array yet, so own() makes one for c alone.
  c.library_paths.push_back("lib");
  EXPECT_TRUE(a.library_paths.empty());
  EXPECT_EQ(c.library_paths[0], "lib");

  // b has been the only owner of its array since its first push, so these two go in place without
  // another copy.
  b.unit_search_paths.push_back("C:\\d");
  b.unit_search_paths.push_back("C:\\e");
  EXPECT_EQ(b.unit_search_paths.size(), 5u);
  EXPECT_EQ(a.unit_search_paths.size(), 2u);
}

}  // namespace
}  // namespace korvex::options
