/*
 * Table-driven tests for the INI image: what a lookup finds in a parsed text, which bytes a write
 * changes, which writes are refused, and how files are read and replaced. The in-memory tests
 * parse a literal, act on it through the public methods and compare the outcome with exact text,
 * so a changed line end or lost blank fails the row. The file tests work inside a temporary
 * folder, and the last test feeds in large and random input. Rows carry their name or text into
 * the failure message, since one loop checks them all.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/fs/temp_dir.h"
#include "support/ini/ini.h"

namespace ini_test {

using support::ini::IniFile;
using namespace std::string_literals;

TEST(IniRead, FindsSectionsAndKeys) {
  struct Case {
    const char* name;
    // A std::string rather than a pointer, so that the row with a NUL byte keeps the text after
    // it.
    std::string text;
    const char* section;
    const char* key;
    // Keeps two outcomes apart: "k=" gives an empty string, while a commented or missing key gives
    // none.
    std::optional<std::string> value;
  };
  // Sections of the same name are not merged: with k only in the second "[a]", a lookup in "A"
  // stops at the first section and finds nothing.
  const Case cases[] = {
      {"plain", "[Log]\r\nLevel=Debug\r\n", "Log", "Level", "Debug"},
      {"case and blanks", "[ log ]\n  level = debug \t\n", "LOG", "LEVEL", "debug"},
      {"first section wins", "[A]\nk=1\n[a]\nk=2\n", "A", "k", "1"},
      {"first key wins", "[A]\nk=1\nK=2\n", "A", "k", "1"},
      {"second section's key", "[A]\nx=1\n[a]\nk=2\n", "A", "k", std::nullopt},
      {"comments", "[A]\n;k=1\n#k=2\n", "A", "k", std::nullopt},
      {"before any section", "k=1\n[A]\n", "A", "k", std::nullopt},
      {"missing section", "[A]\nk=1\n", "B", "k", std::nullopt},
      {"empty value", "[A]\nk=\n", "A", "k", ""},
      {"equals in value", "[A]\nk=a=b\n", "A", "k", "a=b"},
      {"byte-order mark", "\xEF\xBB\xBF[A]\nk=v", "A", "k", "v"},
      {"CR line ends", "[A]\rk=v\r[B]\rk=w", "B", "k", "w"},
      {"text after header", "[A] ; note\nk=v\n", "A", "k", "v"},
      {"unclosed header is no section", "[A\nk=v\n", "A", "k", std::nullopt},
      {"unclosed header keeps the section", "[A]\n[B\nk=v\n", "A", "k", "v"},
      {"empty key ignored", "[A]\n=v\nk=w\n", "A", "k", "w"},
      {"NUL and garbage", "[A]\n\x01\x02\0zz\nk=v\xff\n"s, "A", "k", "v\xff"},
      {"non-ASCII letters compare exactly", "[Ä]\nk=v\n", "ä", "k", std::nullopt},
  };
  for (const auto& c : cases) {
    const IniFile ini = IniFile::parse(c.text);
    EXPECT_EQ(ini.read(c.section, c.key), c.value) << c.name;
  }
}

TEST(IniRead, IntegersAndBooleans) {
  struct Case {
    const char* text;
    // 42 appears as no row's text, so this result shows that the text was rejected.
    int32_t integer;  // default 42
    // Only a parsed zero gives false here. "True" gives true because it is no integer and the
    // default is returned, not because the word is understood.
    bool boolean;     // default true
  };
  // Hexadecimal may fill all 32 bits, so "$FFFFFFFF" wraps to -1, while decimal 2147483648 is one
  // above the largest int32_t and gives the default.
  const Case cases[] = {
      {"1", 1, true},          {"0", 0, false},        {"-1", -1, true},       {" 7 ", 7, true},
      {"$10", 16, true},       {"0x10", 16, true},     {"0X1f", 31, true},     {"$FFFFFFFF", -1, true},
      {"True", 42, true},      {"", 42, true},         {"1.5", 42, true},      {"99999999999", 42, true},
      {"-2147483648", INT32_MIN, true}, {"2147483648", 42, true}, {"0x", 42, true}, {"+0", 0, false},
  };
  for (const auto& c : cases) {
    const IniFile ini = IniFile::parse(std::string("[S]\nk=") + c.text + "\n");
    EXPECT_EQ(ini.read_integer("S", "k", 42), c.integer) << c.text;
    EXPECT_EQ(ini.read_bool("S", "k", true), c.boolean) << c.text;
  }
  // An image without sections must return the caller's default; false is used because the rows
  // above only try true.
  const IniFile empty;
  EXPECT_FALSE(empty.read_bool("S", "k", false));
  EXPECT_EQ(empty.read_string("S", "k", "x"), "x");
}

TEST(IniWrite, ChangesOnlyWhatItMust) {
  struct Write {
    const char* section;
    const char* key;
    const char* value;
  };
  struct Case {
    const char* name;
    std::string input;
    // Applied in order to one image, so a later write sees the sections added by earlier ones.
    std::vector<Write> writes;
    std::string output;
  };
  // A changed line is rebuilt whole: "  level = Off ; x" becomes "level=Trace", losing its indent
  // and the "; x", which was part of the value, but keeping the file's spelling of the key.
  // Writing an equal value leaves even odd spacing alone. A new section is set off by one blank
  // line, unless one is already there or the file is empty.
  const Case cases[] = {
      {"new file", "", {{"Log", "Level", "Debug"}, {"Update", "AutoCheck", "1"}},
       "[Log]\r\nLevel=Debug\r\n\r\n[Update]\r\nAutoCheck=1\r\n"},
      {"changed value keeps the rest", "; mine\r\n[Log]\r\n  level = Off ; x\r\nOther=1\r\n[Foreign]\r\na=b\r\n",
       {{"LOG", "Level", "Trace"}},
       "; mine\r\n[Log]\r\nlevel=Trace\r\nOther=1\r\n[Foreign]\r\na=b\r\n"},
      {"key added before trailing blanks", "[A]\nx=1\n\n\n[B]\n", {{"a", "y", "2"}}, "[A]\nx=1\ny=2\n\n\n[B]\n"},
      {"section added after a blank", "[A]\nx=1", {{"B", "k", "v"}}, "[A]\nx=1\n\n[B]\nk=v\n"},
      {"section added after an existing blank", "[A]\nx=1\n\n", {{"B", "k", "v"}}, "[A]\nx=1\n\n[B]\nk=v\n"},
      {"only the first duplicate changes", "[A]\nk=1\n[A]\nk=2\n", {{"A", "k", "3"}}, "[A]\nk=3\n[A]\nk=2\n"},
      {"same value leaves the line", "[A]\n k = v \n", {{"A", "k", "v"}}, "[A]\n k = v \n"},
      {"mark and odd lines survive", "\xEF\xBB\xBF[A]\nno equals here\n[broken\n", {{"A", "k", "v"}},
       "\xEF\xBB\xBF[A]\nno equals here\n[broken\nk=v\n"},
      {"empty value", "[A]\nk=v\n", {{"A", "k", ""}}, "[A]\nk=\n"},
  };
  for (const auto& c : cases) {
    IniFile ini = IniFile::parse(c.input);
    for (const auto& w : c.writes) EXPECT_TRUE(ini.write_string(w.section, w.key, w.value).ok()) << c.name;
    EXPECT_EQ(ini.to_string(), c.output) << c.name;
    // Reads back every write from the final text, so a row must not write the same key twice with
    // different values.
    for (const auto& w : c.writes) EXPECT_EQ(IniFile::parse(ini.to_string()).read(w.section, w.key), w.value) << c.name;
  }
}

TEST(IniWrite, RefusesWhatWouldNotReadBack) {
  struct Case {
    std::string section;
    std::string key;
    std::string value;
  };
  const Case cases[] = {
      {"", "k", "v"},    {"a]b", "k", "v"},     {" a", "k", "v"},  {"a\nb", "k", "v"},
      {"A", "", "v"},    {"A", "a=b", "v"},     {"A", ";k", "v"},  {"A", "[k", "v"},
      {"A", "k\r", "v"}, {"A", "k\0"s, "v"}, {"A", "k", "a\nb"}, {"A", "k", " v"},
      {"A", "k", "v\t"},
  };
  // Holds the section and key that the bad-value rows name, so a refused write that still took
  // effect would replace "old" and show up below.
  const std::string input = "[A]\nk=old\n";
  for (const auto& c : cases) {
    IniFile ini = IniFile::parse(input);
    EXPECT_FALSE(ini.write_string(c.section, c.key, c.value).ok()) << c.section << "/" << c.key << "/" << c.value;
    EXPECT_EQ(ini.to_string(), input);
  }
  // The accepted counterpart: both writes share one new section, and a new image uses CR LF.
  IniFile ini;
  EXPECT_TRUE(ini.write_bool("A", "b", false).ok());
  EXPECT_TRUE(ini.write_integer("A", "i", -5).ok());
  EXPECT_EQ(ini.to_string(), "[A]\r\nb=0\r\ni=-5\r\n");
}

TEST(IniFiles, ReadWriteAndFailures) {
  platform::fs::TempDir dir("ini-test");
  ASSERT_FALSE(dir.path().empty());
  // Neither "sub" nor "folder" exists yet, so the first read meets a missing file and the write
  // has to create both.
  const std::string path = dir / "sub/folder/Settings.ini";

  auto missing = support::ini::read_ini_file(path);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->to_string(), "");

  IniFile ini = *missing;
  ASSERT_TRUE(ini.write_string("Log", "Level", "Info").ok());
  ASSERT_TRUE(support::ini::write_ini_file(path, ini).ok());
  auto back = support::ini::read_ini_file(path);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->read("log", "level"), "Info");
  // Nothing but the file itself is left in its folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "sub/folder"), {}), 1);

  // The file holds "[Log]", "Level=Info" and two CR LF pairs, 19 bytes in all, so a cap of 8 must
  // refuse it.
  auto too_large = support::ini::read_ini_file(path, 8);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error().message(), "Cannot read \"" + path + "\": the file is larger than 8 bytes");
  // A cap equal to the file's size still passes: the limit is inclusive.
  const auto size = std::filesystem::file_size(path);
  EXPECT_TRUE(support::ini::read_ini_file(path, size).ok());

  // Unlike a missing file, which reads as empty, a path that exists but is a folder is an error.
  auto folder = support::ini::read_ini_file(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message(), "Cannot read \"" + dir.path() + "\": not a file");

  // A regular file where a folder should be: no one can write below it.
  const std::string blocked = path + "/Settings.ini";
  auto failed = support::ini::write_ini_file(blocked, ini);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "Cannot write \"" + blocked + "\"");
  // The message names only the path; the system's reason must be among the causes.
  EXPECT_FALSE(failed.error().causes().empty());
}

// No time is measured: a parser with quadratic cost would show as a very slow run.
TEST(IniFiles, LargeAndMalformedTextsParseInLinearTime) {
  // 100,000 sections, random bytes between them: every section is found.
  std::mt19937 rng(7);
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    // The key directly follows its header, so no random byte can come between them, and the first
    // k in a section wins.
    text += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    for (int j = 0; j < 8; ++j) text.push_back(static_cast<char>(rng() & 0xFF));
    // Ends the random bytes, so the next header starts a line of its own.
    text += "\n";
  }
  const IniFile ini = IniFile::parse(text);
  // The last section, asked for in the other case, shows that the index folds names at this size
  // too.
  EXPECT_EQ(ini.read("s99999", "K"), "99999");
  EXPECT_EQ(ini.read("S0", "k"), "0");
  // One line of a few megabytes.
  const IniFile long_line = IniFile::parse("[A]\nk=" + std::string(4 << 20, 'x'));
  EXPECT_EQ(long_line.read("A", "k")->size(), size_t{4} << 20);
}

}  // namespace ini_test
