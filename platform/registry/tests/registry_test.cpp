/*
 * Exercises the registry from export text to open keys: parsing in each encoding, error messages
 * with their lines, lookup and access errors, view redirection, value conversion and writes that
 * reach the disk. Most tests build a MemoryRegistry, either from text or by setting values
 * directly, and check it through the same Key calls a program uses. The write tests load a real
 * file in a folder of their own, change it through a key, then look at the file or load it again.
 * The process-wide registry is loaded once per process, so a single test covers it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "platform/registry/memory_registry.h"
#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"
#include "platform/registry/utf.h"

namespace platform::registry {
namespace {

namespace fs = std::filesystem;

// Builds the bytes of a UTF-16LE file: the mark FF FE, then each unit low byte first whatever the
// host's byte order, so 'W' (0x0057) becomes 57 00. Surrogates are not checked, which lets a test
// write an unpaired one.
std::string utf16le(std::u16string_view s) {
  std::string out = "\xFF\xFE";
  for (char16_t u : s) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// Parses text that a test expects to be valid and hands over the registry, moved out of the
// result. The message is asked for only when parsing failed, since a good result carries no error.
MemoryRegistry parse_ok(std::string_view text) {
  auto parsed = parse_registry_export(text, "t.reg");
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().message());
  return std::move(parsed->registry);
}

// One value of each form, with CRLF line ends. "Multi" is split over two lines in the middle of
// its list; joined, its bytes are the UTF-16LE units of "a", NUL, "bc", NUL, NUL. "Expand" holds
// "%A%" and its terminator.
constexpr std::string_view kSample =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; a comment\r\n"
    "[HKEY_CURRENT_USER\\Software\\Embarcadero\\BDS\\23.0]\r\n"
    "\"RootDir\"=\"C:\\\\Program Files (x86)\\\\Embarcadero\\\\Studio\\\\23.0\\\\\"\r\n"
    "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
    "@=\"default\"\r\n"
    "\"Count\"=dword:0000001f\r\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,\\\r\n"
    "  63,00,00,00,00,00\r\n"
    "\"Blob\"=hex:01,ff\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Embarcadero\\BDS\\23.0]\r\n"
    "\"App\"=\"C:\\\\bds.exe\"\r\n";

TEST(RegistryFile, ParsesEveryValueForm) {
  MemoryRegistry reg = parse_ok(kSample);
  // The path differs in case from the section header, so this also checks that key names are
  // matched ignoring case.
  auto key = reg.open(Root::CurrentUser, "software\\EMBARCADERO\\bds\\23.0");
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(*key->string_value("RootDir"), "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\");
  EXPECT_EQ(*key->string_value("quote"), "say \"hi\"");
  EXPECT_EQ(*key->string_value(""), "default");
  EXPECT_EQ(*key->dword_value("Count"), 31u);
  EXPECT_EQ(*key->string_value("Expand"), "%A%");  // not expanded
  // Read as plain text, the strings of a multi-string are joined by a line feed; the typed read
  // below returns them separately.
  EXPECT_EQ(*key->string_value("Multi"), "a\nbc");
  EXPECT_EQ(*key->multi_string_value("Multi"), (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(key->value("Blob")->data, (std::vector<uint8_t>{0x01, 0xff}));

  auto values = key->values();
  ASSERT_TRUE(values.ok());
  std::vector<std::string> names;
  for (const auto& v : *values) names.push_back(v.name);
  // Enumeration follows the order of the file, not the alphabet, and the default value shows up in
  // its place under an empty name.
  EXPECT_EQ(names, (std::vector<std::string>{"RootDir", "Quote", "", "Count", "Expand", "Multi", "Blob"}));

  // Non-string types are refused as text with the system's code.
  auto not_text = key->string_value("Count");
  ASSERT_FALSE(not_text.ok());
  EXPECT_EQ(not_text.error().code(), kErrorBadFileType);
  EXPECT_EQ(not_text.error().message(), "The file type being saved or retrieved has been blocked. (os error 222)");
}

TEST(RegistryFile, Utf16WithBomReadsLikeUtf8) {
  std::string text(kSample);
  // The extra line lands in the last section of the sample, the HKEY_LOCAL_MACHINE one. Its text
  // is U+00E4, a single UTF-16 unit, and U+1F600, which needs a surrogate pair, so both paths of
  // the conversion are used.
  std::u16string units = utf8_to_utf16(text + "\"Name\"=\"\xC3\xA4\xF0\x9F\x98\x80\"\r\n");
  auto parsed = parse_registry_export(utf16le(units), "u16.reg");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_EQ(parsed->format.encoding, TextEncoding::Utf16Le);
  EXPECT_TRUE(parsed->format.crlf);
  auto key = parsed->registry.open(Root::LocalMachine, "SOFTWARE\\WOW6432Node\\Embarcadero\\BDS\\23.0");
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(*key->string_value("Name"), "\xC3\xA4\xF0\x9F\x98\x80");

  // The same text behind the three-byte UTF-8 mark: the mark must be recorded in the format, so
  // that a later save can write it again, and must not become part of the first line.
  auto bom = parse_registry_export("\xEF\xBB\xBF" + text, "bom.reg");
  ASSERT_TRUE(bom.ok()) << bom.error().message();
  EXPECT_EQ(bom->format.encoding, TextEncoding::Utf8Bom);
  EXPECT_TRUE(bom->registry.open(Root::CurrentUser, "Software\\Embarcadero\\BDS\\23.0").ok());
}

TEST(RegistryFile, ErrorsNameFileAndLine) {
  const std::string head = "Windows Registry Editor Version 5.00\n\n";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"REGEDIT4\n", "t.reg:1: not a registry export: the first line must be \"Windows Registry Editor Version 5.00\""},
      {"", "t.reg:1: not a registry export: the first line must be \"Windows Registry Editor Version 5.00\""},
      {head + "\"A\"=\"x\"\n", "t.reg:3: value outside of a key section"},
      {head + "[HKEY_CURRENT_USER\\A\n", "t.reg:3: a key section must end with \"]\""},
      {head + "[HKEY_NOWHERE\\A]\n", "t.reg:3: unknown root key \"HKEY_NOWHERE\""},
      {head + "[HKEY_CURRENT_USER\\A\\\\B]\n", "t.reg:3: empty key name in \"HKEY_CURRENT_USER\\A\\\\B\""},
      {head + "[-HKEY_CURRENT_USER\\A]\n", "t.reg:3: deleting keys is not supported"},
      {head + "[HKEY_CURRENT_USER\\A]\n\"B\"=-\n", "t.reg:4: deleting values is not supported"},
      {head + "[HKEY_CURRENT_USER\\A]\n\"B\"=\"x\n", "t.reg:4: unterminated quoted text"},
      {head + "[HKEY_CURRENT_USER\\A]\n\"B\"=\"a\\nb\"\n", "t.reg:4: unknown escape \"\\n\" in a quoted text"},
      {head + "[HKEY_CURRENT_USER\\A]\n\"B\" \"x\"\n", "t.reg:4: expected \"=\" after the value name"},
      {head + "[HKEY_CURRENT_USER\\A]\n\"B\"=dword:123456789\n", "t.reg:4: a dword value needs 1 to 8 hex digits"},
      {head + "[HKEY_CURRENT_USER\\A]\n\"B\"=dword:xyz\n", "t.reg:4: bad dword value \"xyz\""},
      {head + "[HKEY_CURRENT_USER\\A]\n\"B\"=hex:01,\\\n  zz\n", "t.reg:4: bad byte \"zz\" in a hex list"},
      {head + "[HKEY_CURRENT_USER\\A]\n\"B\"=hex(7):01,\\",
       "t.reg:4: a hex list ends with a continuation at the end of the file"},
      {head + "[HKEY_CURRENT_USER\\A]\n\"B\"=hex(7):01,\\\n",
       "t.reg:4: a hex list ends with a continuation at the end of the file"},
      {head + "[HKEY_CURRENT_USER\\A]\r\n\"B\"=hex:01,\\\r\n  02,\\\r\n",
       "t.reg:4: a hex list ends with a continuation at the end of the file"},
      {head + "[HKEY_CURRENT_USER\\A]\n\"B\"=hex:01,\\\n\n\"C\"=\"x\"\n",
       "t.reg:5: a hex list continues onto an empty line"},
      {head + "[HKEY_CURRENT_USER\\A]\n\"B\"=\"x\" junk\n", "t.reg:4: unexpected text \"junk\" after the value"},
      {head + "[HKEY_CURRENT_USER\\A]\n\"B\"=word:1\n", "t.reg:4: unknown value data \"word:1\""},
      {head + "garbage\n", "t.reg:3: unexpected text \"garbage\""},
      {head + "[HKEY_CURRENT_USER\\A]\n\"B\"=\"\xC3\x28\"\n", "t.reg:4: invalid UTF-8 text"},
      {utf16le(u"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"B\"=\"\xD800\"\n"),
       "t.reg:4: invalid UTF-16 text (unpaired surrogate)"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_registry_export(c.text, "t.reg");
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().message(), c.message) << c.text;
  }
}

// Keys nest at most 512 levels deep, as in Windows; a deeper path is an
// error with its line, however deep (a million levels once overflowed the
// stack when the tree was freed).
TEST(RegistryFile, KeyDepthIsCapped) {
  const std::string head = "Windows Registry Editor Version 5.00\n\n";
  // Builds the root name followed by `depth` nested keys, each called "k"; the root itself does
  // not count as a level.
  auto path_of = [](size_t depth) {
    std::string path = "HKEY_CURRENT_USER";
    for (size_t i = 0; i < depth; ++i) path += "\\k";
    return path;
  };
  MemoryRegistry deepest = parse_ok(head + "[" + path_of(512) + "]\n\"V\"=\"bottom\"\n");
  // Drops the 17 characters of "HKEY_CURRENT_USER" and the backslash after them, because open
  // takes the root separately.
  auto key = deepest.open(Root::CurrentUser, path_of(512).substr(18));
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_EQ(*key->string_value("V"), "bottom");
  std::vector<size_t> depths;  // parents before children, each path whole
  deepest.for_each_key([&](Root, std::string_view path, const std::vector<NamedValue>& values) {
    // The visited path comes without its root, so the number of backslashes plus one is the depth:
    // "k" gives 1 and "k\k" gives 2.
    depths.push_back(static_cast<size_t>(std::count(path.begin(), path.end(), '\\')) + 1);
    // The depth was pushed just before, so a size of 512 means this is the deepest key, the one
    // that holds "V".
    if (depths.size() == 512) {
      EXPECT_EQ(values.size(), 1u);
    }
  });
  ASSERT_EQ(depths.size(), 512u);
  for (size_t i = 0; i < depths.size(); ++i) EXPECT_EQ(depths[i], i + 1);

  for (size_t depth : {size_t{513}, size_t{1000000}}) {
    auto parsed = parse_registry_export(head + "\n[" + path_of(depth) + "]\n", "deep.reg");
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message(),
              "deep.reg:4: the key path is " + std::to_string(depth) + " levels deep; the registry allows 512");
  }
}

// Many sibling keys and values: lookups are hashed, so a large export loads
// in linear time and every name is still found ignoring case.
TEST(RegistryFile, ManySiblingKeysAndValues) {
  constexpr int kCount = 100000;
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  for (int i = 0; i < kCount; ++i) text += "[HKEY_CURRENT_USER\\Wide\\Key" + std::to_string(i) + "]\n";
  text += "[HKEY_CURRENT_USER\\Values]\n";
  // The data is the last digit of the index, so "V7" starts as 7 and "V99999" holds 9.
  for (int i = 0; i < kCount; ++i) text += "\"V" + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\n";
  text += "\"v7\"=dword:9\n";  // the same value in another case replaces it in place
  MemoryRegistry reg = parse_ok(text);
  auto wide = reg.open(Root::CurrentUser, "WIDE");
  ASSERT_TRUE(wide.ok());
  auto names = wide->sub_key_names();
  ASSERT_TRUE(names.ok());
  ASSERT_EQ(names->size(), size_t{kCount});
  EXPECT_EQ(names->front(), "Key0");
  EXPECT_EQ(names->back(), "Key99999");
  EXPECT_TRUE(reg.open(Root::CurrentUser, "wide\\KEY54321").ok());

  auto values = reg.open(Root::CurrentUser, "Values", Access::Write);
  ASSERT_TRUE(values.ok());
  // Still kCount although the text has one more value line: "v7" went into the existing "V7",
  // which now reads 9.
  EXPECT_EQ(values->values()->size(), size_t{kCount});
  EXPECT_EQ(*values->dword_value("V7"), 9u);
  // Removing a value near the front shifts those behind it, so the hashed lookup must follow them
  // to their new places; the last value is the one to check.
  ASSERT_TRUE(values->delete_value("v3").ok());
  EXPECT_EQ(*values->dword_value("V99999"), 9u) << "found again after a deletion moved it";
  ASSERT_TRUE(values->set_value("V3", Value::dword(1)).ok());
  // A deleted name does not get its old place back: setting it again appends it as a new value.
  EXPECT_EQ(values->values()->back().name, "V3");
}

TEST(Registry, OpenFailuresCarryCodeAndText) {
  MemoryRegistry reg;
  reg.set_string(Root::CurrentUser, "Software\\A\\B", "V", "x");
  // The refusal applies to this key alone. Its child "Inner" can still be opened by its full path,
  // and the parent still lists "Locked" among its sub-keys.
  reg.deny(Root::CurrentUser, "Software\\A\\Locked");
  reg.add_key(Root::CurrentUser, "Software\\A\\Locked\\Inner");

  struct Case {
    std::string path;
    uint32_t code;  // 0: opens
  };
  // One trailing backslash is accepted and an empty path opens the root itself, while a leading or
  // doubled backslash leaves an empty name inside the path and gives 161.
  const Case cases[] = {
      {"Software\\A\\B", 0},       {"SOFTWARE\\a\\b\\", 0},   {"", 0},
      {"Software\\A\\Missing", 2}, {"Software\\A\\Locked", 5}, {"Software\\A\\Locked\\Inner", 0},
      {"\\Software\\A", 161},      {"Software\\\\A", 161},
  };
  for (const auto& c : cases) {
    auto key = reg.open(Root::CurrentUser, c.path);
    if (c.code == 0) {
      EXPECT_TRUE(key.ok()) << c.path;
    } else {
      ASSERT_FALSE(key.ok()) << c.path;
      EXPECT_EQ(key.error().code(), c.code) << c.path;
    }
  }
  // The keys above were made under CurrentUser, so the same path below another root is simply
  // missing.
  auto missing = reg.open(Root::LocalMachine, "Software\\A");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "The system cannot find the file specified. (os error 2)");
  auto denied = reg.open(Root::CurrentUser, "Software\\A\\Locked");
  EXPECT_EQ(denied.error().message(), "Access is denied. (os error 5)");

  auto a = reg.open(Root::CurrentUser, "Software\\A");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a->sub_key_names(), (std::vector<std::string>{"B", "Locked"}));
  // Opens relative to a key that is already open, again with other letter case in both the key and
  // the value name.
  EXPECT_EQ(a->open("b")->string_value("v").value(), "x");
  EXPECT_EQ(a->value("Nope").error().code(), kErrorFileNotFound);
}

TEST(Registry, ThirtyTwoBitViewGoesThroughWow6432Node) {
  MemoryRegistry reg;
  // The two machine keys hold different data, so the text that comes back tells which path was
  // really opened.
  reg.set_string(Root::LocalMachine, "Software\\WOW6432Node\\Vendor", "V", "32");
  reg.set_string(Root::LocalMachine, "Software\\Vendor", "V", "64");
  reg.set_string(Root::CurrentUser, "Software\\Vendor", "V", "user");
  EXPECT_EQ(*reg.open(Root::LocalMachine, "Software\\Vendor", Access::Read, View::Registry32)->string_value("V"), "32");
  EXPECT_EQ(*reg.open(Root::LocalMachine, "Software\\Vendor", Access::Read, View::Registry64)->string_value("V"), "64");
  // The path already names the node; redirecting it again would look for a second WOW6432Node
  // below the first and fail.
  EXPECT_EQ(*reg.open(Root::LocalMachine, "Software\\WOW6432Node\\Vendor", Access::Read, View::Registry32)
                 ->string_value("V"),
            "32");
  // HKCU is shared between the views.
  EXPECT_EQ(*reg.open(Root::CurrentUser, "Software\\Vendor", Access::Read, View::Registry32)->string_value("V"),
            "user");
}

// Gives each test a folder named after it, so tests of this fixture do not touch each other's
// files.
class RegistryFileWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("lumenar-registry-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run may have left, since TearDown did not get to run
    // then.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "machine.reg").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode keeps line ends and UTF-16 bytes exactly as given. The stream is a temporary,
  // closed at the end of the statement, so the data is in the file before the test goes on.
  void write(std::string_view bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string read() {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(RegistryFileWrite, WritesRewriteTheFileAndReadBack) {
  write(utf16le(utf8_to_utf16(std::string(kSample))));
  auto reg = load_registry_file(path_);
  ASSERT_TRUE(reg.ok()) << reg.error().message();
  {
    // A key opened with the default access is refused with error 5 before anything changes;
    // "Lumenar" is first stored by the writable key below.
    auto ro = (*reg)->open(Root::CurrentUser, "Software\\Embarcadero\\BDS\\23.0");
    ASSERT_TRUE(ro.ok());
    auto refused = ro->set_string_value("Lumenar", "x");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), kErrorAccessDenied);
  }
  auto key = (*reg)->open(Root::CurrentUser, "Software\\Embarcadero\\BDS\\23.0", Access::Write);
  ASSERT_TRUE(key.ok());
  // The text contains backslashes and quotes, so it survives only if the writer escapes what the
  // parser unescapes.
  ASSERT_TRUE(key->set_string_value("Lumenar", "C:\\loader \"x64\".dll").ok());
  ASSERT_TRUE(key->set_value("count", Value::dword(7)).ok());  // replaces "Count" in place
  ASSERT_TRUE(key->delete_value("Blob").ok());
  EXPECT_EQ(key->delete_value("Blob").error().code(), kErrorFileNotFound);

  std::string saved = read();
  ASSERT_TRUE(saved.starts_with("\xFF\xFE"));  // kept its encoding
  // Loads a second registry from the disk, so the checks below see what was saved and not what the
  // first one holds in memory.
  auto again = load_registry_file(path_);
  ASSERT_TRUE(again.ok()) << again.error().message();
  auto k2 = (*again)->open(Root::CurrentUser, "Software\\Embarcadero\\BDS\\23.0");
  ASSERT_TRUE(k2.ok());
  EXPECT_EQ(*k2->string_value("Lumenar"), "C:\\loader \"x64\".dll");
  EXPECT_EQ(*k2->dword_value("Count"), 7u);
  EXPECT_FALSE(k2->value("Blob").ok());
  EXPECT_EQ(*k2->string_value("Multi"), "a\nbc");
  EXPECT_EQ(*k2->string_value("Expand"), "%A%");
  EXPECT_EQ(k2->value("Expand")->type, ValueType::ExpandString);
  std::vector<std::string> names;
  auto values = k2->values();
  ASSERT_TRUE(values.ok());
  for (const auto& v : *values) names.push_back(v.name);
  // "Count" keeps its place and its capital although it was set as "count", "Blob" is gone, and
  // the new value comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"RootDir", "Quote", "", "Count", "Expand", "Multi", "Lumenar"}));
  EXPECT_TRUE((*again)->open(Root::LocalMachine, "SOFTWARE\\WOW6432Node\\Embarcadero\\BDS\\23.0").ok());
  for (const auto& entry : fs::directory_iterator(dir_))  // no temporary file left behind
    EXPECT_EQ(entry.path().filename().string().rfind(".tmp", 0), std::string::npos) << entry.path();
}

TEST_F(RegistryFileWrite, FailedSaveUndoesTheWrite) {
  write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n\"A\"=\"1\"\n");
  auto reg = load_registry_file(path_);
  ASSERT_TRUE(reg.ok());
  auto key = (*reg)->open(Root::CurrentUser, "K", Access::Write);
  ASSERT_TRUE(key.ok());
  // The registry is already in memory, so swapping its file for a folder disturbs just the next
  // save.
  fs::remove(path_);
  fs::create_directory(path_);  // the new file cannot replace a folder
  auto status = key->set_string_value("A", "2");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code(), kErrorRegistryIoFailed);
  EXPECT_NE(status.error().detail().find(path_), std::string::npos);
  // Memory must match what was last saved: after the failed write the key reads "1" again, not
  // "2".
  EXPECT_EQ(*key->string_value("A"), "1");
}

TEST(RegistryFile, MissingFileIsAnError) {
  auto reg = load_registry_file("/nonexistent/lumenar.reg");
  ASSERT_FALSE(reg.ok());
  EXPECT_NE(reg.error().message().find("/nonexistent/lumenar.reg"), std::string::npos);
}

// Only a regular file is read: a FIFO is refused at once instead of waiting
// for a writer, and a folder is named as what it is.
TEST_F(RegistryFileWrite, OnlyARegularFileIsRead) {
  const std::string fifo = (dir_ / "pipe.reg").string();
  // Nobody opens the other end of this pipe, so a plain blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = (dir_ / "folder.reg").string();
  fs::create_directories(folder);
  for (const std::string& path : {fifo, folder}) {
    auto reg = load_registry_file(path);
    ASSERT_FALSE(reg.ok()) << path;
    EXPECT_EQ(reg.error().message(), "Failed to read file `" + path + "` (not a regular file)");
  }
}

TEST(RegistryValue, TextConversions) {
  // One byte is half a UTF-16 unit, so the data cannot be text.
  Value odd{ValueType::String, {0x41}};
  EXPECT_EQ(value_text(odd).error().code(), kErrorInvalidData);
  // Little-endian 0xD800, a high surrogate followed by a terminator instead of its low half.
  Value lone{ValueType::String, {0x00, 0xD8, 0x00, 0x00}};
  EXPECT_EQ(value_text(lone).error().code(), kErrorInvalidData);
  // Two terminators follow the "A"; neither may end up in the text.
  Value trailing{ValueType::String, {0x41, 0x00, 0x00, 0x00, 0x00, 0x00}};
  EXPECT_EQ(*value_text(trailing), "A");
  EXPECT_EQ(*value_text(Value::multi_string({"x", "y"})), "x\ny");
  // A string of digits is not turned into a number: the stored type decides, not the content.
  EXPECT_EQ(value_dword(Value::string("1")).error().code(), kErrorBadFileType);
}

}  // namespace
}  // namespace platform::registry

namespace platform::registry {
namespace {

TEST(SystemRegistry, ReadsTheFileNamedByTheEnvironment) {
  // The only test that touches the process-wide registry: it is loaded once.
  ::setenv("LUMENAR_REGISTRY_FILE", LUMENAR_TESTDATA_DIR "/system.reg", 1);
  // The first call loads the file and later ones return the same object, so the variable has to be
  // set before this line.
  Registry& reg = system_registry();
  EXPECT_EQ(&reg, &system_registry());
  auto key = reg.open(Root::CurrentUser, "Software\\Embarcadero\\BDS\\23.0");
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_EQ(*key->string_value("RootDir"), "C:\\Studio\\23.0\\");
  ::unsetenv("LUMENAR_REGISTRY_FILE");
}

}  // namespace
}  // namespace platform::registry

namespace platform::registry {
namespace {

TEST(RegistryFile, FormatKeepsEveryKeyAndRootValues) {
  // "Empty" has no section of its own and exists just as the parent of "Leaf". "Lines" is a plain
  // string given as bytes because it contains a line feed, which a quoted value on one line cannot
  // hold.
  auto parsed = parse_registry_export(
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER]\n@=\"root\"\n"
      "[HKEY_CURRENT_USER\\Empty\\Leaf]\n\"Lines\"=hex(1):61,00,0a,00,00,00\n",
      "r.reg");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  std::string out;
  {
    // Round trip through the text form.
    MemoryRegistry& reg = parsed->registry;
    std::string saved;
    // Stands in for the file: each write passes the registry's contents here, and the default
    // status returned reports success, so the write is kept.
    reg.set_persist_hook([&](const MemoryRegistry::Contents& c) {
      saved = format_registry_export(c, ExportFormat{});
      return RegStatus();
    });
    ASSERT_TRUE(reg.open(Root::CurrentUser, "Empty", Access::Write)->set_string_value("V", "x").ok());
    out = saved;
  }
  // Parents come before their children, a blank line closes each section, and the string with the
  // line feed is written as hex(1) again instead of quoted text.
  EXPECT_EQ(out,
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER]\n@=\"root\"\n\n"
            "[HKEY_CURRENT_USER\\Empty]\n\"V\"=\"x\"\n\n"
            "[HKEY_CURRENT_USER\\Empty\\Leaf]\n\"Lines\"=hex(1):61,00,0a,00,00,00\n\n");
  auto back = parse_registry_export(out, "back.reg");
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back->registry.open(Root::CurrentUser, "")->string_value(""), "root");
  EXPECT_EQ(*back->registry.open(Root::CurrentUser, "Empty\\Leaf")->string_value("Lines"), "a\n");
}

}  // namespace
}  // namespace platform::registry
