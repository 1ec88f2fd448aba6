/*
 * Pins the path rules with tables of literal paths, from prefix detection through joining,
 * clean-up and splitting to comparison. Since the functions work on text alone, the expected
 * strings hold on any platform and no path needs to exist. Rows often come in pairs that differ in
 * one separator or in the drive, to show which detail decides the result.
 */
#include "support/winpath/winpath.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace support::winpath {
namespace {

TEST(WinPath, PrefixRootAndAbsolute) {
  struct C {
    std::string_view path;
    PrefixKind kind;
    std::string_view prefix;
    bool rooted;
    bool absolute;
  };
  // A drive needs a letter, so `1:\a` has no prefix, and with no leading separator it has no root
  // either. `\\\a` has no server name between its separators and counts as rooted only. `\\server`
  // without a share is still a complete prefix.
  const C cases[] = {
      {"", PrefixKind::None, "", false, false},
      {"a\\b", PrefixKind::None, "", false, false},
      {"\\a", PrefixKind::None, "", true, false},
      {"/a", PrefixKind::None, "", true, false},
      {"C:", PrefixKind::Drive, "C:", false, false},
      {"c:a\\b", PrefixKind::Drive, "c:", false, false},
      {"C:\\a", PrefixKind::Drive, "C:", true, true},
      {"C:/a", PrefixKind::Drive, "C:", true, true},
      {"1:\\a", PrefixKind::None, "", false, false},
      {"\\\\server\\share\\a", PrefixKind::Unc, "\\\\server\\share", true, true},
      {"//server/share/a", PrefixKind::Unc, "//server/share", true, true},
      {"\\\\server\\share", PrefixKind::Unc, "\\\\server\\share", true, true},
      {"\\\\server", PrefixKind::Unc, "\\\\server", true, true},
      {"\\\\\\a", PrefixKind::None, "", true, false},
      {"\\\\?\\C:\\a", PrefixKind::VerbatimDrive, "\\\\?\\C:", true, true},
      {"\\\\?\\UNC\\srv\\sh\\a", PrefixKind::VerbatimUnc, "\\\\?\\UNC\\srv\\sh", true, true},
      {"\\\\?\\pipe\\x", PrefixKind::Verbatim, "\\\\?\\pipe", true, true},
      {"\\\\.\\COM1", PrefixKind::Device, "\\\\.\\COM1", true, true},
  };
  for (const C& c : cases) {
    EXPECT_EQ(parse_prefix(c.path).kind, c.kind) << c.path;
    EXPECT_EQ(prefix(c.path), c.prefix) << c.path;
    EXPECT_EQ(has_root(c.path), c.rooted) << c.path;
    EXPECT_EQ(is_absolute(c.path), c.absolute) << c.path;
  }
}

TEST(WinPath, Join) {
  struct C {
    std::string_view base, rel, expected;
  };
  // `D:lib` replaces the base although it is relative, because having a prefix is what counts.
  // `C:` with `a` must give `C:a`, as a backslash would turn it into a path from the root.
  // Separators already present are kept as written and `..` is not resolved; that is left to
  // normalize().
  const C cases[] = {
      {"C:\\proj", "src\\a.pas", "C:\\proj\\src\\a.pas"},
      {"C:\\proj\\", "a.pas", "C:\\proj\\a.pas"},
      {"C:\\proj/", "a.pas", "C:\\proj/a.pas"},
      {"C:\\proj", "", "C:\\proj"},
      {"C:\\proj", "D:\\lib", "D:\\lib"},
      {"C:\\proj", "D:lib", "D:lib"},
      {"C:\\proj", "\\lib", "C:\\lib"},
      {"C:\\proj", "/lib", "C:/lib"},
      {"\\\\srv\\sh\\proj", "\\lib", "\\\\srv\\sh\\lib"},
      {"\\\\srv\\sh", "a", "\\\\srv\\sh\\a"},
      {"C:\\proj", "\\\\srv\\sh\\x", "\\\\srv\\sh\\x"},
      {"C:", "a", "C:a"},
      {"", "a", "a"},
      {"proj", "..\\a", "proj\\..\\a"},
  };
  for (const C& c : cases) EXPECT_EQ(join(c.base, c.rel), c.expected) << c.base << " + " << c.rel;
}

TEST(WinPath, Normalize) {
  struct C {
    std::string_view path, expected;
  };
  // In `a\b\..\..\..\c` the first two `..` remove `b` and `a`, the third finds nothing, and `c`
  // remains. `\\server\share\a\..` keeps its final backslash because that is the root. `.hidden`
  // is an ordinary name, since only a component that is exactly `.` is dropped.
  const C cases[] = {
      {"C:\\Lib\\.\\Source\\..\\Win32", "C:\\Lib\\Win32"},
      {"..\\Source", "Source"},
      {"C:\\..\\Lib", "C:\\Lib"},
      {"\\\\server\\share\\a\\.\\b", "\\\\server\\share\\a\\b"},
      {"\\\\server\\share\\..\\a", "\\\\server\\share\\a"},
      {"\\\\server\\share\\a\\..", "\\\\server\\share\\"},
      {"C:/a//b/./c/", "C:\\a\\b\\c"},
      {"a\\..", ""},
      {"a\\b\\..\\..\\..\\c", "c"},
      {".", ""},
      {"", ""},
      {"\\a\\..\\b", "\\b"},
      {"C:a\\..\\b", "C:b"},
      {"C:..\\a", "C:a"},
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\b"},
      {"x\\.hidden\\..\\y", "x\\y"},
  };
  for (const C& c : cases) EXPECT_EQ(normalize(c.path), c.expected) << c.path;
}

TEST(WinPath, Components) {
  struct C {
    std::string_view path, name, stem, ext;
    std::optional<std::string_view> parent;
  };
  // An empty parent and no parent differ: `a` has a component to remove, so its parent is "",
  // while `C:\` has none. For `a\..` the name is empty, yet parent() still cuts the last component
  // as text and gives `a`.
  const C cases[] = {
      {"C:\\src\\Unit1.pas", "Unit1.pas", "Unit1", "pas", "C:\\src"},
      {"C:/src/Unit1.pas", "Unit1.pas", "Unit1", "pas", "C:/src"},
      {"C:\\src\\", "src", "src", "", "C:\\"},
      {"C:\\src", "src", "src", "", "C:\\"},
      {"C:\\", "", "", "", std::nullopt},
      {"C:", "", "", "", std::nullopt},
      {"C:a", "a", "a", "", "C:"},
      {"", "", "", "", std::nullopt},
      {"a", "a", "a", "", ""},
      {"a\\b\\\\", "b", "b", "", "a"},
      {"a\\b\\.", "b", "b", "", "a"},
      {"a\\..", "", "", "", "a"},
      {"\\a", "a", "a", "", "\\"},
      {"\\\\srv\\sh", "", "", "", std::nullopt},
      {"\\\\srv\\sh\\a.b", "a.b", "a", "b", "\\\\srv\\sh\\"},
      {"x\\.bashrc", ".bashrc", ".bashrc", "", "x"},
      {"x\\a.tar.gz", "a.tar.gz", "a.tar", "gz", "x"},
      {"x\\a.", "a.", "a", "", "x"},
      {"Project.DPROJ", "Project.DPROJ", "Project", "DPROJ", ""},
  };
  for (const C& c : cases) {
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
    EXPECT_EQ(file_stem(c.path), c.stem) << c.path;
    EXPECT_EQ(extension(c.path), c.ext) << c.path;
    EXPECT_EQ(parent(c.path), c.parent) << c.path;
  }
}

TEST(WinPath, CaseInsensitiveComparison) {
  struct C {
    std::string_view a, b;
    int order;
  };
  // `order` is the exact result of compare(), which returns -1, 0 or 1, so the loop can negate it
  // for the swapped call.
  const C cases[] = {
      {"C:\\Src\\Unit1.PAS", "c:/src/unit1.pas", 0},
      {"a", "b", -1},
      {"B", "a", 1},
      {"a", "ab", -1},
      {"\xC3\x84", "\xC3\xA4", -1},  // only A-Z fold
      {"a_", "A_", 0},
      {"[", "a", -1},  // '[' sorts below 'a' after folding, unlike its raw byte against 'A'
  };
  for (const C& c : cases) {
    EXPECT_EQ(equal(c.a, c.b), c.order == 0) << c.a << " " << c.b;
    EXPECT_EQ(compare(c.a, c.b), c.order) << c.a << " " << c.b;
    EXPECT_EQ(compare(c.b, c.a), -c.order) << c.a << " " << c.b;
    // Equal paths must hash alike or a hash container would miss them. Different paths may
    // collide, so nothing is asserted about their hashes.
    if (c.order == 0) {
      EXPECT_EQ(hash(c.a), hash(c.b)) << c.a;
    }
  }
  // Looking up a string_view in a set of strings compiles only because both PathHash and PathEq
  // declare `is_transparent`.
  std::unordered_set<std::string, PathHash, PathEq> set{"C:\\Lib\\A.pas"};
  EXPECT_TRUE(set.contains(std::string_view("c:/lib/a.PAS")));
  EXPECT_FALSE(set.contains(std::string_view("c:/lib/b.pas")));
}

TEST(WinPath, Separators) {
  EXPECT_EQ(to_slashes("C:\\a/b\\c"), "C:/a/b/c");
  EXPECT_EQ(to_backslashes("C:\\a/b\\c"), "C:\\a\\b\\c");
}

}  // namespace
}  // namespace support::winpath
