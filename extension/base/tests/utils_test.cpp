/*
 * Checks path handling, directory creation, environment lookup, time conversion and the reading of
 * version numbers from Windows executables, mostly by running tables of inputs against expected
 * results. Tests that depend on environment variables change them through a scope guard that also
 * refreshes the C library's time zone; that state belongs to the whole process, so concurrent
 * threads must not use it meanwhile. The version tests build an executable image in memory, write
 * it to a temporary directory and read it back by path; the failing ones shorten that image or
 * damage one field.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/base/utils.h"
#include "platform/fs/temp_dir.h"

namespace utils_test {

using namespace extension::base;

TEST(Paths, IsRelativePath) {
  struct Case {
    const char* path;
    bool relative;
  };
  // A path of one character counts as not relative, just like the empty one, so "x" gives false
  // where "ab" gives true. A drive letter without a backslash, as in "C:x", is not relative
  // either.
  const Case cases[] = {{"", false},         {"x", false},       {"ab", true},         {".\\c", true},
                        {"..\\c.txt", true}, {"\\x", false},     {"\\\\srv\\s", false}, {"C:\\x", false},
                        {"C:x", false},      {"/home/u", false}, {"src/a.pas", true}};
  for (const auto& c : cases) EXPECT_EQ(IsRelativePath(c.path), c.relative) << c.path;
}

TEST(Paths, ExpandRelativePath) {
  struct Case {
    const char* base;
    const char* path;
    const char* expanded;
  };
  // An absolute base yields a path with its dot parts resolved, and surplus ".." parts stop at the
  // root: "C:\a" with three of them before "c" gives "C:\c". A relative base is joined as it is,
  // so "ab" and ".\c" give "ab\.\c" with the dot kept. A path that IsRelativePath rejects, "x"
  // included, comes back unchanged.
  const Case cases[] = {
      {"C:\\a\\b", "..\\c.txt", "C:\\a\\c.txt"},
      {"C:\\a\\b", "D:\\x", "D:\\x"},
      {"C:\\a\\b", "x", "x"},
      {"ab", ".\\c", "ab\\.\\c"},
      {"C:\\ab", ".\\c", "C:\\ab\\c"},
      {"C:\\ab\\", "c\\", "C:\\ab\\c\\"},
      {"C:\\a", "..\\..\\..\\c", "C:\\c"},
      {"\\\\srv\\share\\a", "..\\b.pas", "\\\\srv\\share\\b.pas"},
      {"C:\\a", "\\\\srv\\share\\x", "\\\\srv\\share\\x"},
      {"/home/u/src", "../lib/a.pas", "/home/u/lib/a.pas"},
      {"/home/u/src", "./b/./c.pas", "/home/u/src/b/c.pas"},
      {"/home/u", "/etc/x", "/etc/x"},
      {"/", "../x", "/x"},
      {"src/a", "./x", "src/a/./x"},
      {"", "ab", "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandRelativePath(c.base, c.path), c.expanded) << c.base << " + " << c.path;
  }
}

TEST(Paths, FileNames) {
  struct Case {
    const char* path;
    const char* base_name;
    bool is_pas;
  };
  // The extension starts at the last dot of the file name, so "a.b.pas" keeps "a.b", while the dot
  // in the folder of "dir.d/file" does not count. A colon ends the folder part as a slash does.
  // ".pas" is all extension: its base name is empty, yet it matches.
  const Case cases[] = {
      {"C:\\src\\Unit1.pas", "Unit1", true}, {"/home/u/Unit1.PAS", "Unit1", true},
      {"Project.dproj", "Project", false},   {"a.b.pas", "a.b", true},
      {"C:noext", "noext", false},           {"dir.d/file", "file", false},
      {".pas", "", true},                    {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileBaseName(c.path), c.base_name) << c.path;
    EXPECT_EQ(HasFileExt(c.path, ".pas"), c.is_pas) << c.path;
  }
  EXPECT_FALSE(HasFileExt("a.pas", "pas"));  // the dot belongs to the extension
  EXPECT_TRUE(HasAnyFileExt("Group.GROUPPROJ", {".dproj", ".groupproj"}));
  EXPECT_FALSE(HasAnyFileExt("Group.bpg", {".dproj", ".groupproj"}));
  EXPECT_FALSE(HasAnyFileExt("Group.bpg", {}));
}

TEST(Paths, EnsureDirectory) {
  platform::fs::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string nested = dir / "a/b/c";
  EnsureDirectory(nested);
  EnsureDirectory(nested);  // there already
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  std::ofstream(dir / "file") << "x";
  for (const std::string& bad : {dir / "file", dir / "file/below", std::string()}) {
    try {
      EnsureDirectory(bad);
      ADD_FAILURE() << "no exception for " << bad;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), "Cannot access or create the path: \"" + bad + "\"");
    }
  }
}

// Sets an environment variable for one scope.
class UtilsEnv {
 public:
  // The old value is copied before the change, since setenv may invalidate the pointer getenv
  // returned. A null value removes the variable for the scope. tzset makes a changed TZ count at
  // once, because localtime_r need not read it again by itself.
  UtilsEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
    ::tzset();
  }
  ~UtilsEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
    ::tzset();
  }

 private:
  // Kept as a pointer, so the name must outlive the guard; the tests pass literals.
  const char* name_;
  // Empty when the variable was not set, in which case the destructor unsets it; a variable that
  // held an empty string gets that string back.
  std::optional<std::string> old_;
};

TEST(Folders, LocalAppData) {
  {
    UtilsEnv local("LOCALAPPDATA", "/data/local");
    EXPECT_EQ(GetLocalAppDataDir(), "/data/local/");
  }
  {
    UtilsEnv local("LOCALAPPDATA", nullptr);
    UtilsEnv xdg("XDG_DATA_HOME", "/xdg/");
    // The value already ends in a slash and gets no second one, while "/data/local" above gained
    // one.
    EXPECT_EQ(GetLocalAppDataDir(), "/xdg/");
  }
  {
    UtilsEnv local("LOCALAPPDATA", nullptr);
    UtilsEnv xdg("XDG_DATA_HOME", nullptr);
    UtilsEnv home("HOME", nullptr);
    EXPECT_EQ(GetLocalAppDataDir(), "");
  }
}

TEST(Time, UnixTime) {
  auto utc_at = [](double seconds) { return kUnixEpochDateTime + seconds / 86400.0; };
  struct Case {
    TDateTime utc;
    int32_t unix_time;
  };
  // Near the epoch a time stamp holds an exact half second only at odd
  // multiples of 1/256 day (337.5 s); there halves go to the even neighbour.
  const Case cases[] = {
      {kUnixEpochDateTime, 0},
      {utc_at(1), 1},
      {kUnixEpochDateTime + 1 / 256.0, 338},
      {kUnixEpochDateTime + 3 / 256.0, 1012},
      {kUnixEpochDateTime + 5 / 256.0, 1688},
      {kUnixEpochDateTime - 1 / 256.0, -338},
      {kUnixEpochDateTime - 3 / 256.0, -1012},
      {utc_at(0.49), 0},
      {utc_at(0.51), 1},
      {utc_at(-0.51), -1},
      {utc_at(1700000000), 1700000000},
      {utc_at(-2147483648.0), INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(UtcDateTimeToUnixTime(c.utc), c.unix_time) << c.unix_time;
  // Confirms the premise of the 3/256 case: the double arithmetic gives exactly 1012.5, so the
  // expected 1012 comes from rounding to even and not from a value slightly below the half.
  ASSERT_EQ((kUnixEpochDateTime + 3 / 256.0 - kUnixEpochDateTime) * 86400.0, 1012.5);
  EXPECT_THROW(UtcDateTimeToUnixTime(utc_at(2147483648.0)), EArgumentOutOfRangeException);
  EXPECT_THROW(UtcDateTimeToUnixTime(std::nan("")), EArgumentOutOfRangeException);

  // The epoch written in local time, in zones east and west of Greenwich.
  for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
    UtilsEnv tz("TZ", zone);
    const std::time_t epoch = 0;
    std::tm local{};
    localtime_r(&epoch, &local);
    // tm_gmtoff is in seconds east of UTC: 3600 for CET in January 1970 puts the epoch's local
    // time 1/24 day later, and -18000 for EST puts it 5/24 day earlier.
    const double offset_hours = static_cast<double>(local.tm_gmtoff) / 3600.0;
    EXPECT_EQ(DateTimeToUnixTime(kUnixEpochDateTime + offset_hours / 24.0), 0) << zone;
    // A summer date: the offset of that day counts, not today's.
    const std::time_t summer = 1720000000;  // July 2024
    localtime_r(&summer, &local);
    // Daylight time adds an hour here: the offset is 7200 in the CET zone and -14400 in the EST
    // zone, so a conversion using the epoch's offset would be 3600 seconds off.
    const TDateTime summer_local = utc_at(1720000000.0 + static_cast<double>(local.tm_gmtoff));
    EXPECT_EQ(DateTimeToUnixTime(summer_local), 1720000000) << zone;
  }
}

TEST(Environment, Pairs) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;
  };
  // The first equals sign splits, so later ones stay in the value; a leading one leaves the name
  // empty. Text without an equals sign yields two empty strings, the same result as empty text.
  const Case cases[] = {
      {"PATH=C:\\bin;D:\\x=y", "PATH", "C:\\bin;D:\\x=y"},
      {"=C:=C:\\work", "", "C:=C:\\work"},
      {"NOEQUALS", "", ""},
      {"EMPTY=", "EMPTY", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitNameValue(c.text), (TNameValuePair{c.name, c.value})) << c.text;
  }
  // An empty string ends the list, so "C=3" after the double null is not returned. The explicit
  // length 14, the 13 written characters and the literal's own terminator, is needed because a
  // view made from the bare literal would stop at the first null.
  EXPECT_EQ(SplitNullTerminatedStrings(std::string_view("A=1\0B=2\0\0C=3\0", 14)),
            (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_EQ(SplitNullTerminatedStrings(std::string_view("A=1", 3)), (std::vector<std::string>{"A=1"}));
  EXPECT_TRUE(SplitNullTerminatedStrings({}).empty());

  UtilsEnv set("LUMENAR_UTILS_TEST", "a=b");
  const auto pairs = GetEnvironmentPairs();
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), TNameValuePair{"LUMENAR_UTILS_TEST", "a=b"}), pairs.end());
}

// ---- file versions ----

// A small Windows executable with one resource section holding a version
// resource, laid out as a linker lays it out.
struct PeImageBuilder {
  bool pe32plus = true;
  bool with_resources = true;
  uint32_t ms = (12u << 16) | 3u;
  uint32_t ls = (45u << 16) | 678u;

  // The headers must end before kRawData: for PE32+ the section table starts at 0x80 + 24 + 240 =
  // 0x188 and its one 40-byte entry ends at 0x1B0, below 0x200.
  static constexpr uint32_t kPeOffset = 0x80;
  static constexpr uint32_t kRawData = 0x200;
  // Since this differs from kRawData, a reader must translate addresses to file offsets: 0x1058
  // becomes 0x258.
  static constexpr uint32_t kSectionVa = 0x1000;
  // Three directories of 24 bytes, each a 16-byte header and one 8-byte entry, and a 16-byte data
  // entry come first: 72 + 16 = 0x58.
  static constexpr uint32_t kVersionAt = 0x58;  // in the section
  // 40 bytes of block header, key and padding, then 52 bytes of fixed information.
  static constexpr uint32_t kVersionSize = 92;

  uint32_t optional_size() const { return pe32plus ? 240 : 224; }
  uint32_t section_table() const { return kPeOffset + 24 + optional_size(); }
  // One past the last byte a reader needs.
  uint32_t needed() const { return kRawData + kVersionAt + kVersionSize; }

  std::string build() const {
    std::string b(0x400, '\0');
    auto put16 = [&](size_t at, uint32_t v) {
      b[at] = static_cast<char>(v & 0xFF);
      b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](size_t at, uint32_t v) {
      put16(at, v & 0xFFFF);
      put16(at + 2, v >> 16);
    };
    b[0] = 'M';
    b[1] = 'Z';
    put32(0x3C, kPeOffset);
    std::memcpy(&b[kPeOffset], "PE\0\0", 4);
    put16(kPeOffset + 4, 0x8664);
    put16(kPeOffset + 6, 1);  // one section
    put16(kPeOffset + 20, optional_size());
    const uint32_t opt = kPeOffset + 24;
    put16(opt, pe32plus ? 0x20B : 0x10B);
    const uint32_t count_at = opt + (pe32plus ? 108 : 92);
    put32(count_at, 16);
    if (with_resources) {
      put32(count_at + 4 + 16, kSectionVa);
      put32(count_at + 4 + 20, kVersionAt + kVersionSize);
    }
    const uint32_t sec = section_table();
    std::memcpy(&b[sec], ".rsrc", 5);
    put32(sec + 8, kVersionAt + kVersionSize);
    put32(sec + 12, kSectionVa);
    put32(sec + 16, 0x200);
    put32(sec + 20, kRawData);
    // Type 16 -> name 1 -> language 0x409 -> data entry -> version block.
    const uint32_t r = kRawData;
    put16(r + 14, 1);
    put32(r + 0x10, 16);
    // The high bit marks a subdirectory; the rest is an offset from the start of the section.
    put32(r + 0x14, 0x80000000u | 0x18);
    put16(r + 0x18 + 14, 1);
    put32(r + 0x28, 1);
    put32(r + 0x2C, 0x80000000u | 0x30);
    put16(r + 0x30 + 14, 1);
    put32(r + 0x40, 0x409);
    put32(r + 0x44, 0x48);
    // Unlike the directory offsets, this is a virtual address, so it includes kSectionVa.
    put32(r + 0x48, kSectionVa + kVersionAt);
    put32(r + 0x4C, kVersionSize);
    const uint32_t v = r + kVersionAt;
    put16(v, kVersionSize);
    put16(v + 2, 52);
    const char* key = "VS_VERSION_INFO";
    // The bound takes in the terminating null: 16 UTF-16 units fill bytes 6 to 37, and two zero
    // bytes pad the block to offset 40, a multiple of 4.
    for (size_t i = 0; i <= std::strlen(key); ++i) put16(v + 6 + 2 * i, static_cast<unsigned char>(key[i]));
    put32(v + 40, 0xFEEF04BD);
    put32(v + 44, 0x10000);
    put32(v + 48, ms);
    put32(v + 52, ls);
    return b;
  }
};

std::string utils_write_file(const platform::fs::TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(FileVersion, ReadsTheVersionResource) {
  platform::fs::TempDir dir;
  PeImageBuilder pe;
  EXPECT_EQ(GetFileVersion(utils_write_file(dir, "a.exe", pe.build())), (TFileVersion{12, 3, 45, 678}));
  EXPECT_EQ(GetFileVersionString(dir / "a.exe"), "12.3.45.678");
  PeImageBuilder pe32;
  pe32.pe32plus = false;
  pe32.ms = 0x00010002;
  pe32.ls = 0xFFFF0000;
  EXPECT_EQ(GetFileVersionString(utils_write_file(dir, "b.exe", pe32.build())), "1.2.65535.0");

  PeImageBuilder bare;
  bare.with_resources = false;
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case zeros[] = {
      {"no resources.exe", bare.build()},
      {"text.txt", "program x; begin end."},
      {"empty", ""},
      {"M", "M"},
  };
  for (const auto& c : zeros) {
    EXPECT_EQ(GetFileVersionString(utils_write_file(dir, c.name, c.bytes)), "0.0.0.0") << c.name;
  }
  EXPECT_EQ(GetFileVersionString(dir / "missing.exe"), "0.0.0.0");
  EXPECT_EQ(GetFileVersionString(dir.path()), "0.0.0.0");  // a folder
}

TEST(FileVersion, TruncatedOrHostileImagesFail) {
  platform::fs::TempDir dir;
  PeImageBuilder pe;
  const std::string good = pe.build();
  // Every cut before the end of the version data fails; none crashes.
  const std::string path = utils_write_file(dir, "cut.exe", good);
  // The file is cut further on each pass, so one file serves all lengths. The loop stops at 2
  // because a lone "M" is no image and reads as version zero, as tested above.
  for (size_t n = good.size() - 1; n >= 2; --n) {
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(n)), 0);
    // needed() is 512 + 88 + 92 = 692, so 691 bytes fail and 692 succeed, although the section
    // header still promises 512 bytes of raw data.
    if (n < pe.needed()) {
      EXPECT_THROW(GetFileVersion(path), EOSError) << n;
    } else {
      EXPECT_EQ(GetFileVersion(path), (TFileVersion{12, 3, 45, 678})) << n;
    }
  }
  auto patch32 = [&](uint32_t at, uint32_t value) {
    return [at, value](std::string& b) {
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
  };
  auto patch16 = [&](uint32_t at, uint32_t value) {
    return [at, value](std::string& b) {
      b[at] = static_cast<char>(value & 0xFF);
      b[at + 1] = static_cast<char>((value >> 8) & 0xFF);
    };
  };
  const uint32_t r = PeImageBuilder::kRawData;
  const uint32_t sec = pe.section_table();
  struct Case {
    const char* name;
    std::function<void(std::string&)> patch;
  };
  // Each entry damages one field of a fresh copy. Some values test overflow: 0x1058 + 0xFFFFFFFF
  // wraps to 0x1057 in 32 bits, so a check on a wrapped sum would accept that size. The offset 24
  // + 112 fits the PE32+ layout, which is the builder's default.
  const Case cases[] = {
      {"PE header beyond the file", patch32(0x3C, 0xFFFFFFF0)},
      {"no PE signature", patch32(PeImageBuilder::kPeOffset, 0x12345678)},
      {"too many sections", patch16(PeImageBuilder::kPeOffset + 6, 0xFFFF)},
      {"optional header beyond the file", patch16(PeImageBuilder::kPeOffset + 20, 0xFFFF)},
      {"unknown optional header", patch16(PeImageBuilder::kPeOffset + 24, 0x999)},
      {"section data beyond the file", patch32(sec + 20, 0x7FFFFFF0)},
      {"resources in no section", patch32(PeImageBuilder::kPeOffset + 24 + 112 + 16, 0x50000)},
      {"entry count past the resources", patch16(r + 14, 0xFFFF)},
      {"subdirectory outside the resources", patch32(r + 0x14, 0x80000000u | 0x7FFFFFF0)},
      {"type that is not a directory", patch32(r + 0x14, 0x18)},
      {"data entry outside the resources", patch32(r + 0x44, 0x7FFFFFF0)},
      {"version data in no section", patch32(r + 0x48, 0xFFFF0000)},
      {"version data larger than its section", patch32(r + 0x4C, 0xFFFFFFFF)},
      {"version data too short", patch32(r + 0x4C, 8)},
      {"no root block", patch16(r + PeImageBuilder::kVersionAt + 6, 'X')},
      {"no fixed information", patch16(r + PeImageBuilder::kVersionAt + 2, 0)},
      {"bad signature", patch32(r + PeImageBuilder::kVersionAt + 40, 0xFEEF04BE)},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    c.patch(bytes);
    const std::string path = utils_write_file(dir, "hostile.exe", bytes);
    try {
      GetFileVersion(path);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const EOSError& e) {
      EXPECT_NE(e.Message().find(path), std::string::npos) << c.name << ": " << e.Message();
    }
  }
  // A directory that points back at the root: three fixed levels, no loop.
  std::string loop = good;
  // The second-level entry now points at offset 0, the root. Read as the language level, the root
  // offers an entry with the high bit set where a data entry is expected.
  patch32(r + 0x2C, 0x80000000u)(loop);
  EXPECT_THROW(GetFileVersion(utils_write_file(dir, "loop.exe", loop)), EOSError);
}

}  // namespace utils_test
