/*
 * Checks how the options provider loads, saves and announces settings kept in an ini file, and
 * which paths lie below the data folder. The options tests prepare a file in a temporary folder or
 * leave it out, build a provider on its path, and compare the options in memory, the text on disk
 * and the calls made to subscribers. A changed value is kept in memory, the whole set is saved,
 * and subscribers of that section hear of it only if the save succeeded. The path test depends on
 * environment variables, which belong to the whole process, so a guard object puts them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "extension/base/exceptions.h"
#include "extension/ide/locations.h"
#include "extension/ide/options.h"
#include "platform/fs/temp_dir.h"
#include "support/ini/ini.h"

namespace options_test {

using namespace extension::ide;
using extension::base::TLogLevel;
namespace pide = platform::ide;

// Binary mode keeps the \r\n pairs that the tests compare. A file that cannot be opened gives an
// empty string.
std::string options_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The parent folders are made first because opening a stream does not create them. An existing
// file is replaced, and the temporary stream is closed at the end of the statement, so a provider
// built next sees the whole text.
void options_write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class OptionsFixture : public ::testing::Test {
 protected:
  // Must stay above path_, whose initializer uses it. The folders named in path_ are not made
  // here, which lets a test watch the provider create them.
  platform::fs::TempDir dir_{"options-test"};
  std::string path_ = dir_ / "Tarnwell/Lumenar/6.0/Settings.ini";
};

TEST_F(OptionsFixture, LoadingReadsWhatItCan) {
  struct Case {
    const char* name;
    std::string text;
    TLogLevel level;
    pide::TShortCut doc_lens;
    bool auto_check;
    bool auto_download;
  };
  const pide::TShortCut ctrl_shift_d = pide::scCtrl | pide::scShift | 'D';
  // Off, no shortcut, true and true are the defaults that show through where a line is missing or
  // unreadable. A hexadecimal 0x0 still counts as zero. In the last row "[Log" and "[Update" lack
  // their closing bracket and open no section, so Level=Warn under the proper [Log] is the one
  // that counts and AutoCheck keeps its default.
  const Case cases[] = {
      {"lower-case level", "[Log]\nLevel=debug\n", TLogLevel::Debug, 0, true, true},
      {"unknown level", "[Log]\nLevel=verbose\n", TLogLevel::Off, 0, true, true},
      {"empty level", "[Log]\nLevel=\n", TLogLevel::Off, 0, true, true},
      {"all sections", "[Log]\r\nLevel=Trace\r\n[Shortcuts]\r\nDocLens=Ctrl+Shift+D\r\n[Update]\r\nAutoCheck=0\r\n"
                       "AutoDownload=1\r\n",
       TLogLevel::Trace, ctrl_shift_d, false, true},
      {"shortcut in any prefix order", "[Shortcuts]\nDocLens=shift+^d\n", TLogLevel::Off, ctrl_shift_d, true, true},
      {"unreadable values", "[Shortcuts]\nDocLens=Ctrl+Nothing\n[Update]\nAutoCheck=True\nAutoDownload=0x0\n",
       TLogLevel::Off, 0, true, false},
      {"garbage around", "\x01\x02\n[Log\nLevel=Info\n[Log]\n\xff=1\nLevel=Warn\n[Update\nAutoCheck=0\n", TLogLevel::Warn,
       0, true, true},
  };
  // All rows use the same path, so each one overwrites the file and then builds a new provider to
  // read it.
  for (const auto& c : cases) {
    options_write(path_, c.text);
    auto provider = std::make_shared<TLumenarOptionsProvider>(path_);
    const auto& o = provider->GetOptions();
    EXPECT_EQ(o.LogLevel, c.level) << c.name;
    EXPECT_EQ(o.Shortcuts.DocLens, c.doc_lens) << c.name;
    EXPECT_EQ(o.UpdateOptions.AutoCheck, c.auto_check) << c.name;
    EXPECT_EQ(o.UpdateOptions.AutoDownload, c.auto_download) << c.name;
  }
}

TEST_F(OptionsFixture, MissingFileGivesDefaultsAndIsMadeAtTheFirstChange) {
  auto provider = std::make_shared<TLumenarOptionsProvider>(path_);
  const auto& o = provider->GetOptions();
  EXPECT_EQ(o.LogLevel, TLogLevel::Off);
  EXPECT_EQ(o.Shortcuts, TShortcutOptions{});
  EXPECT_TRUE(o.UpdateOptions.AutoCheck && o.UpdateOptions.AutoDownload);
  // Equal values change nothing: no file.
  provider->SetLogLevel(TLogLevel::Off);
  provider->SetShortcuts({});
  // The braces stand for the struct's own defaults. They must equal what a missing file gives, or
  // this call would count as a change and create the file.
  provider->SetUpdateOptions({});
  EXPECT_FALSE(std::filesystem::exists(path_));

  TShortcutOptions shortcuts;
  shortcuts.DocLens = pide::scCtrl | pide::scShift | 'D';
  // Key code 124 is F13, twelve above F1 at 112, and so is saved as "Alt+F13".
  shortcuts.UnfoldDoc = pide::scAlt | 124;
  provider->SetShortcuts(shortcuts);
  // One changed section writes all three. Modifiers come out in a fixed order, so Ctrl+Shift+D is
  // saved as "Shift+Ctrl+D", and a shortcut that is not set becomes an empty value.
  EXPECT_EQ(options_read(path_),
            "[Log]\r\nLevel=Off\r\n\r\n[Shortcuts]\r\nDocLens=Shift+Ctrl+D\r\nDocNavigator=\r\nBuildDoc=\r\n"
            "CheckDoc=\r\nFormatDoc=\r\nFoldDoc=\r\nUnfoldDoc=Alt+F13\r\n\r\n[Update]\r\nAutoCheck=1\r\n"
            "AutoDownload=1\r\n");
  auto reread = std::make_shared<TLumenarOptionsProvider>(path_);
  EXPECT_EQ(reread->GetOptions().Shortcuts, shortcuts);
}

TEST_F(OptionsFixture, ChangesWriteEverythingKeepForeignLinesAndNotifyTheirSection) {
  options_write(path_, "; by hand\r\n[Foreign]\r\nKey=Value\r\n[Log]\r\nLevel=Info\r\nExtra=1\r\n");
  auto provider = std::make_shared<TLumenarOptionsProvider>(path_);
  // Collects every notification in order, so each later comparison also catches calls that should
  // not have happened.
  std::vector<std::string> calls;
  auto log_a = provider->OnChanged(TOptionSection::osLog, [&](void* sender) {
    EXPECT_EQ(sender, static_cast<void*>(provider.get()));
    calls.push_back("log a");
  });
  auto log_b = provider->OnChanged(TOptionSection::osLog, [&](void*) { calls.push_back("log b"); });
  auto update = provider->OnChanged(TOptionSection::osUpdate, [&](void*) { calls.push_back("update"); });
  auto shortcuts = provider->OnChanged(TOptionSection::osShortcuts, [&](void*) { calls.push_back("shortcuts"); });

  provider->SetLogLevel(TLogLevel::Info);  // unchanged
  EXPECT_TRUE(calls.empty());
  // Disposed before the next change, so only the second log subscriber may answer it.
  log_a->Dispose();
  provider->SetLogLevel(TLogLevel::Debug);
  EXPECT_EQ(calls, (std::vector<std::string>{"log b"}));
  const std::string text = options_read(path_);
  // Level is replaced on its own line, and the comment, the foreign section and the extra key keep
  // their places. Whatever the save adds comes after them.
  EXPECT_EQ(text.rfind("; by hand\r\n[Foreign]\r\nKey=Value\r\n[Log]\r\nLevel=Debug\r\nExtra=1\r\n", 0), 0u) << text;
  const auto ini = support::ini::IniFile::parse(text);
  EXPECT_EQ(ini.read("Shortcuts", "FoldDoc"), "");
  EXPECT_EQ(ini.read("Update", "AutoDownload"), "1");

  // The second call repeats the values of the first, so "update" is recorded once.
  provider->SetUpdateOptions({false, true});
  provider->SetUpdateOptions({false, true});
  EXPECT_EQ(calls, (std::vector<std::string>{"log b", "update"}));
  EXPECT_EQ(support::ini::IniFile::parse(options_read(path_)).read("Update", "AutoCheck"), "0");
  // Reads the value back from disk through a separate provider, which lives until the end of this
  // statement.
  EXPECT_FALSE(std::make_shared<TLumenarOptionsProvider>(path_)->GetOptions().UpdateOptions.AutoCheck);
}

TEST_F(OptionsFixture, FailedSavesKeepTheValueAndNotifyNobody) {
  // A file where the settings folder should be: the folder cannot be made.
  options_write(dir_ / "blocker", "x");
  // The path runs through a regular file, so making the folder fails whatever rights the test has.
  const std::string blocked = dir_ / "blocker/Lumenar/Settings.ini";
  auto provider = std::make_shared<TLumenarOptionsProvider>(blocked);
  int calls = 0;
  auto sub = provider->OnChanged(TOptionSection::osLog, [&](void*) { ++calls; });
  try {
    provider->SetLogLevel(TLogLevel::Trace);
    FAIL();
  } catch (const extension::base::EInOutError& e) {
    EXPECT_EQ(e.Message(), "Cannot access or create the path: \"" + dir_ / "blocker/Lumenar" + "\"");
  }
  EXPECT_EQ(calls, 0);
  // The new value stays in memory although it could not be saved; there is no rollback.
  EXPECT_EQ(provider->GetOptions().LogLevel, TLogLevel::Trace);

  // A file too large to read is left alone: defaults, and no save over it.
  std::string huge = "[Foreign]\nKey=Value\n[Log]\nLevel=Debug\n";
  // One byte over the limit. The readable Level=Debug at the top makes the check meaningful: the
  // default Off shows that nothing was taken from the file.
  huge.resize(support::ini::kMaxIniFileSize + 1, ';');
  options_write(path_, huge);
  auto big = std::make_shared<TLumenarOptionsProvider>(path_);
  EXPECT_EQ(big->GetOptions().LogLevel, TLogLevel::Off);
  auto big_sub = big->OnChanged(TOptionSection::osLog, [&](void*) { ++calls; });
  EXPECT_THROW(big->SetLogLevel(TLogLevel::Info), extension::base::EInOutError);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(std::filesystem::file_size(path_), huge.size());
}

// Sets environment variables for one test and restores them afterwards.
class OptionsEnv {
 public:
  // Records the present value before changing it; a null value removes the variable. Setting the
  // same name twice records two entries.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Undoes the changes newest first. XDG_DATA_HOME is set and later removed in the test below, so
  // its entries are the original value and then the test path; going backwards, the original is
  // written last and remains.
  ~OptionsEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  // An empty optional means the variable did not exist, which is different from existing with an
  // empty value.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Locations, PathsBelowTheDataFolder) {
  OptionsEnv env;
  // Removed so that a value from the surrounding system cannot compete with XDG_DATA_HOME.
  env.Set("LOCALAPPDATA", nullptr);
  env.Set("XDG_DATA_HOME", "/home/u/.local/share");
  EXPECT_EQ(TLocations::DataDir(), "/home/u/.local/share/Tarnwell/Lumenar/6.0/");
  EXPECT_EQ(TLocations::SettingsPath(), "/home/u/.local/share/Tarnwell/Lumenar/6.0/Settings.ini");
  EXPECT_EQ(TLocations::StartPagePath(), "/home/u/.local/share/Tarnwell/Lumenar/6.0/Start.html");
  EXPECT_EQ(TLocations::LogsDir(), "/home/u/.local/share/Tarnwell/Lumenar/6.0/Logs/");
  EXPECT_EQ(TLocations::ServerLogPath(), "/home/u/.local/share/Tarnwell/Lumenar/6.0/Logs/lumenar-server.log");
  EXPECT_EQ(TLocations::ClientLogPath(), "/home/u/.local/share/Tarnwell/Lumenar/6.0/Logs/lumenar-client.log");
  EXPECT_EQ(TLocations::UpdateSchedulePath(), "/home/u/.local/share/Tarnwell/Lumenar/6.0/UpdateSchedule.ini");
  // Unlike DataDir and LogsDir, this folder comes without a trailing slash, so a caller has to add
  // one before a file name.
  EXPECT_EQ(TLocations::UpdatesDir(), "/home/u/.local/share/Tarnwell/Lumenar/6.0/Updates");
  EXPECT_EQ(TLocations::LastRunPath(), "/home/u/.local/share/Tarnwell/Lumenar/6.0/LastRun.ini");
  // With none of the three variables set, the data folder becomes a relative path.
  env.Set("XDG_DATA_HOME", nullptr);
  env.Set("HOME", nullptr);
  EXPECT_EQ(TLocations::DataDir(), "Tarnwell/Lumenar/6.0/");
}

}  // namespace options_test
